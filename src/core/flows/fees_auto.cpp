#include "core/flows/fees_auto.h"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/flows/fees.h"
#include "core/flows/mining_text.h"
#include "core/solana/programs.h"

namespace velk {
namespace {

// Outside the coroutine: GCC 12 cannot keep braced lists in a coroutine frame.
nlohmann::json fee_query(const std::vector<Pubkey>& writable) {
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& k : writable) keys.push_back(k.to_base58());
  nlohmann::json params = nlohmann::json::array();
  params.push_back(std::move(keys));
  return params;
}

// The fees of a getRecentPrioritizationFees answer; entries it cannot read are left out.
std::vector<std::uint64_t> fees_of(const nlohmann::json& result) {
  std::vector<std::uint64_t> out;
  if (!result.is_array()) throw Error("getRecentPrioritizationFees: the answer is not a list");
  for (const auto& e : result) {
    if (!e.is_object()) continue;
    auto it = e.find("prioritizationFee");
    if (it != e.end() && it->is_number_unsigned()) out.push_back(it->get<std::uint64_t>());
  }
  return out;
}

}  // namespace

std::string_view fee_mode_label(FeeMode mode) {
  switch (mode) {
    case FeeMode::Low: return "Automatic — Low";
    case FeeMode::Medium: return "Automatic — Medium";
    case FeeMode::High: return "Automatic — High";
    case FeeMode::Fixed: break;
  }
  return "Fixed";
}

std::string_view fee_mode_key(FeeMode mode) {
  switch (mode) {
    case FeeMode::Low: return "low";
    case FeeMode::Medium: return "medium";
    case FeeMode::High: return "high";
    case FeeMode::Fixed: break;
  }
  return "fixed";
}

std::optional<FeeMode> fee_mode_from_key(std::string_view key) {
  for (FeeMode m : {FeeMode::Fixed, FeeMode::Low, FeeMode::Medium, FeeMode::High})
    if (fee_mode_key(m) == key) return m;
  return std::nullopt;
}

FeeMode fee_mode_of(int stored) {
  return stored >= 0 && stored <= 3 ? static_cast<FeeMode>(stored) : FeeMode::Fixed;
}

int fee_mode_percentile(FeeMode mode) {
  switch (mode) {
    case FeeMode::Low: return 25;
    case FeeMode::High: return 75;
    default: return 50;
  }
}

std::uint64_t automatic_cu_price(std::vector<std::uint64_t> samples, int percentile, std::uint64_t cap) {
  std::uint64_t p = 0;
  if (!samples.empty()) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // Nearest rank: the smallest sample with at least `percentile` % of them at or below it.
    std::size_t rank = (static_cast<std::size_t>(percentile) * n + 99) / 100;
    rank = std::clamp<std::size_t>(rank, 1, n);
    p = samples[rank - 1];
  }
  p = std::max<std::uint64_t>(p, 1);
  if (cap != 0) p = std::min(p, cap);
  return p;
}

std::uint64_t max_fee_lamports(std::uint64_t cu_limit, std::uint64_t cu_price_micro) {
  const unsigned __int128 micro = static_cast<unsigned __int128>(cu_limit) * cu_price_micro;
  const unsigned __int128 prio = (micro + 999'999) / 1'000'000;
  const unsigned __int128 total = prio + LAMPORTS_PER_SIGNATURE;
  return total > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(total);
}

std::string sol_text(std::uint64_t lamports) {
  std::string frac = std::to_string(lamports % 1'000'000'000);
  frac.insert(0, 9 - frac.size(), '0');
  while (frac.size() > 6 && frac.back() == '0') frac.pop_back();
  return std::to_string(lamports / 1'000'000'000) + "." + frac;
}

std::string compute_budget_line(std::uint64_t limit, const ChosenPrice& price) {
  std::string line = "⚙️ Compute budget → limit " + with_commas(limit) + " CUs, price ";
  if (!price.automatic) return line + std::to_string(price.price) + " μ";
  return line + with_commas(price.price) + " μ (automatic, " + std::string(fee_mode_key(price.mode)) + "; ≤ " +
         sol_text(max_fee_lamports(limit, price.price)) + " SOL)";
}

Awaitable<ChosenPrice> choose_cu_price(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                       std::vector<Pubkey> writable, std::uint64_t fixed_default) {
  AppState& st = *env.state;
  ChosenPrice chosen;
  const std::uint64_t manual = st.user_cu_price_micro.load();
  chosen.mode = fee_mode_of(st.fee_mode.load());
  if (manual != 0 || chosen.mode == FeeMode::Fixed) {
    chosen.price = manual != 0 ? manual : fixed_default;
    co_return chosen;
  }
  auto& cache = st.fee_samples;
  const auto now = std::chrono::steady_clock::now();
  const bool fresh = cache.read_at && cache.accounts == writable && now - *cache.read_at < AUTO_FEE_REREAD;
  if (!fresh) {
    std::exception_ptr failure;
    try {
      const nlohmann::json result = co_await with_timeout(
          session->client->call("getRecentPrioritizationFees", fee_query(writable)), env.config->claim_call_limit,
          "getRecentPrioritizationFees");
      cache.fees = fees_of(result);
      cache.accounts = writable;
      cache.read_at = now;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      if (is_cancellation(failure)) std::rethrow_exception(failure);
      env.log("DEBUG: recent prioritization fees not read: " + error_text(failure), "DEBUG");
      if (!cache.read_at || cache.accounts != writable) {
        chosen.price = fixed_default;
        co_return chosen;
      }
    }
  }
  chosen.automatic = true;
  chosen.price = automatic_cu_price(cache.fees, fee_mode_percentile(chosen.mode), st.cu_price_cap.load());
  co_return chosen;
}

Awaitable<std::vector<Instruction>> priority_ixes_for(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                                      std::vector<Pubkey> writable) {
  std::vector<Instruction> ixs = _priority_ixes(*env.state, env.sink());
  if (env.state->user_cu_price_micro.load() == 0 && fee_mode_of(env.state->fee_mode.load()) != FeeMode::Fixed) {
    const ChosenPrice p = co_await choose_cu_price(env, session, std::move(writable), 0);
    if (p.automatic) ixs.push_back(set_compute_unit_price(p.price));
  }
  co_return ixs;
}

}  // namespace velk
