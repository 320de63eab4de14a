// Opening the transaction history: the journal opened and checked, the rows
// counted and the first page read, as the window does on opening; and a page
// far down, as scrolling to the end of a long history reads it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/history/history_db.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRows = 100'000;
constexpr const char* kWallet = "BenchWa11et111111111111111111111111111111111";
constexpr const char* kCluster = "BenchGenesis1111111111111111111111111111111111";

// A journal of kRows rows, made once per process.
const std::string& journal() {
  static const std::string path = [] {
    const fs::path dir = fs::temp_directory_path() / ("velk_bench_history_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string p = (dir / "history.sqlite").string();
    auto db = velk::HistoryDb::open(p);
    velk::SqliteDb raw(p);
    raw.exec("BEGIN");
    velk::Statement ins(raw,
                        "INSERT INTO tx(wallet, time_ms, kind, velk_units, cu_limit, cu_price, fee, signature, cluster, "
                        "outcome) VALUES(?1, ?2, 'claim', 1500000, 200000, 50, 5010, ?3, ?4, 'confirmed')");
    for (int i = 0; i < kRows; ++i) {
      ins.bind(1, std::string_view(kWallet)).bind(2, std::int64_t{1'767'000'000'000} + i * 1000LL);
      ins.bind(3, "5igBench" + std::to_string(i) + std::string(80, 'x')).bind(4, std::string_view(kCluster));
      ins.run();
    }
    raw.exec("COMMIT");
    std::atexit([] { fs::remove_all(fs::path(path).parent_path()); });
    return p;
  }();
  return path;
}

velk::HistoryQuery query() { return velk::HistoryQuery{kWallet, kCluster, std::nullopt, velk::HistoryColumn::Time, true}; }

void BM_HistoryOpenFirstPage(benchmark::State& state) {
  const std::string& path = journal();
  for (auto _ : state) {
    auto db = velk::HistoryDb::open(path);
    const auto total = db->count(query());
    auto rows = db->page(query(), 0, 200);
    if (total != kRows || rows.size() != 200) state.SkipWithError("wrong rows");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_HistoryOpenFirstPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_HistoryPageAtTheEnd(benchmark::State& state) {
  auto db = velk::HistoryDb::open(journal());
  for (auto _ : state) {
    auto rows = db->page(query(), kRows - 200, 200);
    if (rows.size() != 200) state.SkipWithError("wrong rows");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_HistoryPageAtTheEnd)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
