// The node list of VELK_RPC_URL and the settings: splitting, checks, the
// names log lines may use, and which list is in force.
#include "core/rpc/node_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/flows/flow_env.h"
#include "core/util/error.h"

namespace velk::rpc {
namespace {

TEST(NodeList, SplitsChecksAndKeepsEachEntryAsWritten) {
  struct Case {
    std::string text;
    std::vector<std::string> urls;  // empty: refused
    std::string error;              // part of the refusal
  };
  const std::vector<Case> cases = {
      {"https://api.example/key?x=1", {"https://api.example/key?x=1"}, ""},
      {"http://a:1,http://b:2", {"http://a:1", "http://b:2"}, ""},
      {" http://a:1 ,\thttps://b.example/p ", {"http://a:1", "https://b.example/p"}, ""},
      // Without a comma the text is one URL, checked as a single URL always was.
      {"", {}, "Invalid RPC URL '': only http:// and https:// are supported"},
      {" http://a:1", {}, "Invalid RPC URL ' http://a:1'"},
      {"http://a:1,", {}, "Invalid RPC URL list: entry 2 of 2: empty"},
      {"http://a:1,,http://b", {}, "Invalid RPC URL list: entry 2 of 3: empty"},
      {"http://a:1,ws://b/KEY", {}, "Invalid RPC URL list: entry 2 of 2: only http:// and https:// are supported"},
      {"http://[::1:1,http://b", {}, "entry 1 of 2: unterminated IPv6 address"},
      {"http://a/x,http://A/x", {}, "entry 2 of 2: the same node as entry 1"},
      {"http://a:80/x,http://a/x", {}, "entry 2 of 2: the same node as entry 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    // An empty error marks a row that must be accepted.
    if (c.error.empty()) {
      EXPECT_EQ(split_node_list(c.text), c.urls);
      continue;
    }
    try {
      split_node_list(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      // A search, because several rows give only part of the message.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      if (c.text.find(',') != std::string::npos) {
        EXPECT_EQ(std::string(e.what()).find("KEY"), std::string::npos);
      }
    }
  }
  // Different nodes of one host are different entries.
  EXPECT_EQ(split_node_list("http://a/x,http://a/y,https://a/x,http://a:81/x").size(), 4u);
}

TEST(NodeList, LabelsNameTheHostNeverThePathOrQuery) {
  // The default port is dropped and other ports are kept, so two nodes on one host stay distinct
  // in the log. IPv6 brackets stay, as they separate the address from the port. Text that is no
  // URL gives an empty label instead of being echoed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://rpc.example.com/v1/SECRET?api-key=SECRET", "rpc.example.com"},
      {"http://127.0.0.1:8899/SECRET", "127.0.0.1:8899"},
      {"http://node.example:80/x", "node.example"},
      {"https://node.example:8443?key=SECRET#frag", "node.example:8443"},
      {"http://[::1]:9000/SECRET", "[::1]:9000"},
      {"not a url", ""},
  };
  for (const auto& [url, label] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(node_label(url), label);
  }
  // The reverse of splitting, with no space after the comma.
  EXPECT_EQ(join_node_list({"http://a:1", "http://b:2"}), "http://a:1,http://b:2");
}

TEST(NodeList, TheVariableWinsOverTheSavedListWhichWinsOverTheDefault) {
  const std::vector<std::string> saved = {"http://saved:1", "http://saved:2"};
  AppConfig unset;
  EXPECT_EQ(flow_config_from(unset, saved).rpc_url, "http://saved:1,http://saved:2");
  EXPECT_EQ(flow_config_from(unset, {}).rpc_url, std::string(DEFAULT_RPC_URL));
  // The lookup is passed in as a function, so the test does not touch the process environment. Its
  // optional result keeps an unset variable apart from an empty one.
  const AppConfig given = config_from_env([](const char* n) -> std::optional<std::string> {
    if (std::string(n) == "VELK_RPC_URL") return "http://env:1,http://env:2";
    return std::nullopt;
  });
  // Records that the variable was set, whatever its text.
  EXPECT_TRUE(given.rpc_url_given);
  EXPECT_EQ(flow_config_from(given, saved).rpc_url, "http://env:1,http://env:2");
  // Set but empty is still set: the empty text, not the saved list.
  const AppConfig empty = config_from_env([](const char* n) -> std::optional<std::string> {
    if (std::string(n) == "VELK_RPC_URL") return "";
    return std::nullopt;
  });
  // split_node_list refuses this empty text, so a blank variable leads to an error rather than to
  // a quiet switch to another node.
  EXPECT_EQ(flow_config_from(empty, saved).rpc_url, "");
}

}  // namespace
}  // namespace velk::rpc
