#include "core/chain/rpc_account_source.h"

#include <utility>

namespace velk {

boost::asio::awaitable<std::optional<Bytes>> RpcAccountSource::account_data(Pubkey address) {
  auto info = co_await client_.get_account_info(address);
  if (!info) co_return std::nullopt;
  co_return std::move(info->data);
}

boost::asio::awaitable<std::vector<KeyedAccountData>> RpcAccountSource::program_accounts(Pubkey program_id,
                                                                                        std::size_t offset,
                                                                                        Bytes bytes) {
  // The single filter keeps accounts whose data holds these bytes at this offset.
  std::vector<MemcmpFilter> filters{MemcmpFilter{offset, std::move(bytes)}};
  auto accounts = co_await client_.get_program_accounts(program_id, std::move(filters));
  std::vector<KeyedAccountData> out;
  out.reserve(accounts.size());
  for (auto& a : accounts) out.push_back(KeyedAccountData{a.pubkey, std::move(a.account.data)});
  co_return out;
}

boost::asio::awaitable<std::vector<ListedKey>> RpcAccountSource::program_account_keys(
    Pubkey program_id, std::vector<BytesAt> filters, std::optional<std::uint64_t> data_size) {
  std::vector<MemcmpFilter> memcmp;
  for (auto& f : filters) memcmp.push_back(MemcmpFilter{f.offset, std::move(f.bytes)});
  auto keys = co_await client_.get_program_account_keys(program_id, std::move(memcmp), data_size);
  std::vector<ListedKey> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.push_back(ListedKey{k.pubkey, k.space});
  co_return out;
}

}  // namespace velk
