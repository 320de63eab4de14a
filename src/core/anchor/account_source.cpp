#include "core/anchor/account_source.h"

#include <algorithm>
#include <utility>

namespace velk {

namespace {

bool holds(const Bytes& data, const BytesAt& f) {
  return data.size() >= f.offset + f.bytes.size() &&
         std::equal(f.bytes.begin(), f.bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(f.offset));
}

}  // namespace

boost::asio::awaitable<std::vector<ListedKey>> AccountSource::program_account_keys(
    Pubkey program_id, std::vector<BytesAt> filters, std::optional<std::uint64_t> data_size) {
  BytesAt first = filters.empty() ? BytesAt{} : filters.front();
  auto listed = co_await program_accounts(program_id, first.offset, std::move(first.bytes));
  std::vector<ListedKey> out;
  for (const auto& a : listed) {
    if (data_size && a.data.size() != *data_size) continue;
    if (!std::all_of(filters.begin(), filters.end(), [&](const BytesAt& f) { return holds(a.data, f); })) continue;
    out.push_back(ListedKey{a.pubkey, a.data.size()});
  }
  co_return out;
}

}  // namespace velk
