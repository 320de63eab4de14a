// The headless command line: every option, its bad values, and the
// configuration the options and the variables make together.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/solana/keypair.h"
#include "headless/headless_run.h"
#include "headless/options.h"

namespace velk::headless {
namespace {

// This count is passed to each parse, so it is the upper limit of --threads here whatever machine
// runs the tests: 8 is accepted, 9 is refused.
constexpr int kCores = 8;
// A new valid address is made for each run, so the tests compare with this constant and never with
// a literal.
const std::string kMint = Keypair::generate().pubkey().to_base58();

// A UsageError passes straight through to the caller; usage_error and the EXPECT_THROW lines rely
// on that.
HeadlessOptions parse(const std::vector<std::string>& args) { return parse_headless_options(args, kCores); }

// Gives the text of the UsageError, or an empty string when the arguments were accepted. No
// expected message can be found in an empty string, so a bad value that gets through fails its
// row. An exception of another type is not caught here and fails the test itself.
std::string usage_error(const std::vector<std::string>& args) {
  try {
    parse(args);
  } catch (const UsageError& e) {
    return e.what();
  }
  return "";
}

// Each row pairs arguments with a predicate on the parsed result. Values come either as the next
// argument or after an equals sign, and several predicates also check that a related option stayed
// unset.
TEST(HeadlessOptions, EachOptionIsReadInBothSpellings) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const HeadlessOptions&)> holds;
  };
  // The rows include the largest values accepted: 18446744073709551615 for the price (64 bits) and
  // 4294967295 for the limit (32 bits). The rows "-h --bogus" and "--version --threads 0" must not
  // throw: help and version win over an unknown option or a bad value that follows them.
  const std::vector<Case> cases = {
      {{}, [](const auto& o) { return !o.wallet && !o.threads && !o.rpc_url && !o.mint && !o.help && !o.version; }},
      {{"--headless"}, [](const auto& o) { return !o.wallet && !o.threads; }},
      {{"--wallet", "rig1"}, [](const auto& o) { return o.wallet == "rig1"; }},
      {{"--wallet=rig 1", "--headless"}, [](const auto& o) { return o.wallet == "rig 1"; }},
      {{"--threads", "4"}, [](const auto& o) { return o.threads == 4; }},
      {{"--threads=8"}, [](const auto& o) { return o.threads == 8; }},
      {{"--rpc", "http://127.0.0.1:8899"}, [](const auto& o) { return o.rpc_url == "http://127.0.0.1:8899"; }},
      // A list goes on as written, as VELK_RPC_URL would carry it.
      {{"--rpc=https://a.example/key?x=1, HTTP://b.example:80"},
       [](const auto& o) { return o.rpc_url == "https://a.example/key?x=1, HTTP://b.example:80"; }},
      {{"--rpc", "http://a:1,http://a:2,https://a:1"},
       [](const auto& o) { return o.rpc_url == "http://a:1,http://a:2,https://a:1"; }},
      {{"--mint", kMint}, [](const auto& o) { return o.mint && o.mint->to_base58() == kMint; }},
      {{"--cu-price", "1000"}, [](const auto& o) { return o.cu_price == 1000u && !o.cu_limit; }},
      {{"--cu-limit=300000"}, [](const auto& o) { return o.cu_limit == 300000u && !o.cu_price; }},
      {{"--cu-price", "18446744073709551615"}, [](const auto& o) { return o.cu_price == 18446744073709551615ull; }},
      {{"--cu-limit", "4294967295"}, [](const auto& o) { return o.cu_limit == 4294967295ull; }},
      {{"--fee-mode", "medium"}, [](const auto& o) { return o.fee_mode == FeeMode::Medium && !o.cu_price_cap; }},
      {{"--fee-mode=High", "--cu-price-cap", "20000"},
       [](const auto& o) { return o.fee_mode == FeeMode::High && o.cu_price_cap == 20000u; }},
      {{"--fee-mode", "fixed"}, [](const auto& o) { return o.fee_mode == FeeMode::Fixed; }},
      {{"--password-file", "/etc/velk-miner/rig1.pass"},
       [](const auto& o) { return o.password_file == "/etc/velk-miner/rig1.pass"; }},
      {{"--help"}, [](const auto& o) { return o.help; }},
      {{"-h", "--bogus"}, [](const auto& o) { return o.help; }},
      {{"--paths"}, [](const auto& o) { return o.paths && !o.help; }},
      {{"--headless", "--version", "--threads", "0"}, [](const auto& o) { return o.version; }},
      {{"--headless", "--wallet", "w", "--threads", "2", "--rpc", "http://h:1", "--mint", kMint, "--cu-price", "5",
        "--cu-limit", "6"},
       [](const auto& o) {
         // The numbers 2, 5 and 6 differ, so a value stored in the wrong field would show.
         return o.wallet == "w" && o.threads == 2 && o.rpc_url == "http://h:1" && o.mint && o.cu_price == 5u &&
                o.cu_limit == 6u;
       }},
  };
  for (const auto& c : cases) {
    // The joined arguments become the trace, which is how a failing row is told from the others.
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // Declared outside the macro because ASSERT_NO_THROW runs its statement in a block of its own,
    // and the predicate below still needs the result. A throw ends the whole test, so later rows
    // are then not tried.
    HeadlessOptions o;
    ASSERT_NO_THROW(o = parse(c.args));
    EXPECT_TRUE(c.holds(o));
  }
}

// The wording is part of what is tested: the user has to learn which option is wrong and why. A
// changed message in the parser needs its row changed here.
TEST(HeadlessOptions, BadOptionsAndValuesSayWhatIsWrong) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"rig1"}, "unexpected argument 'rig1'"},
      {{"--wallet"}, "--wallet needs a value"},
      {{"--wallet", "--threads", "2"}, "--wallet needs a value"},
      {{"--wallet", " "}, "--wallet needs a wallet name"},
      {{"--wallet", "a", "--wallet", "b"}, "--wallet is given twice"},
      {{"--threads", "0"}, "--threads '0': 0 is out of range; must be a whole number from 1 to 8"},
      {{"--threads", "9"}, "--threads '9': 9 is out of range"},
      {{"--threads", "two"}, "--threads 'two': not a whole number"},
      {{"--threads", "4x"}, "not a whole number"},
      {{"--threads="}, "--threads '': not a whole number"},
      {{"--rpc", ""}, "--rpc needs at least one URL"},
      {{"--rpc", "ftp://node"}, "--rpc: Invalid RPC URL 'ftp://node': only http:// and https:// are supported"},
      {{"--rpc", "localhost:8899"}, "only http:// and https:// are supported"},
      {{"--rpc", "https://"}, "--rpc: Invalid RPC URL 'https://': no host"},
      {{"--rpc", "http://:8899"}, "no host"},
      {{"--rpc", "http://h:0"}, "--rpc: Invalid RPC URL 'http://h:0': bad port"},
      // In a list each entry is checked, and named by its place only (a path may hold a key).
      {{"--rpc", "http://a:1,"}, "--rpc: Invalid RPC URL list: entry 2 of 2: empty"},
      {{"--rpc", ",http://a:1"}, "--rpc: Invalid RPC URL list: entry 1 of 2: empty"},
      {{"--rpc", "http://a:1, ftp://b/key"}, "--rpc: Invalid RPC URL list: entry 2 of 2: only http:// and https://"},
      {{"--rpc", "https://a/k?x=1,http://b:99999/k2"}, "--rpc: Invalid RPC URL list: entry 2 of 2: bad port"},
      {{"--rpc", "http://a:1/x,http://c,HTTP://a:1/x"}, "entry 3 of 3: the same node as entry 1"},
      {{"--rpc", "http://a,https://"}, "entry 2 of 2: no host"},
      {{"--mint", "not-base58!"}, "--mint: 'not-base58!' is not an address"},
      {{"--mint", "1111"}, "--mint: '1111' is not an address"},
      {{"--cu-price", "0"}, "--cu-price: '0' is not a positive whole number"},
      {{"--cu-price", "-5"}, "is not a positive whole number"},
      {{"--cu-price", "1.5"}, "--cu-price: Compute unit price is not an integer"},
      {{"--cu-price", "18446744073709551616"}, "is above 18446744073709551615"},
      {{"--cu-limit", "0"}, "--cu-limit: '0' is not a positive whole number"},
      {{"--cu-limit", "abc"}, "--cu-limit: Compute unit limit is not an integer"},
      {{"--cu-limit", "4294967296"}, "--cu-limit: Compute unit limit 4294967296 is above 4294967295"},
      {{"--fee-mode", "automatic"}, "--fee-mode: 'automatic' is not one of fixed, low, medium, high"},
      {{"--fee-mode", ""}, "--fee-mode: '' is not one of"},
      {{"--fee-mode", "low", "--fee-mode", "high"}, "--fee-mode is given twice"},
      {{"--cu-price-cap", "0"}, "--cu-price-cap: '0' is not a positive whole number"},
      {{"--cu-price-cap", "lots"}, "--cu-price-cap: Compute unit price is not an integer"},
      {{"--password-file="}, "--password-file needs a file name"},
      {{"--password-file"}, "--password-file needs a value"},
  };
  for (const auto& [args, expected] : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const std::string error = usage_error(args);
    // The expected text may stand anywhere in the message, so a row can give just the part that
    // matters, such as "no host".
    EXPECT_NE(error.find(expected), std::string::npos) << "error: '" << error << "'";
  }
}

// Decides from the raw arguments, before any parsing, whether the window is skipped. The whole
// argument has to match: "--headlessly" is no "--headless", and its place among the others does
// not matter.
TEST(HeadlessOptions, OnlyTheHeadlessArgumentsBypassTheWindow) {
  // The program name comes first, as in main. The "-platform offscreen" row is an argument pair
  // that must still lead to the window.
  const std::vector<std::pair<std::vector<const char*>, bool>> cases = {
      {{"velk-miner"}, false},
      {{"velk-miner", "-platform", "offscreen"}, false},
      {{"velk-miner", "--headless"}, true},
      {{"velk-miner", "--threads", "2", "--headless"}, true},
      {{"velk-miner", "--help"}, true},
      {{"velk-miner", "-h"}, true},
      {{"velk-miner", "--version"}, true},
      {{"velk-miner", "--paths"}, true},
      {{"velk-miner", "--headlessly"}, false},
  };
  for (const auto& [argv, headless] : cases) {
    SCOPED_TRACE(argv.back());
    // The vector ends without the null pointer that main's argv has, so wants_headless may read no
    // further than the count it is given.
    EXPECT_EQ(wants_headless(static_cast<int>(argv.size()), argv.data()), headless);
  }
}

// The variables as the window reads them, each replaced by its option.
TEST(HeadlessOptions, OptionsWinOverTheVariablesAndReplaceBadOnes) {
  // Differs from kMint, so the checks can tell whether the mint came from the variable or from the
  // option.
  const std::string other_mint = Keypair::generate().pubkey().to_base58();
  std::map<std::string, std::string> vars = {{"VELK_RPC_URL", "http://env:1"},
                                             {"VELK_MINT", other_mint},
                                             {"VELK_MINING_THREADS", "1"},
                                             {"VELK_LOG_LEVEL", "DEBUG"}};
  // Looks in the map at each call and holds it by reference, so the edits to vars further down are
  // seen by the next headless_config. A missing name gives nullopt, which is not the same as an
  // empty value.
  const EnvLookup env = [&](const char* n) -> std::optional<std::string> {
    auto it = vars.find(n);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };

  // With no options all four settings come from the variables, and a URL from VELK_RPC_URL counts
  // as given.
  AppConfig from_env = headless_config(parse({}), env);
  EXPECT_EQ(from_env.rpc_url, "http://env:1");
  EXPECT_TRUE(from_env.rpc_url_given);
  EXPECT_EQ(from_env.velk_mint.to_base58(), other_mint);
  EXPECT_EQ(from_env.mining_threads, 1);
  EXPECT_EQ(from_env.log_level, "DEBUG");

  const auto opts = parse({"--rpc", "http://opt:2", "--mint", kMint, "--threads", "1"});
  // Both variables are now unusable, yet the next call must not throw: a variable that its option
  // replaces must not be able to stop the run.
  vars["VELK_MINT"] = "bad mint";
  vars["VELK_MINING_THREADS"] = "lots";
  AppConfig from_opts = headless_config(opts, env);
  EXPECT_EQ(from_opts.rpc_url, "http://opt:2");
  EXPECT_TRUE(from_opts.rpc_url_given);
  vars.erase("VELK_RPC_URL");
  // Neither the option nor the variable names a node here, so the URL is not marked as given. The
  // mint and thread options are still needed, because their variables are still bad.
  EXPECT_FALSE(headless_config(parse({"--mint", kMint, "--threads", "1"}), env).rpc_url_given);
  EXPECT_EQ(from_opts.velk_mint.to_base58(), kMint);
  // The variable says "lots" by now, so this 1 can only be the option's.
  EXPECT_EQ(from_opts.mining_threads, 1);

  // Without the options the bad variables are usage errors.
  EXPECT_THROW(headless_config(parse({"--mint", kMint}), env), UsageError);
  // The thread option covers the bad count, which leaves the bad mint as the cause. The line above
  // is the reverse case.
  EXPECT_THROW(headless_config(parse({"--threads", "1"}), env), UsageError);
  // With the count valid again, the mint is the only thing left that can raise the error whose
  // text is checked.
  vars["VELK_MINING_THREADS"] = "1";
  try {
    headless_config(parse({}), env);
    // Reached only if nothing was thrown; without it the test would pass silently.
    ADD_FAILURE() << "a bad VELK_MINT was taken";
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid VELK_MINT 'bad mint'"), std::string::npos) << e.what();
  }
}

// The exit code is worked out from the failure's text alone, so these strings have to follow the
// wording of the connection code.
TEST(HeadlessOptions, ConnectionFailuresMapToTheirExitCodes) {
  // The telling words may follow a prefix: "Invalid secret key length" counts as a wallet failure
  // behind "Unexpected error:", and "no record of a prior credit" as missing funds behind "ATA
  // error:". The prefix does not decide, since "Registration error" rows mean funds while "Program
  // registration timeout" means the node. An empty reason falls back to the node.
  const std::vector<std::pair<std::string, Exit>> cases = {
      {"Public/private key mismatch", Exit::Wallet},
      {"Unexpected error: Invalid secret key length", Exit::Wallet},
      {"RPC connection timeout", Exit::Node},
      {"RPC error: Connection refused", Exit::Node},
      {"ATA error: Transaction simulation failed: Attempt to debit an account but found no record of a prior "
       "credit.",
       Exit::Funds},
      {"Registration error: Transfer: insufficient lamports 1000, need 1461600", Exit::Funds},
      {"Registration error: custom program error: 0x1 (insufficient funds)", Exit::Funds},
      {"Program registration timeout", Exit::Node},
      {"", Exit::Node},
  };
  for (const auto& [reason, code] : cases) {
    SCOPED_TRACE(reason);
    EXPECT_EQ(exit_for_connect_failure(reason), code);
  }
}

TEST(HeadlessOptions, HelpNamesEveryOptionAndExitCode) {
  const std::string help = help_text();
  // The list is kept by hand, so a string is checked only if it stands here. Options appear with
  // their value's placeholder and exit codes with their meaning, which ties each number to its
  // text.
  for (const char* s : {"--headless", "--wallet NAME", "--threads N", "--rpc URL[,URL...]", "--mint ADDRESS",
                        "--cu-price N", "--cu-limit N", "--help", "--version", "--paths", "VELK_MINING_THREADS", "VELK_RPC_URL",
                        "VELK_MINT", "VELK_LOG_LEVEL", "--password-file FILE", "2 bad option", "3 wallet", "4 node", "5 wallet without SOL"})
    EXPECT_NE(help.find(s), std::string::npos) << s;
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(version_text().rfind("velk-miner ", 0), 0u);
  // Something has to follow the prefix, but the version itself is left open so that a release does
  // not break the test.
  EXPECT_GT(version_text().size(), std::string("velk-miner ").size());
}

}  // namespace
}  // namespace velk::headless
