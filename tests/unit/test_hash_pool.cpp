// Hashing threads: solutions for the job they were found for, counts, pause and stop.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <set>
#include <thread>

#include "core/pow/hash_pool.h"
#include "core/pow/nonce_source.h"
#include "core/pow/pow.h"

using namespace velk;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<const PowJob> job(std::uint64_t epoch, std::uint8_t fill, std::uint64_t difficulty) {
  const Bytes challenge(32, fill), address(32, 7);
  return std::make_shared<const PowJob>(PowJob{epoch, PowContext(challenge, address, 5), PowTarget(difficulty)});
}

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

TEST(NonceStreams, JumpedGeneratorsDoNotRepeatEachOther) {
  NonceSource a(42);
  NonceSource b = a;
  b.jump();
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 20000; ++i) seen.insert(a.next());
  for (int i = 0; i < 20000; ++i) EXPECT_EQ(seen.count(b.next()), 0u);
  // Jumping is deterministic: the same seed jumped once gives the same stream.
  NonceSource c(42), d(42);
  c.jump();
  d.jump();
  EXPECT_EQ(c.next(), d.next());
}

TEST(HashPool, SolutionsAreRealAndCarryTheirJobsEpoch) {
  std::atomic<std::uint64_t> attempts{0};
  HashPool pool(4, attempts);
  auto first = job(1, 0xAA, 8);
  pool.set_job(first);
  // Every thread takes part.
  ASSERT_TRUE(eventually([&] {
    for (auto n : pool.per_thread_attempts())
      if (n == 0) return false;
    return true;
  }));
  // Every solution's digest is the digest of its nonce under the job, and meets the target.
  auto second = job(2, 0xBB, 8);
  pool.set_job(second);
  int checked = 0;
  ASSERT_TRUE(eventually([&] {
    while (auto s = pool.take_solution()) {
      const auto& j = s->epoch == 1 ? first : second;
      EXPECT_TRUE(s->epoch == 1 || s->epoch == 2);
      EXPECT_EQ(s->digest, j->context.digest(s->nonce));
      EXPECT_TRUE(j->target.accepts(s->digest));
      if (s->epoch == 2) ++checked;
    }
    return checked >= 3;
  }));
  pool.stop();
  const auto per = pool.per_thread_attempts();
  ASSERT_EQ(per.size(), 4u);
  EXPECT_EQ(std::accumulate(per.begin(), per.end(), std::uint64_t{0}), attempts.load());
}

TEST(HashPool, PauseHoldsEveryThreadAndStopEndsThem) {
  std::atomic<std::uint64_t> attempts{0};
  auto pool = std::make_unique<HashPool>(4, attempts);
  pool->set_job(job(1, 0x11, 250));  // no attempt can meet this
  ASSERT_TRUE(eventually([&] { return attempts.load() > 5000; }));
  pool->pause();  // returns once every thread has stopped and published its count
  const std::uint64_t before = attempts.load();
  const auto per = pool->per_thread_attempts();
  EXPECT_EQ(std::accumulate(per.begin(), per.end(), std::uint64_t{0}), before);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(attempts.load(), before);
  pool->resume();
  ASSERT_TRUE(eventually([&] { return attempts.load() > before; }));
  pool->stop();  // joins: returns only once every thread has ended
  const std::uint64_t after_stop = attempts.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(attempts.load(), after_stop);
  pool.reset();  // a second stop in the destructor is harmless
}

TEST(HashPool, NoJobMeansNoAttempts) {
  std::atomic<std::uint64_t> attempts{0};
  HashPool pool(2, attempts);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(attempts.load(), 0u);
  pool.set_job(job(3, 0x22, 250));
  ASSERT_TRUE(eventually([&] { return attempts.load() > 0; }));
  pool.set_job(nullptr);
  pool.pause();
  const std::uint64_t settled = attempts.load();
  pool.resume();  // still no job: nothing starts again
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(attempts.load(), settled);
  EXPECT_FALSE(pool.take_solution());
}
