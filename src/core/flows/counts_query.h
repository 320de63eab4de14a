#pragma once
// How the counts ask the node: the listings are filtered by the node and
// carry keys only, so a count moves little more than one key per match.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/anchor/account_source.h"
#include "core/anchor/program.h"
#include "core/async/awaitable.h"

namespace velk {

// Where a MinerData account holds its referrer, read from the program's layout.
struct ReferrerLayout {
  std::size_t offset = 0;           // of the field (its tag byte, for an option)
  bool option = false;              // an option: tag byte 1, then the key
  std::optional<std::size_t> size;  // the account's size, when every field has a fixed one
};

// nullopt when a field before the referrer has no fixed size (or there is no
// referrer key): then only the full listing can count referrals.
std::optional<ReferrerLayout> referrer_layout(const AnchorProgram& program);

// The filters of the MinerData accounts that name `wallet` as referrer.
std::vector<BytesAt> referral_filters(const ReferrerLayout& layout, const Pubkey& wallet);
// The filter of every MinerData account.
BytesAt miner_data_filter();

struct MinerListing {
  std::uint64_t count = 0;
  // Every listed account has the layout's fixed size, so a size filter keeps
  // them all (false when the node did not say the sizes).
  bool all_layout_size = false;
};

// Every MinerData account, keys only.
Awaitable<MinerListing> list_miners(std::shared_ptr<AnchorProgram> program);
// The accounts that name `wallet`: filtered by the node when the layout
// allows, else counted from the full listing. `by_size` adds the size filter
// (only when the accounts were seen to have the layout's size).
Awaitable<std::uint64_t> list_referrals(std::shared_ptr<AnchorProgram> program, Pubkey wallet, bool by_size);

}  // namespace velk
