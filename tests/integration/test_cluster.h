#pragma once
// The local test cluster (cluster/server.js) for this test process:
// started on first use on a free loopback port, stopped when the tests end.
// The server also ends by itself when this process dies, since it watches
// the pipe on its standard input.
#include <string>

#include <nlohmann/json.hpp>

namespace velk::testing {

class TestCluster {
 public:
  // Starts the server the first time; throws std::runtime_error when it
  // cannot start (missing node or node_modules, no first line in time).
  static TestCluster& instance();
  // Stops the server if it runs; safe to call more than once.
  static void shutdown();

  const std::string& url() const { return url_; }
  int port() const { return port_; }
  // The first line the server printed: program id, mint, state, distributor...
  const nlohmann::json& info() const { return info_; }

  // A JSON-RPC call over a connection of its own (controls stay usable while
  // faults are injected for the client under test). Throws on a JSON-RPC
  // error or a transport failure.
  nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::array()) const;
  // The number of requests of each method since the last reset_stats().
  int requests(const std::string& method) const;
  void reset_stats() const { call("velkTest_resetStats"); }
  // A fault rule for the client under test (see cluster/README.md).
  void fault(nlohmann::json rule) const { call("velkTest_fault", nlohmann::json::array({std::move(rule)})); }
  void clear_faults() const { call("velkTest_clearFaults"); }

  TestCluster(const TestCluster&) = delete;
  TestCluster& operator=(const TestCluster&) = delete;
  ~TestCluster();

 private:
  TestCluster();
  void stop();

  int pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
  std::string url_;
  nlohmann::json info_;
};

}  // namespace velk::testing
