#include "core/rpc/rpc_transport.h"

#include <charconv>
#include <mutex>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/async/sleep.h"
#include "core/async/timeout.h"
#include "core/rpc/rpc_errors.h"
#include "core/rpc/rpc_tls.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace velk::rpc {

namespace {

struct Connection {
  std::unique_ptr<beast::tcp_stream> plain;
  std::unique_ptr<TlsStream> tls;
  beast::flat_buffer buffer;
  Clock::time_point idle_since{};
  std::string verify_failure;  // why the peer's certificate was refused

  beast::tcp_stream& lowest() { return tls ? tls->next_layer() : *plain; }
};

struct Exchange {
  int status = 0;
  std::string reason;
  std::string body;
  std::string retry_after;
  bool keep_alive = false;
  bool resent = false;
};

// The link between an io_context and the transports whose idle connections
// live on it.
struct PoolLink {
  std::mutex mutex;
  bool context_alive = true;
  std::vector<Transport::State*> transports;
};

class PoolService : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;
  explicit PoolService(asio::execution_context& ctx)
      : asio::execution_context::service(ctx), link_(std::make_shared<PoolLink>()) {}
  std::shared_ptr<PoolLink> link() const { return link_; }

 private:
  void shutdown() override;
  std::shared_ptr<PoolLink> link_;
};
asio::execution_context::id PoolService::id;

bool stale_connection(const boost::system::error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe || ec == ssl::error::stream_truncated;
}

std::chrono::milliseconds retry_delay(const std::string& retry_after, std::chrono::milliseconds backoff) {
  unsigned seconds = 0;
  auto [p, ec] = std::from_chars(retry_after.data(), retry_after.data() + retry_after.size(), seconds);
  if (!retry_after.empty() && ec == std::errc() && p == retry_after.data() + retry_after.size() && seconds < 86400)
    return std::chrono::seconds(seconds);
  return backoff;
}

}  // namespace

struct Transport::State {
  asio::any_io_executor ex;
  Endpoint endpoint;
  RpcOptions opt;
  std::unique_ptr<ssl::context> ssl_ctx;
  std::shared_ptr<PoolLink> link;

  std::mutex mutex;  // idle list and closed flag
  std::vector<std::unique_ptr<Connection>> idle;
  bool closed = false;

  void drop_idle() {
    std::vector<std::unique_ptr<Connection>> gone;
    {
      std::lock_guard<std::mutex> lock(mutex);
      gone.swap(idle);
    }
  }
  std::unique_ptr<Connection> take_idle();
  void give_back(std::unique_ptr<Connection> c);

  Awaitable<tcp::resolver::results_type> resolve(Clock::time_point deadline);
  Awaitable<std::unique_ptr<Connection>> open(Clock::time_point deadline);
  template <typename Stream>
  Awaitable<Exchange> roundtrip(Stream& s, Connection& c, const std::string& body, Clock::time_point deadline);
  Awaitable<Exchange> exchange(const std::string& body, Clock::time_point deadline);
  Awaitable<Exchange> fetch(const std::string& body, Clock::time_point deadline, const std::string& what);
};

namespace {

void PoolService::shutdown() {
  std::lock_guard<std::mutex> lock(link_->mutex);
  link_->context_alive = false;
  for (auto* t : link_->transports) t->drop_idle();
  link_->transports.clear();
}

}  // namespace

std::unique_ptr<Connection> Transport::State::take_idle() {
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

void Transport::State::give_back(std::unique_ptr<Connection> c) {
  c->lowest().expires_never();
  c->idle_since = Clock::now();
  std::lock_guard<std::mutex> lock(mutex);
  if (closed || idle.size() >= opt.max_idle_connections) return;
  idle.push_back(std::move(c));
}

Awaitable<tcp::resolver::results_type> Transport::State::resolve(Clock::time_point deadline) {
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
  auto lookup = std::make_shared<Lookup>(ex);
  lookup->timer.expires_at(deadline);
  lookup->resolver.async_resolve(endpoint.host, endpoint.port,
                                 [lookup](const boost::system::error_code& ec, tcp::resolver::results_type r) {
                                   lookup->ec = ec;
                                   lookup->results = std::move(r);
                                   lookup->done = true;
                                   lookup->timer.cancel();
                                 });
  boost::system::error_code wait_ec;
  co_await lookup->timer.async_wait(asio::redirect_error(asio::use_awaitable, wait_ec));
  if (!lookup->done) {
    lookup->resolver.cancel();
    if (wait_ec == asio::error::operation_aborted) throw boost::system::system_error(asio::error::operation_aborted);
    throw boost::system::system_error(beast::error::timeout);
  }
  if (lookup->ec) throw boost::system::system_error(lookup->ec);
  co_return lookup->results;
}

Awaitable<std::unique_ptr<Connection>> Transport::State::open(Clock::time_point deadline) {
  auto results = co_await resolve(deadline);
  auto c = std::make_unique<Connection>();
  if (endpoint.tls) {
    c->tls = std::make_unique<TlsStream>(ex, *ssl_ctx);
    arm_tls_stream(*c->tls, endpoint, c->verify_failure);
  } else {
    c->plain = std::make_unique<beast::tcp_stream>(ex);
  }
  auto& low = c->lowest();
  low.expires_at(deadline);
  co_await low.async_connect(results, asio::use_awaitable);
  boost::system::error_code ignored;
  low.socket().set_option(tcp::no_delay(true), ignored);
  if (c->tls) {
    try {
      co_await c->tls->async_handshake(ssl::stream_base::client, asio::use_awaitable);
    } catch (const boost::system::system_error& e) {
      if (e.code() == asio::error::operation_aborted || e.code() == beast::error::timeout) throw;
      std::string why = e.code().message();
      if (!c->verify_failure.empty()) why += ": " + c->verify_failure;
      throw RpcConnectionError("TLS handshake with " + endpoint.host_header + " failed: " + why);
    }
  }
  co_return c;
}

template <typename Stream>
Awaitable<Exchange> Transport::State::roundtrip(Stream& s, Connection& c, const std::string& body,
                                                Clock::time_point deadline) {
  http::request<http::string_body> req{http::verb::post, endpoint.target, 11};
  req.set(http::field::host, endpoint.host_header);
  req.set(http::field::user_agent, "velk-miner");
  req.set(http::field::content_type, "application/json");
  req.set(http::field::accept, "application/json");
  req.keep_alive(true);
  req.body() = body;
  req.prepare_payload();
  c.lowest().expires_at(deadline);
  co_await http::async_write(s, req, asio::use_awaitable);
  http::response_parser<http::string_body> parser;
  parser.body_limit(opt.max_reply_bytes);
  parser.header_limit(64 * 1024);
  co_await http::async_read(s, c.buffer, parser, asio::use_awaitable);
  auto& res = parser.get();
  Exchange r;
  r.status = static_cast<int>(res.result_int());
  r.reason = std::string(res.reason());
  r.retry_after = std::string(res[http::field::retry_after]);
  r.keep_alive = res.keep_alive();
  r.body = std::move(res.body());
  co_return r;
}

// (GCC 12 miscompiles `c ? co_await a : co_await b`, hence the two branches.)
Awaitable<Exchange> Transport::State::exchange(const std::string& body, Clock::time_point deadline) {
  for (int round = 0;; ++round) {
    std::unique_ptr<Connection> c = take_idle();
    const bool reused = c != nullptr;
    if (!reused) {
      std::unique_ptr<Connection> fresh = co_await open(deadline);
      c = std::move(fresh);
    }
    std::exception_ptr failure;
    boost::system::error_code code;
    try {
      if (c->tls) {
        Exchange r = co_await roundtrip(*c->tls, *c, body, deadline);
        r.resent = round > 0;
        if (r.keep_alive) give_back(std::move(c));
        co_return r;
      }
      Exchange r = co_await roundtrip(*c->plain, *c, body, deadline);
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

Awaitable<Exchange> Transport::State::fetch(const std::string& body, Clock::time_point deadline,
                                            const std::string& what) {
  std::exception_ptr failure;
  boost::system::error_code code;
  try {
    Exchange r = co_await exchange(body, deadline);
    co_return r;
  } catch (const boost::system::system_error& e) {
    code = e.code();
    failure = std::current_exception();
  }
  if (code == asio::error::operation_aborted) std::rethrow_exception(failure);  // cancelled
  if (code == beast::error::timeout) throw TimeoutError(what + " timed out after " + format_duration(opt.call_timeout));
  if (code == http::error::body_limit)
    throw RpcTransportError(what + " failed: reply larger than " + std::to_string(opt.max_reply_bytes) + " bytes");
  throw RpcConnectionError(what + " failed: " + code.message());
}

Transport::Transport(asio::any_io_executor executor, Endpoint endpoint, const RpcOptions& options)
    : state_(std::make_unique<State>()) {
  state_->ex = std::move(executor);
  state_->endpoint = std::move(endpoint);
  state_->opt = options;
  if (state_->endpoint.tls) state_->ssl_ctx = make_tls_context(options.extra_ca_file);
  auto& service = asio::use_service<PoolService>(asio::query(state_->ex, asio::execution::context));
  state_->link = service.link();
  std::lock_guard<std::mutex> lock(state_->link->mutex);
  state_->link->transports.push_back(state_.get());
}

Transport::~Transport() {
  close();
  std::lock_guard<std::mutex> lock(state_->link->mutex);
  if (!state_->link->context_alive) return;  // the context already destroyed our connections
  std::erase(state_->link->transports, state_.get());
  state_->idle.clear();
}

const std::string& Transport::where() const noexcept { return state_->endpoint.host_header; }

void Transport::close() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->closed = true;
  }
  // Under the pool's lock: the io_context may be tearing the connections down.
  std::lock_guard<std::mutex> lock(state_->link->mutex);
  if (state_->link->context_alive) state_->drop_idle();
}

Awaitable<HttpReply> Transport::post(const std::string& body, Clock::time_point deadline, const std::string& what) {
  const RpcOptions& opt = state_->opt;
  bool resent = false;
  for (int attempt = 0;; ++attempt) {
    Exchange r = co_await state_->fetch(body, deadline, what);
    resent = resent || r.resent;
    if ((r.status == 429 || r.status == 503) && attempt < opt.max_retries) {
      auto delay = retry_delay(r.retry_after, opt.retry_base_delay * (1 << attempt));
      if (Clock::now() + delay < deadline) {
        co_await sleep_for(delay);
        continue;
      }
    }
    co_return HttpReply{r.status, std::move(r.reason), std::move(r.body), resent};
  }
}

}  // namespace velk::rpc
