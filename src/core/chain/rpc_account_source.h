#pragma once
// The program client's view of the chain, served by the RPC client:
// getAccountInfo for one account, getProgramAccounts with a memcmp filter for
// a listing.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/anchor/account_source.h"
#include "core/rpc/rpc_client.h"

namespace velk {

class RpcAccountSource final : public AccountSource {
 public:
  // `client` must outlive this object and every awaitable it returns.
  explicit RpcAccountSource(RpcClient& client) : client_(client) {}
  // Keeps the client alive for as long as the program client that holds this source.
  explicit RpcAccountSource(std::shared_ptr<RpcClient> client) : owned_(std::move(client)), client_(*owned_) {}

  boost::asio::awaitable<std::optional<Bytes>> account_data(Pubkey address) override;
  boost::asio::awaitable<std::vector<KeyedAccountData>> program_accounts(Pubkey program_id,
                                                                        std::size_t offset, Bytes bytes) override;
  // getProgramAccounts with the filters and a dataSlice of length 0.
  boost::asio::awaitable<std::vector<ListedKey>> program_account_keys(Pubkey program_id, std::vector<BytesAt> filters,
                                                                     std::optional<std::uint64_t> data_size) override;

 private:
  std::shared_ptr<RpcClient> owned_;
  RpcClient& client_;
};

}  // namespace velk
