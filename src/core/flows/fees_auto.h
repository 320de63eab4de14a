#pragma once
// The automatic priority fee: a percentile of the node's recent
// prioritization fees over the accounts a transaction write-locks, between a
// floor of 1 and the user's cap; and the fee's text in SOL.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/flows/flow_env.h"
#include "core/solana/instruction.h"

namespace velk {

enum class FeeMode : int { Fixed = 0, Low = 1, Medium = 2, High = 3 };

inline constexpr std::uint64_t DEFAULT_CU_PRICE_CAP = 100'000;
inline constexpr std::uint64_t LAMPORTS_PER_SIGNATURE = 5'000;
// The recent fees are read again at most this often.
inline constexpr std::chrono::seconds AUTO_FEE_REREAD{10};

// The fee form's list: "Fixed", "Automatic — Low", "Automatic — Medium", "Automatic — High".
std::string_view fee_mode_label(FeeMode mode);
// In the settings file and the log line: "fixed", "low", "medium", "high".
std::string_view fee_mode_key(FeeMode mode);
std::optional<FeeMode> fee_mode_from_key(std::string_view key);
FeeMode fee_mode_of(int stored);  // AppState::fee_mode; anything unknown is Fixed

// 25, 50 or 75 for the automatic modes.
int fee_mode_percentile(FeeMode mode);

// The nearest-rank percentile of `samples`, at least 1 μ-lamport and at most
// `cap` (a cap of 0 counts as no cap below the floor: the floor wins).
std::uint64_t automatic_cu_price(std::vector<std::uint64_t> samples, int percentile, std::uint64_t cap);

// The most a transaction of one signature can pay: 5,000 lamports plus
// ⌈limit × price / 10⁶⌉.
std::uint64_t max_fee_lamports(std::uint64_t cu_limit, std::uint64_t cu_price_micro);

// Lamports as SOL: at least six decimals, up to nine, no trailing zeros past six.
std::string sol_text(std::uint64_t lamports);

struct ChosenPrice {
  std::uint64_t price = 0;  // μ-lamports per CU
  bool automatic = false;
  FeeMode mode = FeeMode::Fixed;
};

// The price of a transaction that write-locks `writable`: a price applied
// with "Apply Fee Settings" wins; then Fixed gives `fixed_default`; an
// automatic mode reads getRecentPrioritizationFees over `writable` (the
// samples kept for 10 s) and takes its percentile. A failed read keeps the
// last samples, or gives `fixed_default` when there are none. Never fails
// but for the task's cancellation.
Awaitable<ChosenPrice> choose_cu_price(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                       std::vector<Pubkey> writable, std::uint64_t fixed_default);

// The referrer lock's compute-budget instructions: those of the stored
// settings (_priority_ixes), plus the automatic price over `writable` when a
// mode is automatic and no price was applied by hand.
Awaitable<std::vector<Instruction>> priority_ixes_for(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                                      std::vector<Pubkey> writable);

// The compute-budget line of a claim: the Fixed texts as they always were,
// "⚙️ Compute budget → limit 200,000 CUs, price 1,234 μ (automatic, medium; ≤ 0.000005247 SOL)"
// for an automatic price.
std::string compute_budget_line(std::uint64_t limit, const ChosenPrice& price);

}  // namespace velk
