#include "core/flows/report_text.h"

#include "core/config/config.h"
#include "core/flows/mining_text.h"

namespace velk {
namespace {

std::string count_text(const std::optional<std::uint64_t>& n) { return n ? std::to_string(*n) : "?"; }

template <typename... F>
struct Overload : F... {
  using F::operator()...;
};
template <typename... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string address_line(std::string_view address) { return "Wallet Address: " + std::string(address); }

std::string six_decimals(std::uint64_t units, int decimals) {
  // Scale to millionths, rounding half up when there are more places.
  unsigned __int128 micro = units;
  if (decimals > 6) {
    unsigned __int128 div = 1;
    for (int i = 6; i < decimals; ++i) div *= 10;
    micro = (micro + div / 2) / div;
  } else {
    for (int i = decimals; i < 6; ++i) micro *= 10;
  }
  const unsigned __int128 whole = micro / 1000000;
  const unsigned frac = static_cast<unsigned>(micro % 1000000);
  std::string w;
  unsigned __int128 x = whole;
  do {
    w.insert(w.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
    x /= 10;
  } while (x != 0);
  std::string f = std::to_string(frac);
  return w + "." + std::string(6 - f.size(), '0') + f;
}

std::string balance_line(std::uint64_t lamports, std::uint64_t velk_base_units) {
  return "SOL: " + six_decimals(lamports, 9) + " | VELK: " + six_decimals(velk_base_units, VELK_DECIMALS);
}

std::string status_line(std::uint64_t block, std::uint64_t era, u128 reward_units, u128 difficulty,
                        double hashrate) {
  std::string line = "Block: " + std::to_string(block) + " | Era: " + std::to_string(era) +
                     " | Reward: " + velk_six_decimals(reward_units) +
                     " VELK | Difficulty: " + u128_to_string(difficulty) + " bits ";
  if (auto t = expected_solve_seconds(difficulty, hashrate)) line += " | Expected Solve ≈ " + fixed1_with_commas(*t) + "s";
  return line;
}

std::string miners_line(std::optional<std::uint64_t> miners, std::optional<std::uint64_t> referrals) {
  return miners_line(CountsReport{miners, referrals, std::nullopt});
}

std::string miners_line(const CountsReport& counts) {
  std::string age;
  if (counts.miners && counts.miners_age) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(*counts.miners_age).count();
    age = minutes < 1 ? " (counted under 1 min ago)" : " (counted " + std::to_string(minutes) + " min ago)";
  }
  return "Miners (registered): " + count_text(counts.miners) + age + " | Your referrals: " + count_text(counts.referrals);
}

std::optional<std::pair<UiLabel, std::string>> report_line(const FlowReport& report) {
  using Line = std::optional<std::pair<UiLabel, std::string>>;
  return std::visit(
      Overload{
          [](const BalanceReport& r) -> Line {
            return std::pair{UiLabel::Balance, balance_line(r.lamports, r.velk_units)};
          },
          [](const ChainStateReport& r) -> Line {
            return std::pair{UiLabel::Status, status_line(r.block, r.era, r.reward_units, r.difficulty, r.hashrate)};
          },
          [](const CountsReport& r) -> Line { return std::pair{UiLabel::Miners, miners_line(r)}; },
          [](const ConnectionReport& r) -> Line {
            if (r.stage != ConnectionReport::Stage::Connected) return std::nullopt;
            return std::pair{UiLabel::Address, address_line(r.address)};
          },
          [](const TransferEnd&) -> Line { return std::nullopt; },
          [](const MiningEnd&) -> Line { return std::nullopt; },
      },
      report);
}

}  // namespace velk
