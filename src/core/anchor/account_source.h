#pragma once
// What the program client needs from the chain: one account's data, and a program's
// accounts filtered by bytes at an offset. The RPC client supplies it through an adapter.
#include <cstddef>
#include <cstdint>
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

// A getProgramAccounts memcmp filter: the account data holds `bytes` at `offset`.
struct BytesAt {
  std::size_t offset = 0;
  Bytes bytes;
};

// A listed account without its data: its key and, when known, its data length.
struct ListedKey {
  Pubkey pubkey;
  std::optional<std::uint64_t> space;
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
  // The keys of the accounts that match every filter (and have `data_size`
  // bytes when given), without their data: a node does the matching. This
  // fallback lists by the first filter and matches the rest here.
  virtual boost::asio::awaitable<std::vector<ListedKey>> program_account_keys(Pubkey program_id,
                                                                             std::vector<BytesAt> filters,
                                                                             std::optional<std::uint64_t> data_size);
};

}  // namespace velk
