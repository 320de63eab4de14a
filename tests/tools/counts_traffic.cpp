// What the counts line costs the node per minute at a number of registered
// miners, on a local cluster of its own: the bytes the node answers (the
// cluster's count per method) and the time of each listing (median of a few
// rounds), put together for one minute of counting.
//
//   counts_traffic [MINERS...]      default: 1000 10000 100000
//
// Counting now: the referrals every 20 s (the node matches the referrer and
// answers keys only), all miners every 3 minutes (keys only). Before: every
// 20 s one listing of every MinerData with all its data. Prints one JSON line
// per size. Not a test of the suite: the 100,000 case takes minutes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/anchor/velk_program.h"
#include "core/chain/rpc_account_source.h"
#include "core/flows/counts.h"
#include "core/flows/counts_query.h"
#include "core/rpc/rpc_client.h"
#include "core/solana/keypair.h"
#include "core/worker/worker_loop.h"
#include "test_cluster.h"

using namespace velk;
using velk::testing::TestCluster;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 5;
constexpr double kReferralCountsPerMinute = 60.0 / 20.0;
constexpr double kMinerCountsPerMinute = 60.0 / 180.0;
constexpr double kOldCountsPerMinute = 60.0 / 20.0;

long long listing_bytes(const TestCluster& c) {
  return c.call("velkTest_stats")["bytes"].value("getProgramAccounts", 0LL);
}

struct Measured {
  double bytes = 0;    // of one listing
  double seconds = 0;  // median of the rounds
  std::uint64_t found = 0;
};

template <typename F>
Measured measure(const TestCluster& c, F&& listing) {
  std::vector<double> times;
  Measured m;
  for (int i = 0; i < kRounds; ++i) {
    c.reset_stats();
    const auto t0 = Clock::now();
    m.found = listing();
    times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    m.bytes = static_cast<double>(listing_bytes(c));
  }
  std::sort(times.begin(), times.end());
  m.seconds = times[times.size() / 2];
  return m;
}

std::string load_average() {
  double l[3] = {0, 0, 0};
  if (getloadavg(l, 3) != 3) return "?";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  std::sort(sizes.begin(), sizes.end());

  TestCluster& cluster = TestCluster::instance();
  WorkerLoop loop;
  RpcOptions opt;
  opt.call_timeout = std::chrono::seconds(120);
  auto client = std::make_shared<RpcClient>(loop.executor(), cluster.url(), opt);
  auto program = load_program(std::filesystem::path(VELK_SOURCE_DIR) / "resources/idl/velk.json",
                              std::make_shared<RpcAccountSource>(client))
                     .program;
  const Pubkey me = Keypair::generate().pubkey();
  const auto limit = std::chrono::minutes(5);

  std::uint64_t seeded = 0;
  int chunk = 0;
  for (const std::uint64_t want : sizes) {
    while (seeded < want) {
      const std::uint64_t n = std::min<std::uint64_t>(want - seeded, 10000);
      // Ten of the first miners name the wallet; their number stays as the listing grows.
      cluster.call("velkTest_seedMiners", {{{"count", n},
                                            {"referrer", me.to_base58()},
                                            {"referred", chunk == 0 ? 10 : 0},
                                            {"seed", 1000 + chunk}}});
      seeded += n;
      ++chunk;
    }
    const Measured refs = measure(cluster, [&] {
      return loop.submit(list_referrals(program, me, true)).get(limit);
    });
    const Measured miners = measure(cluster, [&] { return loop.submit(list_miners(program)).get(limit).count; });
    const Measured old = measure(cluster, [&] {
      const auto all = loop.submit(program->all("MinerData")).get(limit);
      (void)count_referrals(all, me);  // the earlier count's pass over the accounts
      return static_cast<std::uint64_t>(all.size());
    });
    const double per_minute = refs.bytes * kReferralCountsPerMinute + miners.bytes * kMinerCountsPerMinute;
    const double old_per_minute = old.bytes * kOldCountsPerMinute;
    nlohmann::json out = {
        {"miners", miners.found},
        {"referrals", refs.found},
        {"referral_listing_bytes", refs.bytes},
        {"referral_listing_s", refs.seconds},
        {"miner_listing_bytes", miners.bytes},
        {"miner_listing_s", miners.seconds},
        {"bytes_per_minute", per_minute},
        {"seconds_per_minute", refs.seconds * kReferralCountsPerMinute + miners.seconds * kMinerCountsPerMinute},
        {"full_listing_bytes", old.bytes},
        {"full_listing_s", old.seconds},
        {"before_bytes_per_minute", old_per_minute},
        {"before_seconds_per_minute", old.seconds * kOldCountsPerMinute},
        {"load_average", load_average()},
    };
    std::cout << out.dump() << std::endl;
  }
  TestCluster::shutdown();
  return 0;
}
