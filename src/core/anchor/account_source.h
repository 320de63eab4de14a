#pragma once
// What the program client needs from the chain: one account's data, and a program's
// accounts filtered by bytes at an offset. The RPC client supplies it through an adapter.
#include <cstddef>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/solana/pubkey.h"
#include "core/util/bytes.h"

namespace velk {

struct KeyedAccountData {
  Pubkey pubkey;
  Bytes data;
};

// Arguments by value: the coroutines start lazily and must own what they read.
class AccountSource {
 public:
  virtual ~AccountSource() = default;
  // The account's data, or nullopt when the account does not exist.
  virtual boost::asio::awaitable<std::optional<Bytes>> account_data(Pubkey address) = 0;
  // getProgramAccounts with one memcmp filter: the account data holds `bytes` at `offset`
  // (the wire request carries them in base58).
  virtual boost::asio::awaitable<std::vector<KeyedAccountData>> program_accounts(Pubkey program_id,
                                                                                std::size_t offset, Bytes bytes) = 0;
};

}  // namespace velk
