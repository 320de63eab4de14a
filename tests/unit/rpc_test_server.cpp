/*
 * Runs a scripted HTTP/1.1 server on one background thread, with coroutines on a single
 * io_context. The accept loop numbers each connection and starts a coroutine for it, which does
 * the TLS handshake if configured, then reads requests, records them, calls the handler and acts
 * on its reply. Test threads read the record and counters through accessors, so a mutex guards
 * those. The port and TLS context are set before the thread starts and are read without it.
 */
#include "rpc_test_server.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace velk::test {

FakeReply FakeReply::result(const nlohmann::json& result, const nlohmann::json& id) {
  FakeReply r;
  r.body = nlohmann::json{{"jsonrpc", "2.0"}, {"result", result}, {"id", id}}.dump();
  return r;
}

FakeReply FakeReply::error(long long code, const std::string& message, const nlohmann::json& data,
                           const nlohmann::json& id) {
  nlohmann::json err = {{"code", code}, {"message", message}};
  // With null data the member is left out entirely, not sent as null.
  if (!data.is_null()) err["data"] = data;
  FakeReply r;
  r.body = nlohmann::json{{"jsonrpc", "2.0"}, {"error", err}, {"id", id}}.dump();
  return r;
}

struct FakeRpcServer::Impl {
  Handler handler;
  std::optional<ssl::context> tls;
  mutable std::mutex mutex;
  std::vector<FakeRequest> seen;
  int connections = 0;
  int in_flight = 0;
  int max_in_flight = 0;
  std::uint16_t port = 0;
  std::thread thread;
  // Declared last: torn down first, while the members above still exist.
  asio::io_context io{1};
  // Built from io and declared after it, so it is destroyed before it.
  tcp::acceptor acceptor{io};

  asio::awaitable<void> accept_loop() {
    for (;;) {
      tcp::socket s = co_await acceptor.async_accept(asio::use_awaitable);
      int index;
      {
        std::lock_guard<std::mutex> lock(mutex);
        index = ++connections;
      }
      // Detached, so the loop can accept the next connection while this one is still being served.
      asio::co_spawn(io, serve(std::move(s), index), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket s, int index) {
    if (!tls) {
      co_await session(s, index);
      co_return;
    }
    ssl::stream<tcp::socket> stream(std::move(s), *tls);
    boost::system::error_code ec;
    co_await stream.async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    // A failed handshake has already counted as a connection but leaves no request in the record.
    if (ec) co_return;
    co_await session(stream, index);
  }

  template <typename Stream>
  asio::awaitable<void> session(Stream& s, int index) {
    // Kept across requests, because a read may take in bytes that belong to the next one.
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      boost::system::error_code ec;
      co_await http::async_read(s, buffer, req, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      FakeRequest fr;
      fr.verb = std::string(req.method_string());
      fr.target = std::string(req.target());
      fr.content_type = std::string(req[http::field::content_type]);
      fr.host = std::string(req[http::field::host]);
      fr.body = req.body();
      fr.json = nlohmann::json::parse(fr.body, nullptr, false);
      if (fr.json.is_discarded()) fr.json = nullptr;
      fr.connection = index;
      {
        // The request is recorded before the handler runs, and the lock is released by then, so a
        // handler may call the server's accessors without deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(fr);
        max_in_flight = std::max(max_in_flight, ++in_flight);
      }
      FakeReply rep = handler(fr);
      // Lowers the count on whichever way the coroutine leaves: a reply, an early co_return, or
      // its frame being destroyed with the io_context while a Hang is pending. The last case locks
      // the mutex, which is why io must be torn down before it.
      struct Done {
        Impl* self;
        ~Done() {
          std::lock_guard<std::mutex> lock(self->mutex);
          --self->in_flight;
        }
      } done{this};
      asio::steady_timer timer(io);
      // Waiting on a timer leaves the single thread free for other connections, so delayed
      // requests can overlap and raise max_in_flight.
      if (rep.delay.count() > 0) {
        timer.expires_after(rep.delay);
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      switch (rep.action) {
        case FakeReply::Action::Hang:
          timer.expires_after(std::chrono::hours(1));
          co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
          co_return;
        case FakeReply::Action::Drop:
          co_return;
        case FakeReply::Action::Truncate: {
          // The announced length is 100 more than what is sent: a body of 20 bytes is announced as
          // 120, so the client sees the connection end mid-body.
          std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(rep.body.size() + 100) + "\r\n\r\n" + rep.body;
          co_await asio::async_write(s, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));
          co_return;
        }
        case FakeReply::Action::Reply:
          break;
      }
      http::response<http::string_body> res{static_cast<http::status>(rep.status), 11};
      res.set(http::field::content_type, "application/json");
      // Applied after the default content type, so a handler can replace it.
      for (auto& [k, v] : rep.headers) res.set(k, v);
      res.keep_alive(req.keep_alive());
      res.body() = rep.body;
      // Derives Content-Length from the body, so it has to come after the body is set.
      res.prepare_payload();
      co_await http::async_write(s, res, asio::redirect_error(asio::use_awaitable, ec));
      if (ec || rep.close_after || !req.keep_alive()) co_return;
    }
  }
};

FakeRpcServer::FakeRpcServer(Handler handler, std::optional<FakeTls> tls) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  if (tls) {
    impl_->tls.emplace(ssl::context::tls_server);
    impl_->tls->use_certificate_chain(asio::buffer(tls->cert_chain_pem));
    impl_->tls->use_private_key(asio::buffer(tls->key_pem), ssl::context::pem);
  }
  // Port 0 lets the system choose a free port, which is read back once the acceptor is bound.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Queued before the thread starts, since run returns at once when there is no work. The acceptor
  // already listens, so clients can connect as soon as the constructor returns.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

FakeRpcServer::~FakeRpcServer() {
  // Stopping makes run return even with accepts or timers pending. The join must come before impl_
  // is freed, as the thread still uses it.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t FakeRpcServer::port() const { return impl_->port; }

std::string FakeRpcServer::url(const std::string& host, const std::string& path) const {
  return std::string(impl_->tls ? "https://" : "http://") + host + ":" + std::to_string(impl_->port) + path;
}

int FakeRpcServer::connections() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->connections;
}

int FakeRpcServer::max_in_flight() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->max_in_flight;
}

std::vector<FakeRequest> FakeRpcServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->seen;
}

std::uint16_t unused_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();  // closed again when `a` goes
}

}  // namespace velk::test
