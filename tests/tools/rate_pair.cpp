// The hashing rate of the window against the headless miner's, one wallet and
// one local cluster, in alternating windows of the same length: what a miner
// loses or gains by mining without a screen. Run by hand, minutes long:
//
//   build/rate_pair [--rounds 3] [--secs 20] [--threads 4]
//
// Each round runs `velk-miner --headless` and then this process's own window
// (offscreen), each for a warm-up of 10 s and then `secs` of measurement, at a
// difficulty no attempt meets. Prints each pair and the median ratio.
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/config/config.h"
#include "core/flows/app_state.h"
#include "app/main_window.h"
#include "support/gui_cluster.h"
#include "support/gui_support.h"
#include "support/panels.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWarmUp = std::chrono::seconds(10);

bool wait_gui(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    QTest::qWait(20);
  }
  return true;
}

// Status lines carry the rate over their own 10 s: the ones after the warm-up count.
double headless_rate(const std::string& appdata, int threads, int secs) {
  const auto& cluster = velk_test::cluster();
  const char* path = std::getenv("PATH");
  velk::testing::ChildProcess p(std::string(VELK_BINARY_DIR) + "/velk-miner",
                                {"--headless", "--threads", std::to_string(threads)},
                                {{"APPDATA", appdata},
                                 {"HOME", appdata},
                                 {"PATH", path ? path : "/usr/bin:/bin"},
                                 {"VELK_RPC_URL", cluster.url()},
                                 {"VELK_MINT", cluster.info().at("mint").get<std::string>()}});
  if (!p.wait_for_line("⛏️ Hashing with ", std::chrono::seconds(120))) {
    std::fprintf(stderr, "headless run did not start hashing:\n%s\n", p.dump().c_str());
    std::exit(1);
  }
  const int lines = 1 + (secs + 9) / 10;  // the warm-up's line, then the measured ones
  auto status_rates = [&] {
    static const std::regex re("📊 Status: ([0-9,]+) H/s");
    std::vector<double> rates;
    for (const auto& line : p.out_lines()) {
      std::smatch m;
      if (std::regex_search(line, m, re)) {
        std::string digits = m[1];
        digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
        rates.push_back(std::stod(digits));
      }
    }
    return rates;
  };
  const auto end = Clock::now() + std::chrono::seconds(10 * lines + 30);
  while (static_cast<int>(status_rates().size()) < lines && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  p.signal(SIGTERM);
  (void)p.wait_exit(std::chrono::seconds(30));
  const auto rates = status_rates();
  if (static_cast<int>(rates.size()) < lines) {
    std::fprintf(stderr, "headless run gave too few status lines:\n%s\n", p.dump().c_str());
    std::exit(1);
  }
  double sum = 0;
  for (int i = 1; i < lines; ++i) sum += rates[i];
  return sum / (lines - 1);
}

// The window's own attempts counter over `secs`, after the same warm-up.
double window_rate(int secs) {
  SolanaVelkMiner w;
  w.show();
  velk_test::use_cluster(w);
  auto* connect = velk_test::part<QPushButton>(w, "connectBtn");
  connect->click();
  auto* start = velk_test::part<QPushButton>(w, "startBtn");
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "%s:\n%s\n", what, velk_test::log_messages(w).join(QLatin1Char('\n')).toStdString().c_str());
    std::exit(1);
  };
  // Start opens once the connection routine has finished.
  if (!wait_gui([&] { return w.state().wallet_connected.load() && start->isEnabled(); }, std::chrono::seconds(120)))
    fail("the window did not connect");
  start->click();
  auto& attempts = w.state().counters.attempts;
  if (!wait_gui([&] { return attempts.load() > 0; }, std::chrono::seconds(60))) fail("the window did not start hashing");
  QTest::qWait(static_cast<int>(std::chrono::milliseconds(kWarmUp).count()));
  const auto t0 = Clock::now();
  const std::uint64_t a0 = attempts.load();
  QTest::qWait(secs * 1000);
  const std::uint64_t a1 = attempts.load();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  start->click();
  connect->click();
  wait_gui([&] { return !w.state().wallet_connected.load(); }, std::chrono::seconds(30));
  return static_cast<double>(a1 - a0) / seconds;
}

int arg_value(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const int rounds = arg_value(argc, argv, "--rounds", 3);
  const int secs = arg_value(argc, argv, "--secs", 20);
  const int threads = arg_value(argc, argv, "--threads", 4);
  QApplication app(argc, argv);

  velk_test::TempAppData appdata;
  velk::AppConfig cfg = velk_test::cluster_config();
  cfg.mining_threads = threads;
  velk_test::ScopedConfig scoped(cfg);
  velk_test::cluster().call("velkTest_setDifficulty", {120});
  const velk::Keypair kp = velk_test::funded_keypair();
  velk_test::write_connectable_wallet(appdata.path() + QStringLiteral("/VELKMiner/wallets"), kp);

  std::vector<double> ratios;
  for (int r = 1; r <= rounds; ++r) {
    const double headless = headless_rate(appdata.path().toStdString(), threads, secs);
    const double window = window_rate(secs);
    ratios.push_back(headless / window);
    std::printf("round %d: headless %.2f M/s, window %.2f M/s, headless / window %.3f\n", r, headless / 1e6,
                window / 1e6, headless / window);
    std::fflush(stdout);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("median headless / window over %d rounds, %d threads: %.3f\n", rounds, threads,
              ratios[ratios.size() / 2]);
  return 0;
}
