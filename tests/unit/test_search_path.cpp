// The reading-and-solution path both forms of the search share: which
// readings make a new hashing job, and what taking a solution does.
#include "core/flows/search_reading.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace velk {
namespace {

// Keeps each message without its level, so tests compare the bare text, and counts only
// RefreshStats among the events.
struct Lines : Reporter {
  std::mutex m;
  std::vector<std::string> lines;
  int refreshes = 0;
  void log(const std::string& message, std::string_view) override {
    std::lock_guard l(m);
    lines.push_back(message);
  }
  void report(const FlowReport&) override {}
  void event(UiEvent what, const std::string&) override {
    if (what == UiEvent::RefreshStats) ++refreshes;
  }
};

class SearchPathTest : public ::testing::Test {
 protected:
  // What the refresh loop writes for one reading.
  void write(Bytes challenge, u128 difficulty, std::uint64_t block, bool finished = false) {
    state_->mining.cur_challenge = std::move(challenge);
    state_->mining.cur_diff = difficulty;
    state_->mining.cur_block = block;
    state_->cur_state_finished = finished;
    // The version goes up last, once all four fields hold the new reading.
    state_->state_version.fetch_add(1);
  }
  // The path gets the fixture's own state and reporter, so a test can change its input and see its
  // effects from outside. Each call makes a fresh config.
  FlowEnv env() { return FlowEnv{state_, lines_, std::make_shared<FlowConfig>(), nullptr}; }

  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

TEST_F(SearchPathTest, OnlyAChangedReadingMakesANewJob) {
  // The first refresh already uses up a job number, which is why the table's first row expects job
  // 2.
  SearchPath path(env());
  // Before the first reading: a job with nothing to hash.
  EXPECT_EQ(path.refresh(), SearchPath::Step::NewJob);
  EXPECT_FALSE(path.workable());
  const Bytes a(32, 0xaa), b(32, 0xbb);
  // The rows run in order on one path, each compared with the reading the row before left behind,
  // so moving or adding a row shifts the job numbers after it. Losing the challenge also counts as
  // a change: b is job 5, the empty challenge job 6, and b again job 7, not 5.
  struct Case {
    const char* what;
    Bytes challenge;
    u128 difficulty;
    std::uint64_t block;
    bool bump;  // the refresh loop wrote a reading
    SearchPath::Step step;
    std::uint64_t job;
  } cases[] = {
      {"first reading", a, 8, 1, true, SearchPath::Step::NewJob, 2},
      {"no new reading", a, 8, 1, false, SearchPath::Step::Same, 2},
      {"the same reading again", a, 8, 1, true, SearchPath::Step::Same, 2},
      {"new block", a, 8, 2, true, SearchPath::Step::NewJob, 3},
      {"new difficulty", a, 9, 2, true, SearchPath::Step::NewJob, 4},
      {"new challenge", b, 9, 2, true, SearchPath::Step::NewJob, 5},
      {"no challenge", {}, 9, 2, true, SearchPath::Step::NewJob, 6},
      {"the challenge back", b, 9, 2, true, SearchPath::Step::NewJob, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bump) write(c.challenge, c.difficulty, c.block);
    EXPECT_EQ(path.refresh(), c.step);
    EXPECT_EQ(path.job(), c.job);
    EXPECT_EQ(path.workable(), !c.challenge.empty());
    EXPECT_EQ(path.reading().challenge, c.challenge);
    EXPECT_EQ(path.reading().block, c.block);
  }
  // The target follows the difficulty: 9 leading zero bits.
  Hash32 digest{};
  // Byte 23 counts as the highest here: its eight zero bits and the clear top bit of 0x7f make
  // nine. 0x80 sets that bit, which leaves eight, one too few.
  digest[23] = 0x00;
  digest[22] = 0x7f;
  EXPECT_TRUE(path.target().accepts(digest));
  digest[22] = 0x80;
  EXPECT_FALSE(path.target().accepts(digest));

  // Challenge, difficulty and block repeat the last row, so only the finished flag can bring about
  // this step.
  write(b, 9, 2, /*finished=*/true);
  EXPECT_EQ(path.refresh(), SearchPath::Step::Finished);
  EXPECT_EQ(lines_->lines.back(), "🏁 Mining stopped: jackpot mined, no further rewards.");
}

TEST_F(SearchPathTest, ASolutionIsTakenOncePerChallengeAndOneClaimAtATime) {
  SearchPath path(env());
  const Bytes a(32, 0xaa);
  write(a, 8, 1);
  // The path must have read the challenge before found() can record it as the last one submitted.
  ASSERT_EQ(path.refresh(), SearchPath::Step::NewJob);

  ASSERT_TRUE(path.may_claim());
  path.found(42, 5000);
  EXPECT_EQ(state_->counters.found.load(), 1u);
  EXPECT_TRUE(state_->in_flight.load());
  EXPECT_EQ(state_->last_submitted_challenge(), a);
  EXPECT_EQ(lines_->lines.back(), "🎉 Nonce found! 42 (Attempts: 5000)");
  EXPECT_EQ(lines_->refreshes, 1);

  EXPECT_FALSE(path.may_claim());  // the claim is in flight
  // Clearing the flag by hand ends the claim, which leaves the already claimed challenge as the
  // only reason to refuse.
  state_->in_flight = false;
  EXPECT_FALSE(path.may_claim());  // this challenge was claimed
  // Only the challenge differs from the first reading, so a new challenge alone is enough to allow
  // the next claim.
  write(Bytes(32, 0xbb), 8, 1);
  path.refresh();
  EXPECT_TRUE(path.may_claim());
  EXPECT_EQ(state_->counters.found.load(), 1u);
}

}  // namespace
}  // namespace velk
