#pragma once
// The counts line: how many wallets are registered with the mining program
// and how many of them name the connected wallet as their referrer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/anchor/program.h"
#include "core/flows/flow_env.h"
#include "core/flows/report_text.h"

namespace velk {

// Of the listed MinerData accounts, those whose referrer is `wallet`; an
// absent or all-zero referrer does not count, one that is no address is
// skipped. 0 without a wallet.
std::uint64_t count_referrals(const std::vector<DecodedAccount>& accounts, const std::optional<Pubkey>& wallet);

// The stored counts. The referral count belongs to the wallet it was counted
// for: asked for another wallet, it is cleared first and comes back absent,
// so one wallet never shows another's referrals.
struct KnownCounts {
  std::optional<std::uint64_t> miners;
  std::optional<std::uint64_t> referrals;
};
KnownCounts known_counts(AppState& state, const std::optional<Pubkey>& wallet);
// The stored counts as the line reports them (with the age of the miners' count).
CountsReport stored_counts(AppState& state, const std::optional<Pubkey>& wallet);

// _render_miners_label's core: stores each count that is given (the referral
// count as `wallet`'s), leaves the other, and returns both as reported.
CountsReport store_counts(AppState& state, const std::optional<Pubkey>& wallet, std::optional<std::uint64_t> miners,
                         std::optional<std::uint64_t> referrals);

// _render_miners_label: store_counts for counts the caller took from the
// stored ones (the start procedure shows the known counts, 0 for a count not
// made yet). A referral count given while the stored one belongs to another
// wallet was that wallet's: it stands for this wallet's count not made yet, 0.
CountsReport render_known_counts(AppState& state, const std::optional<Pubkey>& wallet,
                                std::optional<std::uint64_t> miners, std::optional<std::uint64_t> referrals);

// One count: the referrals of the connected wallet (the node matches the
// referrer and answers keys only) and, at most every miners_count_every, all
// MinerData keys; stores what was counted and reports the line. A failed
// listing keeps its stored count ("?" for an absent one) and logs nothing.
Awaitable<void> _update_miners_and_refs_now(FlowEnv env, std::shared_ptr<AnchorProgram> program);

// While wallet_connected: a full count, then counts_period (after failed
// counts too). The flag is tested before each cycle.
Awaitable<void> counts_loop(FlowEnv env, std::shared_ptr<AnchorProgram> program);

// The referral count alone (listed as in a count): written (with the stored number of miners) only
// when none is stored yet or it changed. A failure logs "⚠️ Referral refresh
// failed: {error}" (ERROR) and keeps the line and the counts.
Awaitable<void> _update_my_referral_count(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                          std::shared_ptr<AnchorProgram> program);

// Stores the referral count for `wallet` and writes the line with the stored
// number of miners.
void _set_referrals_label(const FlowEnv& env, const std::optional<Pubkey>& wallet, std::uint64_t count);

}  // namespace velk
