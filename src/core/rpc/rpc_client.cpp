/*
 * Talks JSON-RPC 2.0 to a Solana node over HTTP or HTTPS with Asio coroutines and turns the
 * replies into checked C++ values. A public method builds its params and goes through Impl::call,
 * which retries busy answers; below it fetch translates error codes, exchange picks a pooled or
 * new connection, and roundtrip does one POST and reads the reply. parse_reply then separates
 * results from errors, and the shape helpers refuse a result of the wrong form with
 * RpcTransportError. One deadline, fixed when call starts, bounds the whole chain. Idle
 * connections are shared state between client and io_context, guarded by two mutexes taken pool
 * first, then client.
 */
#include "core/rpc/rpc_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#ifdef _WIN32
// After OpenSSL's headers: wincrypt.h defines macros (X509_NAME, ...) that
// clash with OpenSSL's type names. Asio has already brought in windows.h.
#include <windows.h>
#include <wincrypt.h>
#ifdef _MSC_VER
#pragma comment(lib, "crypt32")
#endif
#endif

#include "core/crypto/base58.h"
#include "core/solana/base64.h"
#include "core/solana/transaction.h"
#include "core/worker/worker_loop.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace velk {

// ------------------------------------------------------------------ errors

namespace {

// Decides whether a string can be shown bare, like a Rust variant name: a letter first, then
// letters, digits or underscores. AccountNotFound passes, while an empty string or one with a
// space fails and is quoted by render_value.
bool is_identifier(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Declared ahead because render_list and render_fields call it and it calls them back, so nested
// errors are rendered by mutual recursion.
std::string render_value(const json& v);

std::string render_list(const json& arr) {
  std::string out;
  for (std::size_t i = 0; i < arr.size(); ++i) {
    if (i) out += ", ";
    out += render_value(arr[i]);
  }
  return out;
}

std::string render_fields(const json& obj) {
  std::string out;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it != obj.begin()) out += ", ";
    out += it.key() + ": " + render_value(it.value());
  }
  return out;
}

// Serde's JSON of a Rust enum back into Rust's Debug notation: a unit
// variant is a bare string, a tuple variant {"Name": [a, b]}, a newtype
// variant {"Name": x}, a struct variant {"Name": {"field": x}}.
std::string render_value(const json& v) {
  // Example: {"InstructionError": [0, {"Custom": 1}]} has one key with an array payload, so the
  // list is rendered inside parentheses; its second element is again a one-key object, with a
  // number as payload. The result is InstructionError(0, Custom(1)).
  switch (v.type()) {
    case json::value_t::null:
      return "None";
    case json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      // A bare word is taken for a unit variant; other text goes through the JSON dump to get
      // quotes and escapes.
      return is_identifier(s) ? s : json(s).dump();
    }
    case json::value_t::array:
      return "[" + render_list(v) + "]";
    case json::value_t::object: {
      // Just an object with exactly one key can be an enum variant; with none or several it is
      // printed as a plain group of fields.
      if (v.size() != 1) return "{ " + render_fields(v) + " }";
      const auto& name = v.begin().key();
      const auto& payload = v.begin().value();
      if (payload.is_array()) return name + "(" + render_list(payload) + ")";
      if (payload.is_object()) return name + " { " + render_fields(payload) + " }";
      // A string held by a newtype variant is text, not a variant name, so it is quoted even when
      // it looks like an identifier.
      if (payload.is_string()) return name + "(" + payload.dump() + ")";
      return name + "(" + render_value(payload) + ")";
    }
    default:
      return v.dump();
  }
}

// Makes server text fit for an error message: it cuts at limit bytes, marks the cut with "...",
// turns control characters other than newline into spaces and trims trailing blanks. Text made up
// of such blanks alone comes back empty, which parse_reply uses to leave the body out.
std::string printable(std::string_view s, std::size_t limit = 300) {
  std::string out;
  for (char c : s.substr(0, limit)) out += (static_cast<unsigned char>(c) < 0x20 && c != '\n') ? ' ' : c;
  if (s.size() > limit) out += "...";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

// A null error means success and gives an empty string, not the "None" that render_value would
// print for it.
std::string render_transaction_error(const json& err) {
  if (err.is_null()) return {};
  return render_value(err);
}

RpcError::RpcError(long long code, std::string message, json data)
    : Error([&] {
        // The base class is initialised before the members, so this lambda still sees message and
        // data intact; they are moved into the members afterwards.
        std::string text = message.empty() ? "RPC error " + std::to_string(code) : message;
        if (data.is_object()) {
          if (auto it = data.find("err"); it != data.end() && !it->is_null())
            text += "\nerr: " + render_transaction_error(*it);
          if (auto it = data.find("logs"); it != data.end() && it->is_array() && !it->empty()) {
            text += "\nlogs:";
            for (const auto& line : *it) text += "\n  " + (line.is_string() ? line.get<std::string>() : line.dump());
          }
        }
        return text;
      }()),
      code_(code),
      message_(std::move(message)),
      data_(std::move(data)) {
  // From here on data_ must be read, since the parameter has been moved from. The error text and
  // log lines are kept separately as well, so that callers such as says_already_processed need not
  // parse the message.
  if (data_.is_object()) {
    if (auto it = data_.find("err"); it != data_.end()) err_text_ = render_transaction_error(*it);
    if (auto it = data_.find("logs"); it != data_.end() && it->is_array())
      for (const auto& line : *it) logs_.push_back(line.is_string() ? line.get<std::string>() : line.dump());
  }
}

// ------------------------------------------------------------------ URL

namespace {

// The pieces of an RPC URL as the connection code needs them. parse_url fills in a non-empty host,
// a port that is never empty and a target that starts with a slash.
struct Endpoint {
  bool tls = false;
  std::string host;         // without brackets
  std::string port;         // digits
  std::string target;       // path and query
  std::string host_header;  // host[:port] as sent
  bool host_is_ip = false;
};

Endpoint parse_url(const std::string& url) {
  auto fail = [&](const std::string& why) { return Error("Invalid RPC URL '" + url + "': " + why); };
  Endpoint e;
  std::string lower;
  for (char c : url.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest(url);
  if (lower.rfind("https://", 0) == 0) {
    e.tls = true;
    rest.remove_prefix(8);
  } else if (lower.rfind("http://", 0) == 0) {
    rest.remove_prefix(7);
  } else {
    throw fail("only http:// and https:// are supported");
  }
  // The authority ends at the first slash, question mark or hash. With none of them, end is npos:
  // substr then takes the whole rest and the tail stays empty.
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // A fragment is meant for the client and is not part of an HTTP request, so it is cut off.
  if (auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (authority.find('@') != std::string_view::npos) throw fail("user information is not supported");
  std::string_view port;
  // An IPv6 address contains colons itself, so it is taken from between its brackets and a port is
  // looked for only after the closing one.
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) throw fail("unterminated IPv6 address");
    e.host = std::string(authority.substr(1, close - 1));
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw fail("bad port");
      port = after.substr(1);
    }
  } else {
    // Without a colon, colon is npos and the whole authority becomes the host.
    auto colon = authority.rfind(':');
    e.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (e.host.empty()) throw fail("no host");
  for (char c : e.host)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '\\') throw fail("bad host");
  if (!port.empty()) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The pointer check refuses trailing characters: "80a" parses as 80 but stops before the end.
    // Writing the number back as text also drops leading zeros, so "0443" compares equal to the
    // default port below.
    if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535) throw fail("bad port");
    e.port = std::to_string(value);
  } else {
    e.port = e.tls ? "443" : "80";
  }
  e.target = tail.empty() ? "/" : std::string(tail);
  if (e.target.front() == '?') e.target.insert(e.target.begin(), '/');
  // The target is copied into the HTTP request line, where a space or control character would
  // break the line apart.
  for (char c : e.target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) throw fail("bad path");
  boost::system::error_code ec;
  // The parse is a test only: success means a literal address, for which open sends no TLS server
  // name.
  asio::ip::make_address(e.host, ec);
  e.host_is_ip = !ec;
  const bool v6 = e.host.find(':') != std::string::npos;
  // The Host header puts the brackets back around an IPv6 address and names the port only when it
  // differs from the scheme's default.
  e.host_header = v6 ? "[" + e.host + "]" : e.host;
  if (e.port != (e.tls ? "443" : "80")) e.host_header += ":" + e.port;
  return e;
}

// ------------------------------------------------------------------ connections

struct Connection {
  // Exactly one of plain and tls is set, by open; lowest() and exchange tell the two kinds apart
  // by whether tls is null.
  std::unique_ptr<beast::tcp_stream> plain;
  std::unique_ptr<ssl::stream<beast::tcp_stream>> tls;
  // Kept with the connection, not the request, because a read may take in more bytes than the
  // current reply needs and the next read must start with them.
  beast::flat_buffer buffer;
  Clock::time_point idle_since{};
  std::string verify_failure;  // why the peer's certificate was refused

  // The TCP stream under either kind. Deadlines are set here, so they also bound the reads and
  // writes that TLS makes through it.
  beast::tcp_stream& lowest() { return tls ? tls->next_layer() : *plain; }
};

// The connections a client keeps idle belong to the io_context: when it is
// torn down they are destroyed with it, before its services go, even if the
// client object outlives the loop.
struct PoolLink {
  // Guards the two fields below. Code that needs a client's own mutex too takes this one first, as
  // shutdown and close do; the reverse order could deadlock.
  std::mutex mutex;
  bool context_alive = true;
  // Plain pointers that own nothing: the RpcClient constructor adds one, and the Impl destructor
  // removes it unless the context has been shut down, which clears the list.
  std::vector<RpcClient::Impl*> clients;
};

// Ties the pool to the life of an execution context. Asio keeps one instance per context and calls
// shutdown when the context is destroyed; the link is shared, so clients can still lock it and
// read context_alive after the service is gone.
class PoolService : public asio::execution_context::service {
 public:
  // Asio finds a service through this static member, so it needs the single definition below the
  // class.
  static asio::execution_context::id id;
  explicit PoolService(asio::execution_context& ctx)
      : asio::execution_context::service(ctx), link_(std::make_shared<PoolLink>()) {}
  std::shared_ptr<PoolLink> link() const { return link_; }

 private:
  void shutdown() override;
  std::shared_ptr<PoolLink> link_;
};
asio::execution_context::id PoolService::id;

}  // namespace

// The client's state, held by shared_ptr so that a call still in progress keeps it alive after the
// RpcClient object has been destroyed.
struct RpcClient::Impl : std::enable_shared_from_this<RpcClient::Impl> {
  asio::any_io_executor ex;
  std::string url;
  Endpoint endpoint;
  RpcOptions opt;
  // Stays null for http URLs. The TLS streams made in open refer to it, which is one reason the
  // calls hold on to Impl.
  std::unique_ptr<ssl::context> ssl_ctx;
  std::shared_ptr<PoolLink> link;

  // Request ids are drawn from next_id under this lock as well, so concurrent calls get different
  // ones.
  std::mutex mutex;  // idle list and closed flag
  std::vector<std::unique_ptr<Connection>> idle;
  bool closed = false;
  std::uint64_t next_id = 1;

  ~Impl();
  // Swaps the list out under the lock and lets the connections be destroyed after it is released,
  // since gone outlives the inner block. Callers hold the pool's mutex, not this client's.
  void drop_idle() {
    std::vector<std::unique_ptr<Connection>> gone;
    {
      std::lock_guard<std::mutex> lock(mutex);
      gone.swap(idle);
    }
  }
  std::unique_ptr<Connection> take_idle();
  void give_back(std::unique_ptr<Connection> c);

  std::string where() const { return endpoint.host_header; }
  asio::awaitable<tcp::resolver::results_type> resolve(Clock::time_point deadline);
  asio::awaitable<std::unique_ptr<Connection>> open(Clock::time_point deadline);
  struct Reply {
    int status = 0;
    std::string reason;
    std::string body;
    // The header's text as received, empty when there was none; retry_delay interprets it.
    std::string retry_after;
    bool keep_alive = false;
    bool resent = false;  // a copy went out on a connection that dropped before the answer
  };
  // Turns the node's error answer to a request that was re-sent into a
  // result, or leaves it an error (nullopt).
  using ResentAnswer = std::function<std::optional<json>(const RpcError&)>;
  template <typename Stream>
  asio::awaitable<Reply> roundtrip(Stream& s, Connection& c, const std::string& body, Clock::time_point deadline);
  asio::awaitable<Reply> exchange(const std::string& body, Clock::time_point deadline);
  asio::awaitable<Reply> fetch(const std::string& body, Clock::time_point deadline, const std::string& what);
  asio::awaitable<json> call(std::string method, json params, ResentAnswer on_resent = nullptr);
};

namespace {

// Runs while the context is being destroyed. Clearing context_alive under the lock makes a later
// close or Impl destructor leave the connections alone, because the services their sockets depend
// on may be gone by then.
void PoolService::shutdown() {
  std::lock_guard<std::mutex> lock(link_->mutex);
  link_->context_alive = false;
  for (auto* c : link_->clients) c->drop_idle();
  link_->clients.clear();
}

}  // namespace

RpcClient::Impl::~Impl() {
  // The link is set late in the RpcClient constructor; if the URL or the TLS set-up throws before
  // that, there is nothing to unregister.
  if (!link) return;
  std::lock_guard<std::mutex> lock(link->mutex);
  if (!link->context_alive) return;  // the context already destroyed our connections
  std::erase(link->clients, this);
  // Emptied while the pool's lock is still held, so the context can't begin its shutdown in the
  // middle of closing these sockets.
  idle.clear();
}

// Hands out the connection returned last, the one least likely to have been closed by the server.
// Those idle for 20 seconds or more are dropped on the way; nullptr tells exchange to open a new
// one.
std::unique_ptr<Connection> RpcClient::Impl::take_idle() {
  std::lock_guard<std::mutex> lock(mutex);
  const auto now = Clock::now();
  while (!idle.empty()) {
    auto c = std::move(idle.back());
    idle.pop_back();
    // Servers drop idle keep-alive connections after some tens of seconds.
    if (now - c->idle_since < std::chrono::seconds(20)) return c;
  }
  return nullptr;
}

// Parks a connection whose reply has been read completely. The finished call's deadline is lifted
// first so that it doesn't stay on an idle stream.
void RpcClient::Impl::give_back(std::unique_ptr<Connection> c) {
  c->lowest().expires_never();
  c->idle_since = Clock::now();
  std::lock_guard<std::mutex> lock(mutex);
  // Checking closed under the mutex close uses keeps a request that finishes after close from
  // refilling the pool. Returning here destroys the connection, as it does when the list is full.
  if (closed || idle.size() >= opt.max_idle_connections) return;
  idle.push_back(std::move(c));
}

asio::awaitable<tcp::resolver::results_type> RpcClient::Impl::resolve(Clock::time_point deadline) {
  // The resolver runs getaddrinfo on a thread of its own and cannot be cut
  // short, so a slow lookup is abandoned instead of waited for.
  struct Lookup {
    explicit Lookup(const asio::any_io_executor& ex) : resolver(ex), timer(ex) {}
    tcp::resolver resolver;
    asio::steady_timer timer;
    boost::system::error_code ec;
    tcp::resolver::results_type results;
    bool done = false;
  };
  // Shared with the completion handler, which may run long after this coroutine has given up on
  // the lookup and must still find somewhere to write.
  auto lookup = std::make_shared<Lookup>(ex);
  // The timer serves as both deadline and wake-up signal: the coroutine waits on the timer alone,
  // and the resolver's handler cancels it when the answer is in.
  lookup->timer.expires_at(deadline);
  lookup->resolver.async_resolve(endpoint.host, endpoint.port,
                                 [lookup](const boost::system::error_code& ec, tcp::resolver::results_type r) {
                                   lookup->ec = ec;
                                   lookup->results = std::move(r);
                                   lookup->done = true;
                                   lookup->timer.cancel();
                                 });
  boost::system::error_code wait_ec;
  // The handler's cancel ends this wait with operation_aborted, which is the normal case here, so
  // the code is stored instead of thrown.
  co_await lookup->timer.async_wait(asio::redirect_error(asio::use_awaitable, wait_ec));
  // The done flag tells the outcomes apart. Set, the lookup finished, well or badly; unset with an
  // aborted wait, the calling coroutine was cancelled; otherwise the deadline passed, reported
  // with the same timeout code as a slow connection so that fetch treats both alike.
  if (!lookup->done) {
    lookup->resolver.cancel();
    if (wait_ec == asio::error::operation_aborted) throw boost::system::system_error(asio::error::operation_aborted);
    throw boost::system::system_error(beast::error::timeout);
  }
  if (lookup->ec) throw boost::system::system_error(lookup->ec);
  co_return lookup->results;
}

// Resolves, connects and, for https, does the TLS handshake, with the caller's deadline applying
// to each step. Nothing is pooled here; the caller owns the result.
asio::awaitable<std::unique_ptr<Connection>> RpcClient::Impl::open(Clock::time_point deadline) {
  auto results = co_await resolve(deadline);
  auto c = std::make_unique<Connection>();
  if (endpoint.tls) {
    c->tls = std::make_unique<ssl::stream<beast::tcp_stream>>(ex, *ssl_ctx);
    // Server name indication takes host names, not addresses, so it is skipped for an IP literal.
    // Servers with several certificates use it to choose one.
    if (!endpoint.host_is_ip && !SSL_set_tlsext_host_name(c->tls->native_handle(), endpoint.host.c_str()))
      throw RpcTransportError("TLS set-up for " + where() + " failed: cannot set the server name");
    c->tls->set_verify_mode(ssl::verify_peer);
    // The callback holds a plain pointer to the Connection. That works because the Connection owns
    // the stream that owns the callback, and moving the unique_ptr doesn't move the object.
    c->tls->set_verify_callback([check = ssl::host_name_verification(endpoint.host), conn = c.get(),
                                 host = endpoint.host](bool preverified, ssl::verify_context& ctx) {
      X509_STORE_CTX* store = ctx.native_handle();
      if (!preverified) {
        // The first reason is kept, as a later call for the same chain could otherwise replace it.
        if (conn->verify_failure.empty())
          conn->verify_failure = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
        return false;
      }
      const bool ok = check(preverified, ctx);
      if (!ok && conn->verify_failure.empty()) conn->verify_failure = "certificate does not match host name " + host;
      return ok;
    });
  } else {
    c->plain = std::make_unique<beast::tcp_stream>(ex);
  }
  auto& low = c->lowest();
  // Stays in force through the handshake below, which runs over this same stream.
  low.expires_at(deadline);
  // Tries the resolved addresses in turn until one accepts.
  co_await low.async_connect(results, asio::use_awaitable);
  boost::system::error_code ignored;
  // Sends small requests at once instead of letting the kernel hold them back to merge them.
  // Failing to set it costs some latency at most, so the error is ignored.
  low.socket().set_option(tcp::no_delay(true), ignored);
  if (c->tls) {
    try {
      co_await c->tls->async_handshake(ssl::stream_base::client, asio::use_awaitable);
    } catch (const boost::system::system_error& e) {
      // Cancellation and timeout pass through unchanged because fetch recognises them by their
      // codes.
      if (e.code() == asio::error::operation_aborted || e.code() == beast::error::timeout) throw;
      std::string why = e.code().message();
      // OpenSSL's own message just says that verification failed; the reason recorded by the
      // callback tells an expired certificate from a wrong host name.
      if (!c->verify_failure.empty()) why += ": " + c->verify_failure;
      throw RpcTransportError("TLS handshake with " + where() + " failed: " + why);
    }
  }
  co_return c;
}

// One POST and its reply on an open connection. A template, so that the plain and the TLS stream
// share the code; s is the stream inside c, whose buffer and deadline are used as well. Failures
// come out as system_error for exchange to judge.
template <typename Stream>
asio::awaitable<RpcClient::Impl::Reply> RpcClient::Impl::roundtrip(Stream& s, Connection& c, const std::string& body,
                                                                   Clock::time_point deadline) {
  http::request<http::string_body> req{http::verb::post, endpoint.target, 11};
  req.set(http::field::host, endpoint.host_header);
  req.set(http::field::user_agent, "velk-miner");
  req.set(http::field::content_type, "application/json");
  req.set(http::field::accept, "application/json");
  req.keep_alive(true);
  req.body() = body;
  // Sets Content-Length from the body, so it has to follow the assignment of the body.
  req.prepare_payload();
  // Needed on each request: a pooled connection comes back from give_back without a deadline.
  c.lowest().expires_at(deadline);
  co_await http::async_write(s, req, asio::use_awaitable);
  http::response_parser<http::string_body> parser;
  // A longer reply stops the read with body_limit instead of filling memory; fetch turns that code
  // into a message that names the limit.
  parser.body_limit(opt.max_reply_bytes);
  parser.header_limit(64 * 1024);
  co_await http::async_read(s, c.buffer, parser, asio::use_awaitable);
  auto& res = parser.get();
  Reply r;
  r.status = static_cast<int>(res.result_int());
  r.reason = std::string(res.reason());
  r.retry_after = std::string(res[http::field::retry_after]);
  r.keep_alive = res.keep_alive();
  // The body is moved out of the parser to avoid copying a large reply, after the other fields
  // have been read from it.
  r.body = std::move(res.body());
  co_return r;
}

namespace {

// Codes that mean the peer has gone away, as happens when a pooled connection was closed between
// two calls. A timeout is not among them, since the server may still be working on the request.
bool stale_connection(const boost::system::error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe || ec == ssl::error::stream_truncated;
}

}  // namespace

// (GCC 12 miscompiles `c ? co_await a : co_await b`, hence the two branches.)
asio::awaitable<RpcClient::Impl::Reply> RpcClient::Impl::exchange(const std::string& body, Clock::time_point deadline) {
  // Runs at most twice: repeating requires round 0 and a reused connection. A failure on a newly
  // opened connection is reported at once.
  for (int round = 0;; ++round) {
    std::unique_ptr<Connection> c = take_idle();
    const bool reused = c != nullptr;
    if (!reused) {
      std::unique_ptr<Connection> fresh = co_await open(deadline);
      c = std::move(fresh);
    }
    // The error is stored so that the decision can be made after the handler, with the original
    // exception still at hand to be rethrown.
    std::exception_ptr failure;
    boost::system::error_code code;
    try {
      if (c->tls) {
        Reply r = co_await roundtrip(*c->tls, *c, body, deadline);
        // In the second round an earlier copy may already have reached the server, so the reply is
        // marked for call.
        r.resent = round > 0;
        // Without keep-alive the server is going to close the connection; c then goes out of scope
        // and closes it on this side as well.
        if (r.keep_alive) give_back(std::move(c));
        co_return r;
      }
      Reply r = co_await roundtrip(*c->plain, *c, body, deadline);
      r.resent = round > 0;
      if (r.keep_alive) give_back(std::move(c));
      co_return r;
    } catch (const boost::system::system_error& e) {
      code = e.code();
      failure = std::current_exception();
    }
    // An idle connection the server has closed in the meantime: once more
    // on a fresh one (a send repeated this way is the same transaction).
    if (reused && round == 0 && stale_connection(code) && Clock::now() < deadline) continue;
    std::rethrow_exception(failure);
  }
}

namespace {

// Deeply nested JSON would exhaust the stack in the recursive parts of the
// JSON library (copies, dumps); no Solana reply nests more than a few levels.
void check_nesting(std::string_view body, std::size_t max_depth) {
  // A single pass over the text, made before any parsing. Brackets inside strings don't count, so
  // the scan follows quotes and backslashes: in "a\"[" the escaped quote doesn't end the string
  // and the bracket is skipped.
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char ch : body) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (ch == '\\') escaped = true;
      else if (ch == '"') in_string = false;
    } else if (ch == '"') {
      in_string = true;
    } else if (ch == '[' || ch == '{') {
      // Depth equal to the limit is accepted: with a limit of 64, the 65th open bracket throws.
      // Unbalanced brackets are left for the parser to report.
      if (++depth > max_depth) throw RpcTransportError("JSON-RPC reply nested too deeply");
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    }
  }
}

// Prefers the server's Retry-After when it is a whole number of seconds under one day: "5" gives 5
// s. An empty header, the date form, trailing characters or a larger number give the backoff
// instead.
std::chrono::milliseconds retry_delay(const std::string& retry_after, std::chrono::milliseconds backoff) {
  unsigned seconds = 0;
  auto [p, ec] = std::from_chars(retry_after.data(), retry_after.data() + retry_after.size(), seconds);
  if (!retry_after.empty() && ec == std::errc() && p == retry_after.data() + retry_after.size() && seconds < 86400)
    return std::chrono::seconds(seconds);
  return backoff;
}

}  // namespace

// Turns the error codes from exchange into the client's exception types, with what as the start of
// the message. Exceptions other than system_error, such as the handshake failure from open, pass
// through as they are.
asio::awaitable<RpcClient::Impl::Reply> RpcClient::Impl::fetch(const std::string& body, Clock::time_point deadline,
                                                                const std::string& what) {
  std::exception_ptr failure;
  boost::system::error_code code;
  // The handler records the error and the mapping follows outside it, where the exception can
  // still be rethrown unchanged.
  try {
    Reply r = co_await exchange(body, deadline);
    co_return r;
  } catch (const boost::system::system_error& e) {
    code = e.code();
    failure = std::current_exception();
  }
  // A cancelled coroutine must end with the original code, so this is tested before anything is
  // wrapped.
  if (code == asio::error::operation_aborted) std::rethrow_exception(failure);  // cancelled
  if (code == beast::error::timeout) throw TimeoutError(what + " timed out after " + format_duration(opt.call_timeout));
  if (code == http::error::body_limit)
    throw RpcTransportError(what + " failed: reply larger than " + std::to_string(opt.max_reply_bytes) + " bytes");
  throw RpcTransportError(what + " failed: " + code.message());
}

namespace {

// Returns the result member or throws: RpcHttpError for a status other than 200, RpcError for an
// error sent by the node, RpcTransportError for a reply that isn't proper JSON-RPC. The status
// comes first because the body of a failed HTTP request need not be JSON.
json parse_reply(const std::string& what, const std::string& method, std::uint64_t id, int status,
                 const std::string& reason, const std::string& body) {
  if (status != 200) {
    std::string text = what + " failed: HTTP " + std::to_string(status);
    if (!reason.empty()) text += " " + reason;
    if (auto b = printable(body); !b.empty()) text += ": " + b;
    throw RpcHttpError(status, body, text);
  }
  check_nesting(body, 64);
  json reply;
  try {
    reply = json::parse(body);
  } catch (const json::exception& e) {
    throw RpcTransportError("Malformed JSON-RPC reply to " + method + ": " + e.what());
  }
  if (!reply.is_object()) throw RpcTransportError("Malformed JSON-RPC reply to " + method + ": not an object");
  // A missing or null id is let through, since JSON-RPC servers answer with null when they
  // couldn't read the request's id. Any other id must be the same unsigned number; the string "7"
  // doesn't match 7.
  if (auto it = reply.find("id");
      it != reply.end() && !it->is_null() && !(it->is_number_unsigned() && it->get<std::uint64_t>() == id))
    throw RpcTransportError("Malformed JSON-RPC reply to " + method + ": id " + printable(it->dump(), 40) +
                            " does not match " + std::to_string(id));
  // Some servers send "error": null along with a result, which counts as no error.
  if (auto it = reply.find("error"); it != reply.end() && !it->is_null()) {
    const json& err = *it;
    if (!err.is_object()) throw RpcError(0, printable(err.dump()), json());
    long long code = 0;
    if (auto c = err.find("code"); c != err.end() && c->is_number_integer()) code = c->get<long long>();
    std::string message;
    if (auto m = err.find("message"); m != err.end())
      message = m->is_string() ? m->get<std::string>() : printable(m->dump());
    json data;
    if (auto d = err.find("data"); d != err.end()) data = *d;
    throw RpcError(code, std::move(message), std::move(data));
  }
  // A result that is present but null is valid and is returned as null; get_transaction relies on
  // this to report an unknown transaction.
  auto it = reply.find("result");
  if (it == reply.end()) throw RpcTransportError("Malformed JSON-RPC reply to " + method + ": no result");
  return std::move(*it);
}

}  // namespace

// Sends one request and repeats it while the server is busy. The optional on_resent is consulted
// just when the node answers with an RpcError and an earlier copy of the request may have arrived.
asio::awaitable<json> RpcClient::Impl::call(std::string method, json params, ResentAnswer on_resent) {
  // Holds Impl in the coroutine frame, so destroying the RpcClient during a wait leaves the
  // members used below valid.
  auto self = shared_from_this();
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) throw RpcTransportError("RPC client closed");
    id = next_id++;
  }
  // The ordered variant writes the keys as listed here; the default json type would sort them.
  nlohmann::ordered_json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  // Null stands for a method without parameters, such as getHealth, and the member is then left
  // out.
  if (!params.is_null()) request["params"] = params;
  // Serialised once, so a repeated request carries the same bytes and the same id.
  const std::string body = request.dump();
  // Fixed once for every attempt and the pauses between them, so retries can't stretch a call
  // beyond call_timeout.
  const auto deadline = Clock::now() + opt.call_timeout;
  const std::string what = "RPC " + method + " to " + where();

  bool resent = false;
  for (int attempt = 0;; ++attempt) {
    Reply r = co_await fetch(body, deadline, what);
    // Stays true once set: if the copy was re-sent and answered with 429, the answer to the next
    // attempt may still refer to that first copy.
    resent = resent || r.resent;
    if ((r.status == 429 || r.status == 503) && attempt < opt.max_retries) {
      // The backoff doubles each time: with a base of 200 ms, attempts 0, 1 and 2 wait 200, 400
      // and 800 ms unless the server names its own delay.
      auto delay = retry_delay(r.retry_after, opt.retry_base_delay * (1 << attempt));
      // If the pause would reach the deadline, no time is left for another attempt; the busy
      // answer then goes on to parse_reply, which reports its HTTP status.
      if (Clock::now() + delay < deadline) {
        co_await sleep_for(delay);
        continue;
      }
    }
    if (!resent || !on_resent) {
      json result = parse_reply(what, method, id, r.status, r.reason, r.body);
      co_return result;
    }
    std::optional<json> answer;
    try {
      answer = parse_reply(what, method, id, r.status, r.reason, r.body);
    } catch (const RpcError& e) {
      answer = on_resent(e);
      // With no substitute the node's own error continues to the caller unchanged.
      if (!answer) throw;
    }
    co_return std::move(*answer);
  }
}

// ------------------------------------------------------------------ shapes

namespace {

// Common exit for replies of the wrong form. Being noreturn, it lets helpers such as as_u64 end
// with it without returning a value.
[[noreturn]] void bad_shape(const std::string& method, const std::string& why) {
  throw RpcTransportError("Unexpected " + method + " reply: " + why);
}

// Looks up a required key and throws if it is missing; a key holding null counts as present. The
// reference points into obj, so obj must outlive it.
const json& member(const json& obj, const char* key, const std::string& method) {
  if (!obj.is_object()) bad_shape(method, std::string("expected an object holding '") + key + "'");
  auto it = obj.find(key);
  if (it == obj.end()) bad_shape(method, std::string("'") + key + "' is missing");
  return *it;
}

// Accepts integers from zero up, whether the JSON library stores them as unsigned or signed.
// Negative numbers, fractions and strings are refused, and so is 5.0, as it is held as floating
// point.
std::uint64_t as_u64(const json& v, const char* what, const std::string& method) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<long long>() >= 0) return static_cast<std::uint64_t>(v.get<long long>());
  bad_shape(method, std::string("'") + what + "' is not an unsigned integer");
}

const std::string& as_string(const json& v, const char* what, const std::string& method) {
  if (!v.is_string()) bad_shape(method, std::string("'") + what + "' is not a string");
  return v.get_ref<const std::string&>();
}

// {"context": ..., "value": X} -> X
const json& value_of(const json& result, const std::string& method) { return member(result, "value", method); }

Pubkey as_pubkey(const json& v, const char* what, const std::string& method) {
  try {
    return Pubkey::from_base58(as_string(v, what, method));
  } catch (const RpcTransportError&) {
    // as_string has already said what is wrong, so its exception isn't wrapped a second time.
    throw;
  } catch (const std::exception& e) {
    bad_shape(method, std::string("'") + what + "': " + e.what());
  }
}

// Checks that the text decodes to the 64 bytes of an Ed25519 signature; the decoded bytes
// themselves are not needed.
void check_signature_text(const std::string& sig, const std::string& method) {
  Bytes raw;
  try {
    raw = base58_decode(sig);
  } catch (const std::exception& e) {
    bad_shape(method, std::string("signature: ") + e.what());
  }
  if (raw.size() != 64) bad_shape(method, "signature is not 64 bytes");
}

AccountInfo parse_account(const json& v, const std::string& method) {
  AccountInfo a;
  a.lamports = as_u64(member(v, "lamports", method), "lamports", method);
  a.owner = as_pubkey(member(v, "owner", method), "owner", method);
  const json& exec = member(v, "executable", method);
  if (!exec.is_boolean()) bad_shape(method, "'executable' is not a boolean");
  a.executable = exec.get<bool>();
  // Some servers write u64::MAX as a floating-point number.
  const json& rent = member(v, "rentEpoch", method);
  if (rent.is_number_float() && rent.get<double>() >= 0) {
    const double d = rent.get<double>();
    // The literal rounds to 2^64 as a double, one more than the type can hold, and converting that
    // value would be undefined behaviour. So 1.8446744073709552e19 becomes the maximum; smaller
    // doubles fit and are converted.
    a.rent_epoch = d >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                : static_cast<std::uint64_t>(d);
  } else {
    a.rent_epoch = as_u64(rent, "rentEpoch", method);
  }
  const json& data = member(v, "data", method);
  // The pair must name base64, the encoding the account requests ask for; any other layout would
  // be decoded wrongly.
  if (!data.is_array() || data.size() != 2 || !data[0].is_string() || data[1] != "base64")
    bad_shape(method, "'data' is not [\"...\", \"base64\"]");
  try {
    a.data = base64_decode(data[0].get_ref<const std::string&>());
  } catch (const std::exception& e) {
    bad_shape(method, std::string("'data': ") + e.what());
  }
  return a;
}

// Null means that the node has no status for the signature and gives nullopt, which
// confirm_transaction tells apart from a status that holds an error.
std::optional<SignatureStatus> parse_status(const json& v, const std::string& method) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_object()) bad_shape(method, "status is not an object");
  SignatureStatus s;
  if (auto it = v.find("slot"); it != v.end() && !it->is_null()) s.slot = as_u64(*it, "slot", method);
  if (auto it = v.find("confirmations"); it != v.end() && !it->is_null())
    s.confirmations = as_u64(*it, "confirmations", method);
  // Must be present, but may be null: that is how a transaction without an error is reported.
  s.err = member(v, "err", method);
  if (auto it = v.find("confirmationStatus"); it != v.end() && !it->is_null())
    s.confirmation_status = as_string(*it, "confirmationStatus", method);
  return s;
}

// Tells whether a status is at least as far along as the wanted commitment. Example: level
// "confirmed" satisfies "processed" and "confirmed" but not "finalized". A commitment string other
// than "processed" and "finalized" is treated like "confirmed".
bool reaches(const SignatureStatus& s, const std::string& commitment) {
  const std::string& level = s.confirmation_status;
  // Fallback for nodes that send no confirmationStatus: a null confirmation count then stands for
  // a rooted, hence finalized, transaction. With a count such as 5 and no level, nothing beyond
  // "processed" is met.
  const bool rooted = level.empty() && !s.confirmations.has_value();
  if (commitment == "processed") return true;
  if (commitment == "finalized") return level == "finalized" || rooted;
  return level == "confirmed" || level == "finalized" || rooted;
}

}  // namespace

// ------------------------------------------------------------------ client

RpcClient::RpcClient(asio::any_io_executor executor, std::string url, RpcOptions options)
    : impl_(std::make_shared<Impl>()) {
  impl_->ex = std::move(executor);
  // Parsed before url is moved from on the next statement.
  impl_->endpoint = parse_url(url);
  impl_->url = std::move(url);
  impl_->opt = std::move(options);
  if (impl_->endpoint.tls) {
    auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
    try {
      ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
      ctx->set_default_verify_paths();
#ifdef _WIN32
      // OpenSSL's default paths hold nothing on Windows: trust the system ROOT store.
      if (HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT")) {
        // The store belongs to the SSL context, so it is filled but not freed here.
        X509_STORE* x509_store = SSL_CTX_get_cert_store(ctx->native_handle());
        PCCERT_CONTEXT cert = nullptr;
        // Each call frees the certificate passed in and returns the next one, so the loop needs no
        // clean-up of its own and ends with null.
        while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
          // d2i_X509 advances the pointer it is given, hence the copy. A certificate it can't
          // decode is skipped.
          const unsigned char* p = cert->pbCertEncoded;
          if (X509* x = d2i_X509(nullptr, &p, static_cast<long>(cert->cbCertEncoded))) {
            // The store takes its own reference, so the one held here is released right after.
            X509_STORE_add_cert(x509_store, x);
            X509_free(x);
          }
        }
        CertCloseStore(store, 0);
      }
#endif
      // Adds to the default authorities and doesn't replace them, which suits a node with a
      // private certificate authority.
      if (!impl_->opt.extra_ca_file.empty()) ctx->load_verify_file(impl_->opt.extra_ca_file);
    } catch (const boost::system::system_error& e) {
      throw Error("TLS set-up failed: " + e.code().message());
    }
    ctx->set_verify_mode(ssl::verify_peer);
    impl_->ssl_ctx = std::move(ctx);
  }
  // Creates the service on first use for this context and finds the same one afterwards, so
  // clients on one io_context share one link.
  auto& service = asio::use_service<PoolService>(asio::query(impl_->ex, asio::execution::context));
  impl_->link = service.link();
  std::lock_guard<std::mutex> lock(impl_->link->mutex);
  impl_->link->clients.push_back(impl_.get());
}

// Calls still running hold Impl themselves; closing here drops the idle connections without
// waiting for those calls.
RpcClient::~RpcClient() { close(); }

const std::string& RpcClient::url() const noexcept { return impl_->url; }
const RpcOptions& RpcClient::options() const noexcept { return impl_->opt; }

void RpcClient::close() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Set before the list is emptied: a connection returned in between is then refused by
    // give_back. New calls fail from here on, while running ones may finish. The client's mutex is
    // released before the pool's is taken, to keep the lock order.
    impl_->closed = true;
  }
  // Under the pool's lock: the io_context may be tearing the connections down.
  std::lock_guard<std::mutex> lock(impl_->link->mutex);
  if (impl_->link->context_alive) impl_->drop_idle();
}

bool RpcClient::closed() const noexcept {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->closed;
}

asio::awaitable<json> RpcClient::call(std::string method, json params) {
  // A copy in this coroutine's frame, so the state survives even if the RpcClient is destroyed
  // during the wait.
  auto impl = impl_;
  json result = co_await impl->call(std::move(method), std::move(params));
  co_return result;
}

// False means a reply other than "ok". A node that answers with an error, or can't be reached,
// makes this throw instead.
asio::awaitable<bool> RpcClient::get_health() {
  json r = co_await call("getHealth", json());
  co_return r.is_string() && r.get<std::string>() == "ok";
}

asio::awaitable<std::uint64_t> RpcClient::get_balance(Pubkey address) {
  const std::string m = "getBalance";
  json params = json::array({address.to_base58(), {{"commitment", impl_->opt.commitment}}});
  json r = co_await call(m, std::move(params));
  co_return as_u64(value_of(r, m), "value", m);
}

asio::awaitable<std::optional<AccountInfo>> RpcClient::get_account_info(Pubkey address) {
  const std::string m = "getAccountInfo";
  json params = json::array({address.to_base58(), {{"encoding", "base64"}, {"commitment", impl_->opt.commitment}}});
  json r = co_await call(m, std::move(params));
  const json& v = value_of(r, m);
  // A null value means that no account exists at the address, which isn't an error.
  if (v.is_null()) co_return std::nullopt;
  co_return parse_account(v, m);
}

asio::awaitable<LatestBlockhash> RpcClient::get_latest_blockhash() {
  const std::string m = "getLatestBlockhash";
  // Gives a list holding one object, [{"commitment": "..."}]; json::array makes the outer level a
  // list whatever the inner braces look like.
  json params = json::array({{{"commitment", impl_->opt.commitment}}});
  json r = co_await call(m, std::move(params));
  const json& v = value_of(r, m);
  LatestBlockhash b;
  b.blockhash = as_string(member(v, "blockhash", m), "blockhash", m);
  Bytes raw;
  try {
    raw = base58_decode(b.blockhash);
  } catch (const std::exception& e) {
    bad_shape(m, std::string("blockhash: ") + e.what());
  }
  // Checked before the copy, which writes as many bytes as were decoded into the fixed-size field.
  if (raw.size() != 32) bad_shape(m, "blockhash is not 32 bytes");
  std::copy(raw.begin(), raw.end(), b.bytes.begin());
  b.last_valid_block_height = as_u64(member(v, "lastValidBlockHeight", m), "lastValidBlockHeight", m);
  co_return b;
}

namespace {

// The transaction id: the first signature of a serialized transaction; ""
// when the bytes hold none.
std::string first_signature(ByteView tx) {
  try {
    std::size_t pos = 0;
    // A serialized transaction starts with a compact count of signatures, and reading it moves pos
    // past it. With a count of 1, which takes one byte, the signature is bytes 1 to 64. No
    // signatures or too few bytes give an empty string.
    if (read_compact_u16(tx, pos) == 0 || tx.size() < pos + 64) return {};
    return base58_encode(tx.subspan(pos, 64));
  } catch (const Error&) {
    return {};
  }
}

}  // namespace

// Looks at the structured error first, then at the message text, for nodes that report the case in
// words alone.
bool says_already_processed(const RpcError& e) {
  return e.err_text() == "AlreadyProcessed" ||
         e.node_message().find("already been processed") != std::string::npos;
}

asio::awaitable<std::string> RpcClient::send_transaction(Bytes signed_transaction) {
  const std::string m = "sendTransaction";
  json params = json::array({base64_encode(signed_transaction),
                                         {{"encoding", "base64"},
                                          {"skipPreflight", false},
                                          {"preflightCommitment", impl_->opt.commitment}}});
  // A copy sent on a kept-alive connection that dropped before its answer may
  // have landed; the node then refuses the re-sent one as already processed,
  // which is that transaction's success, not a failure.
  Impl::ResentAnswer landed = [sig = first_signature(signed_transaction)](const RpcError& e) -> std::optional<json> {
    // Without a known signature there is nothing to return, and any other refusal is a real
    // failure; both leave the error as it is.
    if (sig.empty() || !says_already_processed(e)) return std::nullopt;
    return json(sig);
  };
  // Goes to Impl::call directly because the public call takes no handler for re-sent requests.
  auto impl = impl_;
  json r = co_await impl->call(m, std::move(params), std::move(landed));
  std::string sig = as_string(r, "result", m);
  check_signature_text(sig, m);
  co_return sig;
}

asio::awaitable<std::vector<std::optional<SignatureStatus>>> RpcClient::get_signature_statuses(
    std::vector<std::string> signatures) {
  const std::string m = "getSignatureStatuses";
  // Restricts the node to its cache of recent statuses, so an old transaction may come back as
  // null. The signatures are copied, not moved, as their number is compared with the reply below.
  json params = json::array({signatures, {{"searchTransactionHistory", false}}});
  json r = co_await call(m, std::move(params));
  const json& v = value_of(r, m);
  // Entries are matched to signatures by position alone, so a reply of another length can't be
  // used.
  if (!v.is_array() || v.size() != signatures.size()) bad_shape(m, "'value' does not hold one entry per signature");
  std::vector<std::optional<SignatureStatus>> out;
  for (const auto& s : v) out.push_back(parse_status(s, m));
  co_return out;
}

asio::awaitable<std::optional<SignatureStatus>> RpcClient::get_signature_status(std::string signature) {
  std::vector<std::string> one;
  one.push_back(std::move(signature));
  auto all = co_await get_signature_statuses(std::move(one));
  // front() exists because the call above throws unless it got one entry for the one signature.
  co_return std::move(all.front());
}

asio::awaitable<std::uint64_t> RpcClient::get_block_height() {
  const std::string m = "getBlockHeight";
  json params = json::array({{{"commitment", impl_->opt.commitment}}});
  json r = co_await call(m, std::move(params));
  // This method's result is the bare number, without the context and value wrapper that getBalance
  // has.
  co_return as_u64(r, "result", m);
}

asio::awaitable<std::optional<TransactionInfo>> RpcClient::get_transaction(std::string signature) {
  const std::string m = "getTransaction";
  json params = json::array({signature,
                                         {{"encoding", "json"},
                                          {"commitment", impl_->opt.commitment},
                                          {"maxSupportedTransactionVersion", 0}}});
  json r = co_await call(m, std::move(params));
  if (r.is_null()) co_return std::nullopt;
  if (!r.is_object()) bad_shape(m, "result is not an object");
  TransactionInfo t;
  t.slot = as_u64(member(r, "slot", m), "slot", m);
  // The metadata may be null; err and logs then keep their defaults and the caller can still look
  // at raw.
  if (auto meta = r.find("meta"); meta != r.end() && meta->is_object()) {
    if (auto e = meta->find("err"); e != meta->end()) t.err = *e;
    if (auto logs = meta->find("logMessages"); logs != meta->end() && logs->is_array())
      for (const auto& line : *logs)
        if (line.is_string()) t.logs.push_back(line.get<std::string>());
  }
  // Moved last, since the fields above are read from r.
  t.raw = std::move(r);
  co_return t;
}

asio::awaitable<std::optional<TokenAmount>> RpcClient::get_token_account_balance(Pubkey token_account) {
  const std::string m = "getTokenAccountBalance";
  json params = json::array({token_account.to_base58(), {{"commitment", impl_->opt.commitment}}});
  json r = co_await call(m, std::move(params));
  const json& v = value_of(r, m);
  if (v.is_null()) co_return std::nullopt;
  TokenAmount t;
  t.amount = as_string(member(v, "amount", m), "amount", m);
  const auto decimals = as_u64(member(v, "decimals", m), "decimals", m);
  // Refused here because the cast to 8 bits would silently turn 256 into 0.
  if (decimals > 255) bad_shape(m, "'decimals' out of range");
  t.decimals = static_cast<std::uint8_t>(decimals);
  // Optional and possibly null; the exact figure is the amount string, as a double can't hold
  // every 64-bit integer.
  if (auto ui = v.find("uiAmount"); ui != v.end() && !ui->is_null()) {
    if (!ui->is_number()) bad_shape(m, "'uiAmount' is not a number");
    t.ui_amount = ui->get<double>();
  }
  if (auto s = v.find("uiAmountString"); s != v.end() && s->is_string()) t.ui_amount_string = s->get<std::string>();
  co_return t;
}

asio::awaitable<std::vector<ProgramAccount>> RpcClient::get_program_accounts(Pubkey program,
                                                                             std::vector<MemcmpFilter> filters) {
  const std::string m = "getProgramAccounts";
  json config = {{"encoding", "base64"}, {"commitment", impl_->opt.commitment}};
  // Without filters the key is left out of the request altogether. Each filter asks for accounts
  // whose data holds the given bytes at the given offset, sent in base58.
  if (!filters.empty()) {
    json f = json::array();
    for (const auto& flt : filters)
      f.push_back({{"memcmp", {{"offset", flt.offset}, {"bytes", base58_encode(flt.bytes)}}}});
    config["filters"] = std::move(f);
  }
  json params = json::array({program.to_base58(), std::move(config)});
  json r = co_await call(m, std::move(params));
  // Plain array, or {"context", "value"} from nodes asked withContext.
  const json& list = r.is_object() ? value_of(r, m) : r;
  if (!list.is_array()) bad_shape(m, "result is not an array");
  std::vector<ProgramAccount> out;
  out.reserve(list.size());
  for (const auto& entry : list) {
    ProgramAccount pa;
    pa.pubkey = as_pubkey(member(entry, "pubkey", m), "pubkey", m);
    pa.account = parse_account(member(entry, "account", m), m);
    out.push_back(std::move(pa));
  }
  co_return out;
}

// Polls until the transaction reaches the client's commitment, fails, expires or uses up limit. A
// last_valid_block_height of 0 switches the expiry check off.
asio::awaitable<SignatureStatus> RpcClient::confirm_transaction(std::string signature, std::chrono::milliseconds limit,
                                                                std::uint64_t last_valid_block_height) {
  // Kept in a named variable on purpose: a coroutine lambda reads its captures from the lambda
  // object, which therefore has to exist until the co_await at the end returns.
  auto poll = [this, signature, last_valid_block_height]() -> asio::awaitable<SignatureStatus> {
    for (;;) {
      try {
        auto status = co_await get_signature_status(signature);
        if (status) {
          // A failed transaction won't succeed later, so this error leaves the loop; the handlers
          // below don't cover a plain Error.
          if (!status->succeeded()) throw Error("Transaction " + signature + " failed: " + status->err_text());
          if (reaches(*status, impl_->opt.commitment)) co_return *status;
        } else if (last_valid_block_height != 0) {
          const auto height = co_await get_block_height();
          // The last valid height itself still counts: with 1000, height 1000 keeps polling and
          // 1001 gives up. The height is asked for only when the node has no status, since a
          // transaction already seen has landed.
          if (height > last_valid_block_height)
            throw Error("Transaction " + signature + " expired: block height " + std::to_string(height) +
                        " passed " + std::to_string(last_valid_block_height));
        }
      } catch (const RpcTransportError&) {
        // A passing network fault: the time limit decides.
      } catch (const TimeoutError&) {
      }
      // Outside the try block, so the pause also follows a swallowed network fault and the loop
      // doesn't hammer a node that is down.
      co_await sleep_for(impl_->opt.confirm_poll);
    }
  };
  SignatureStatus status = co_await with_timeout(poll(), limit, "Confirmation of " + signature);
  co_return status;
}

}  // namespace velk
