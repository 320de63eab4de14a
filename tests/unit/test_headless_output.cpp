// What a headless run writes: log lines with time and level, filtered as the
// window filters them, and the status line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "headless/headless_reporter.h"
#include "headless/log_output.h"
#include "headless/status_line.h"

namespace velk::headless {
namespace {

// The message's level is read without regard to case ("info" passes at INFO), but the setting's
// case counts: "debug" shows neither DEBUG nor INFO. At WARN a warning is hidden and an error is
// shown, and an empty setting still lets errors through.
TEST(HeadlessOutput, LevelsAreFilteredAsInTheWindow) {
  struct Case {
    const char* log_level;
    const char* level;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"INFO", "INFO", true},    {"INFO", "WARN", true},    {"INFO", "ERROR", true},  {"INFO", "DEBUG", false},
      {"DEBUG", "DEBUG", true},  {"DEBUG", "INFO", true},   {"WARN", "WARN", false},  {"WARN", "ERROR", true},
      {"ERROR", "INFO", false},  {"debug", "DEBUG", false}, {"debug", "INFO", false}, {"INFO", "info", true},
      {"", "ERROR", true},       {"", "INFO", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.log_level) + " / " + c.level);
    EXPECT_EQ(level_shown(c.level, c.log_level), c.shown);
  }
}

TEST(HeadlessOutput, ALineHasTheUtcTimeAndTheLevel) {
  // 2026-12-29 07:05:09 UTC
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1798527909));
  // The level is padded to five characters and followed by a space, so texts line up: INFO gets
  // two spaces, ERROR one. A lower-case level is written in capitals.
  EXPECT_EQ(log_line("✅ Connected to wallet: X", "INFO", at), "[07:05:09] INFO  ✅ Connected to wallet: X");
  EXPECT_EQ(log_line("❌ claim send error: boom", "ERROR", at), "[07:05:09] ERROR ❌ claim send error: boom");
  EXPECT_EQ(log_line("m", "warn", at), "[07:05:09] WARN  m");
}

TEST(HeadlessOutput, TheOutputWritesWholeFilteredLines) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    // The inner scope ends the LogOutput before the file is read back. The stream stays the test's
    // own: it is still used afterwards and closed below.
    LogOutput out(f, "INFO");
    out.write("shown", "INFO");
    out.write("hidden", "DEBUG");
    out.write("two\nlines", "ERROR");
  }
  // C requires a repositioning between writing to a stream and reading from it.
  std::rewind(f);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  EXPECT_NE(text.find("] INFO  shown\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
  // A message with a line break stays one entry: its second line gets no time or level.
  EXPECT_NE(text.find("] ERROR two\nlines\n"), std::string::npos) << text;
}

TEST(HeadlessOutput, TheBalanceAndTheEndsComeFromTheReports) {
  HeadlessReporter r(std::make_shared<LogOutput>(stdout, "ERROR"));
  EXPECT_FALSE(r.balance());
  r.report(ChainStateReport{9, 9, 9, 9, 9.0});  // not the balances
  EXPECT_FALSE(r.balance());
  // The amounts are in the smallest units: 500,000,000 / 10^9 gives 0.500000 SOL and 3,000,000 /
  // 10^6 gives 3.000000 VELK.
  r.report(BalanceReport{500'000'000, 3'000'000});
  ASSERT_TRUE(r.balance());
  EXPECT_EQ(r.balance()->sol, "0.500000");
  EXPECT_EQ(r.balance()->velk, "3.000000");
  r.report(ConnectionReport{ConnectionReport::Stage::Failed, {}, "RPC connection timeout"});
  EXPECT_EQ(r.failure_reason(), "RPC connection timeout");
  EXPECT_FALSE(r.miner_crashed());
  EXPECT_FALSE(r.mining_ended());
  // A crash and an end on chain are separate flags; one must not set the other.
  r.report(MiningEnd{MiningEnd::Cause::Crashed});
  EXPECT_TRUE(r.miner_crashed());
  EXPECT_FALSE(r.mining_ended());
  r.report(MiningEnd{MiningEnd::Cause::EndedOnChain});
  EXPECT_TRUE(r.mining_ended());
}

TEST(HeadlessOutput, StatusLine) {
  StatusFigures f;
  // (824,456,789 - 1,000,000) / 10 s = 82,345,678.9, and the line shows 82,345,678: the fraction
  // is cut, not rounded.
  f.rate = rate_between(1'000'000, 824'456'789, 10.0);
  f.accepted = 7;
  f.stale = 1;
  f.failed = 2;
  EXPECT_EQ(status_line(f), "📊 Status: 82,345,678 H/s | Accepted: 7 / Stale: 1 / Failed: 2 | VELK: - | SOL: -");
  // SOL comes first in the struct but last in the line. Until a balance is set, both show as a
  // dash.
  f.balance = BalanceFigures{"1.990000", "14.000000"};
  f.rate = 0;
  EXPECT_EQ(status_line(f), "📊 Status: 0 H/s | Accepted: 7 / Stale: 1 / Failed: 2 | VELK: 14.000000 | SOL: 1.990000");
  EXPECT_EQ(rate_between(5, 5, 10.0), 0.0);
  EXPECT_EQ(rate_between(5, 4, 10.0), 0.0);  // a counter reset is no negative rate
  // No time has passed, so the rate is 0 instead of a division by zero.
  EXPECT_EQ(rate_between(0, 100, 0.0), 0.0);
}

}  // namespace
}  // namespace velk::headless
