/*
 * Runs the node server as a child process and talks to it over loopback HTTP. The constructor
 * spawns it with pipes on its standard input and output, reads the port and URL from the first
 * JSON line it prints, and keeps the input pipe open for as long as the server should live. call()
 * sends each JSON-RPC request through http_post(), and the counters and fault controls build on
 * call(). One instance serves the whole process until shutdown() closes the pipe, signals the
 * child and reaps it.
 */
#include "test_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace velk::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A loaded machine may take a while to start node and load litesvm.
constexpr auto kStartLimit = std::chrono::seconds(90);
constexpr auto kControlLimit = std::chrono::seconds(30);

// Guards the g_cluster pointer, not the requests: each call() opens its own socket.
std::mutex g_mutex;
std::unique_ptr<TestCluster> g_cluster;

std::runtime_error sys_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

std::string read_first_line(int fd, Clock::time_point deadline) {
  std::string line;
  char c = 0;
  while (true) {
    // Recomputed every round, so interrupted polls and slowly arriving bytes cannot stretch the
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw std::runtime_error("test cluster printed no first line in time");
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw sys_error("poll");
    if (r == 0) continue;
    // One byte per poll: after poll reports input, a one-byte read cannot block past the deadline.
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // End of file is seen here when the child dies, because the constructor has closed its own
    // copy of the pipe's write end.
    if (n <= 0) throw std::runtime_error("test cluster ended before printing its port (see its stderr above)");
    if (c == '\n') return line;
    line.push_back(c);
  }
}

// Blocking HTTP/1.1 POST on a fresh loopback connection, with a time limit on
// every socket operation.
std::string http_post(int port, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw sys_error("socket");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  timeval tv{static_cast<time_t>(kControlLimit.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw sys_error("connect to test cluster");
  const std::string req = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nConnection: close\r\n"
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (std::size_t off = 0; off < req.size();) {
    // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE could end the
    // test process. A short send moves off forward and the loop sends the rest.
    const ssize_t n = ::send(fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw sys_error("send to test cluster");
    off += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buf[65536];
  while (true) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw sys_error("receive from test cluster");
    // The request asks for Connection: close, so the end of the stream marks the end of the reply.
    if (n == 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  const auto head_end = reply.find("\r\n\r\n");
  if (reply.rfind("HTTP/1.1 200", 0) != 0 || head_end == std::string::npos) {
    throw std::runtime_error("test cluster control failed: " + reply.substr(0, 200));
  }
  return reply.substr(head_end + 4);
}

}  // namespace

TestCluster& TestCluster::instance() {
  std::lock_guard lock(g_mutex);
  if (!g_cluster) {
    // If the constructor throws, g_cluster stays empty and no exit handler is registered, so the
    // next call tries again.
    g_cluster.reset(new TestCluster());
    std::atexit([] { TestCluster::shutdown(); });
  }
  return *g_cluster;
}

void TestCluster::shutdown() {
  std::unique_ptr<TestCluster> c;
  {
    std::lock_guard lock(g_mutex);
    // The pointer is moved out under the lock and destroyed after it is released, since stopping
    // may take over 10 s. References from instance() are invalid from then on.
    c = std::move(g_cluster);
  }
  c.reset();
}

TestCluster::TestCluster() {
  const std::string dir = std::string(VELK_SOURCE_DIR) + "/cluster";
  struct stat st{};
  if (::stat((dir + "/node_modules/litesvm").c_str(), &st) != 0) {
    throw std::runtime_error("cluster/node_modules is missing: run `npm ci` in " + dir);
  }
  const char* node_env = std::getenv("VELK_NODE");
  const std::string node = node_env && *node_env ? node_env : "node";
  const std::string script = dir + "/server.js";

  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; only the copies made by dup2 as 0
  // and 1 survive. A child holding the write end of its own input would never see it close.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw sys_error("pipe");
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw sys_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  // A low difficulty keeps mining in tests quick (the cluster's own default
  // is for a user's machine); no --state: the ledger lives in memory.
  std::vector<std::string> args{node, script, "--exit-on-stdin-close", "--difficulty", "8"};
  if (const char* v = std::getenv("VELK_CLUSTER_VERBOSE"); v && *v) args.push_back("--verbose");
  std::vector<char*> argv;
  // argv points into the strings in args, so args must not change between here and the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, node.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    // posix_spawnp returns its error code, and the closes above may have changed errno, so it is
    // set just before sys_error() reads it.
    errno = rc;
    throw sys_error("cannot start " + node);
  }
  pid_ = pid;
  stdin_fd_ = in_pipe[1];
  // A constructor that throws does not run the destructor, so the handler calls stop() itself.
  // pid_ and stdin_fd_ are set before this point for that reason.
  try {
    const std::string line = read_first_line(out_pipe[0], Clock::now() + kStartLimit);
    info_ = nlohmann::json::parse(line);
    port_ = info_.at("port").get<int>();
    url_ = info_.at("url").get<std::string>();
  } catch (...) {
    ::close(out_pipe[0]);
    stop();
    throw;
  }
  // Nothing more is read; the server writes only its first line there.
  ::close(out_pipe[0]);
}

TestCluster::~TestCluster() { stop(); }

void TestCluster::stop() {
  if (stdin_fd_ >= 0) {
    ::close(stdin_fd_);  // the server exits when its input closes
    stdin_fd_ = -1;
  }
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // 0 means the child still runs. An error other than EINTR means there is no child left to wait
    // for.
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

nlohmann::json TestCluster::call(const std::string& method, nlohmann::json params) const {
  const nlohmann::json req{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", std::move(params)}};
  const auto reply = nlohmann::json::parse(http_post(port_, req.dump()));
  if (reply.contains("error")) throw std::runtime_error(method + " failed: " + reply["error"].dump());
  return reply.at("result");
}

int TestCluster::requests(const std::string& method) const {
  const auto stats = call("velkTest_stats");
  const auto& r = stats.at("requests");
  // A method missing from the stats counts as 0, so tests can check that nothing was sent.
  return r.contains(method) ? r.at(method).get<int>() : 0;
}

}  // namespace velk::testing
