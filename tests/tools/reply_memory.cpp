// What one large getProgramAccounts reply costs the RPC client: peak memory
// (VmHWM) over the resident size before the call, and the time of the call,
// for a synthetic reply of a chosen size. The reply comes from a forked
// child, so its text is not counted in this process. Run by hand:
//
//   reply_memory [--mb 60] [--data-bytes 81] [--mode accounts|keys|call|all] [--timeout-ms 120000]
//                [--idl resources/idl/velk.json]
//
// accounts: get_program_accounts; keys: get_program_account_keys; call: the
// generic call (one JSON document); all: the program client's listing of
// every MinerData, decoded (the data are MinerData then). Prints one JSON
// line with the figures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "core/anchor/velk_program.h"
#include "core/chain/rpc_account_source.h"
#include "core/crypto/base58.h"
#include "core/rpc/rpc_client.h"
#include "core/solana/base64.h"
#include "core/worker/worker_loop.h"

namespace {

// Looks for the line that starts with the field and a colon, such as "VmRSS:   12345 kB"; strtol
// skips the blanks and stops at the unit, giving 12345. Returns -1 when no line matches.
long status_kb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

std::string random_key(std::mt19937_64& rng) {
  velk::Bytes b(32);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return velk::base58_encode(b);
}

// {"jsonrpc":"2.0","result":[{"account":{...},"pubkey":"..."},...],"id":1} of about `bytes`.
std::string synthetic_reply(std::size_t bytes, std::size_t data_bytes, bool miner_data) {
  // The fixed seed makes the reply identical for the same arguments, so figures from different
  // runs are comparable.
  std::mt19937_64 rng(7);
  std::string out = R"({"jsonrpc":"2.0","result":[)";
  const std::string owner = random_key(rng);
  velk::Bytes data(data_bytes);
  std::size_t n = 0;
  // The size is tested before each account, so the text ends up past bytes by at most one account
  // and the closing part.
  while (out.size() < bytes) {
    // Each account gets new random data, so the accounts are not copies of one another.
    for (auto& x : data) x = static_cast<std::uint8_t>(rng());
    if (miner_data) {
      const velk::Discriminator d = velk::account_discriminator("MinerData");
      // Overwrites the first bytes with the account type's discriminator, so the data must be at
      // least that long; main fixes the size for this mode.
      std::copy(d.begin(), d.end(), data.begin());
    }
    if (n++) out += ',';
    out += R"({"account":{"data":[")" + velk::base64_encode(data) +
           R"(","base64"],"executable":false,"lamports":1461600,"owner":")" + owner +
           R"(","rentEpoch":18446744073709551615,"space":)" + std::to_string(data_bytes) + R"(},"pubkey":")" +
           random_key(rng) + R"("})";
  }
  out += R"(],"id":1})";
  return out;
}

// The child: answers one request on `fd` with the reply, then ends.
[[noreturn]] void serve(int listener, std::size_t bytes, std::size_t data_bytes, bool miner_data) {
  // Built before accept because Content-Length needs its size. A client that connects meanwhile
  // waits in the listen backlog.
  const std::string body = synthetic_reply(bytes, data_bytes, miner_data);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  int c = accept(listener, nullptr, nullptr);
  if (c < 0) _exit(1);
  std::string req;
  char buf[4096];
  // Reads up to the blank line that ends the request headers; what remains of the request body is
  // drained after the reply.
  while (req.find("\r\n\r\n") == std::string::npos) {
    ssize_t k = read(c, buf, sizeof buf);
    if (k <= 0) _exit(1);
    req.append(buf, static_cast<std::size_t>(k));
  }
  auto send_all = [&](const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      // write may take only part of a large text, so the rest is sent from the new offset.
      ssize_t k = write(c, s.data() + off, s.size() - off);
      if (k <= 0) return;
      off += static_cast<std::size_t>(k);
    }
  };
  send_all(head);
  send_all(body);
  // Ends the sending side, then reads until the client closes. Closing with unread input could
  // reset the connection and cost the client the end of the reply.
  shutdown(c, SHUT_WR);
  while (read(c, buf, sizeof buf) > 0) {
  }
  // _exit leaves without running the exit handlers or flushing the stdio buffers inherited from
  // the parent.
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = 60, data_bytes = 81;
  std::string mode = "accounts";
  std::string idl = "resources/idl/velk.json";
  long timeout_ms = 120000;
  // Options are read in pairs: an unknown name is skipped with its value, and a last name without
  // a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--mb") mb = std::strtoul(argv[i + 1], nullptr, 10);
    else if (a == "--data-bytes") data_bytes = std::strtoul(argv[i + 1], nullptr, 10);
    else if (a == "--mode") mode = argv[i + 1];
    else if (a == "--timeout-ms") timeout_ms = std::strtol(argv[i + 1], nullptr, 10);
    else if (a == "--idl") idl = argv[i + 1];
  }
  // Overrides --data-bytes, because in this mode the data must decode as MinerData.
  if (mode == "all") data_bytes = 81;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port was left at zero, so the system picks a free one; getsockname writes it back into
  // addr for the client's URL.
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("listen");
    return 1;
  }
  // The socket already listens here, so the client cannot be refused however late the child gets
  // to accept. The loop and the client are created afterwards, so the child has no copy of them.
  const pid_t child = fork();
  // serve does not return, so the child never reaches the code below. The shift turns MiB into
  // bytes: 60 becomes 62,914,560.
  if (child == 0) serve(listener, mb << 20, data_bytes, mode == "all");
  close(listener);

  velk::WorkerLoop loop;
  velk::RpcOptions opt;
  opt.call_timeout = std::chrono::milliseconds(timeout_ms);
  auto shared = std::make_shared<velk::RpcClient>(loop.executor(),
                                                  "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), opt);
  velk::RpcClient& client = *shared;
  std::shared_ptr<velk::AnchorProgram> program;
  // Loaded before the baseline is read, so the program description does not count as a cost of the
  // call.
  if (mode == "all") program = velk::load_program(idl, std::make_shared<velk::RpcAccountSource>(shared)).program;
  const long rss_before = status_kb("VmRSS");
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t accounts = 0;
  std::string failure;
  try {
    if (mode == "all") {
      auto r = loop.submit(program->all("MinerData")).get(std::chrono::minutes(10));
      accounts = r.size();
    } else if (mode == "call") {
      auto r = loop.submit(client.call("getProgramAccounts", nlohmann::json::array())).get(std::chrono::minutes(10));
      accounts = r.size();
    } else if (mode == "keys") {
      auto r = loop.submit(client.get_program_account_keys(velk::Pubkey{}, {})).get(std::chrono::minutes(10));
      accounts = r.size();
    } else {
      auto r = loop.submit(client.get_program_accounts(velk::Pubkey{}, {})).get(std::chrono::minutes(10));
      accounts = r.size();
    }
  } catch (const std::exception& e) {
    // Kept rather than rethrown, so the figures are still printed along with the reason.
    failure = e.what();
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // VmHWM is the peak over the whole life of the process, so it is read after the call and before
  // the output is built.
  const long hwm = status_kb("VmHWM");
  int st = 0;
  waitpid(child, &st, 0);
  // peak_over_reply divides kB by kB: for 60 MiB the divisor is 61,440, so a growth of 122,880 kB
  // gives 2.0.
  nlohmann::json out = {{"mode", mode},
                        {"reply_mb", mb},
                        {"accounts", accounts},
                        {"rss_before_kb", rss_before},
                        {"hwm_kb", hwm},
                        {"peak_over_reply", static_cast<double>(hwm - rss_before) / static_cast<double>(mb << 10)},
                        {"seconds", secs}};
  if (!failure.empty()) out["failure"] = failure;
  std::cout << out.dump() << std::endl;
  // 2 means the call failed but its figures were printed; 1 means the listener could not be set
  // up.
  return failure.empty() ? 0 : 2;
}
