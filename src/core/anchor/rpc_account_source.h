#pragma once
// AccountSource over the JSON-RPC client: getAccountInfo and getProgramAccounts at the
// client's commitment.
#include <memory>

#include "core/anchor/account_source.h"

namespace velk {

class RpcClient;

class RpcAccountSource : public AccountSource {
 public:
  // The client must outlive this source (the chain connection owns both).
  explicit RpcAccountSource(RpcClient& client) : client_(client) {}

  boost::asio::awaitable<std::optional<Bytes>> account_data(const Pubkey& address) override;
  boost::asio::awaitable<std::vector<KeyedAccountData>> program_accounts(const Pubkey& program_id, std::size_t offset,
                                                                        Bytes bytes) override;

 private:
  RpcClient& client_;
};

}  // namespace velk
