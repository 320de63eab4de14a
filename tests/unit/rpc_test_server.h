#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the RPC client's tests, plain or
// TLS, on a thread of its own. The handler (called on the server's thread)
// decides each reply, including faults: delays, silence, cut-off bodies,
// dropped connections.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velk::test {

struct FakeRequest {
  std::string verb;
  std::string target;
  std::string content_type;
  std::string host;
  std::string body;
  nlohmann::json json;  // null when the body is not JSON
  int connection = 0;   // 1-based index of the connection it came on
};

struct FakeReply {
  enum class Action {
    Reply,     // send the reply
    Hang,      // read the request, never answer
    Drop,      // close the connection without answering
    Truncate,  // announce the body, send part of it, close
  };
  Action action = Action::Reply;
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  bool close_after = false;  // close the connection after this reply (it still says keep-alive)

  static FakeReply result(const nlohmann::json& result, const nlohmann::json& id = 1);
  static FakeReply error(long long code, const std::string& message, const nlohmann::json& data = nullptr,
                         const nlohmann::json& id = 1);
};

struct FakeTls {
  std::string cert_chain_pem;
  std::string key_pem;
};

class FakeRpcServer {
 public:
  using Handler = std::function<FakeReply(const FakeRequest&)>;
  explicit FakeRpcServer(Handler handler, std::optional<FakeTls> tls = std::nullopt);
  ~FakeRpcServer();
  FakeRpcServer(const FakeRpcServer&) = delete;
  FakeRpcServer& operator=(const FakeRpcServer&) = delete;

  std::uint16_t port() const;
  // "http://{host}:{port}{path}" (https for a TLS server).
  std::string url(const std::string& host = "127.0.0.1", const std::string& path = "/") const;

  int connections() const;
  int max_in_flight() const;
  std::vector<FakeRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t unused_port();

}  // namespace velk::test
