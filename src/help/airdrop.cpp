// Airdrops from the funding dialog. The chain work runs on the window's
// airdrop worker, so the dialog never waits on the network; what it reports
// comes back to the GUI thread.
#include "help/airdrop.h"

#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "app/window_context.h"
#include "core/async/failure.h"
#include "core/rpc/rpc_client.h"
#include "core/flows/airdrop.h"
#include "core/flows/balances.h"

namespace {

// A node that takes longer than this to give its genesis hash gets no button.
constexpr std::chrono::milliseconds kClusterCheckLimit{10000};

velk::Awaitable<void> check_cluster(std::string url, velk::RpcOptions options, std::function<void(bool)> then) {
  const bool gives = co_await velk::cluster_gives_airdrops(std::move(url), std::move(options));
  then(gives);
}

// `then` gets whether the airdrop was confirmed and, when it was, the
// address's balance read afterwards (nothing when that read failed).
velk::Awaitable<void> run_airdrop(std::string url, std::string address, velk::LogSink log, velk::AirdropOptions options,
                                  std::function<void(bool, std::optional<std::uint64_t>)> then) {
  const auto signature = co_await velk::request_airdrop(url, address, log, options);
  std::optional<std::uint64_t> lamports;
  if (signature) {
    try {
      velk::RpcClient client(co_await boost::asio::this_coro::executor, url, options.rpc);
      lamports = co_await client.get_balance(velk::Pubkey::from_base58(address));
    } catch (...) {
      if (velk::is_cancellation(std::current_exception())) throw;
      velk::log_to(log, "⚠️ Balance fetch error: " + velk::error_text(std::current_exception()), "WARN");
    }
  }
  then(signature.has_value(), lamports);
}

// GUI thread: a confirmed airdrop to the connected wallet shows in its balance line at once.
void read_balances_after(velk_app::WindowContext& w, const std::string& address) {
  const auto connected = w.connected_wallet();
  if (!connected || connected->to_base58() != address) return;
  if (w.worker_running()) w.worker()->spawn(velk::update_balances_only(w.flow_env()), "Balance read");
}

// `done` runs on the GUI thread once the airdrop has ended, whatever its
// outcome; `funded` before it, after a confirmed one.
void start_airdrop(velk_app::WindowContext& w, velk::WorkerLoop& worker, const QString& address,
                   std::function<void()> done, velk::help::FundedHandler funded) {
  const auto cfg = w.flow_config();
  velk::AirdropOptions options;
  options.rpc = cfg->rpc;
  std::string to = address.toStdString();
  auto then = [&w, to, done = std::move(done), funded = std::move(funded)](bool confirmed,
                                                                          std::optional<std::uint64_t> lamports) {
    w.on_gui([&w, to, done, funded, confirmed, lamports] {
      if (confirmed) {
        read_balances_after(w, to);
        if (funded) funded(lamports);
      }
      if (done) done();
    });
  };
  worker.spawn(run_airdrop(cfg->rpc_url, std::move(to), w.log_sink(), options, std::move(then)), "Airdrop");
}

}  // namespace

namespace velk::help {

QPushButton* airdrop_button(velk_app::WindowContext& w, velk::WorkerLoop& worker, const QString& address,
                            QWidget* parent, FundedHandler funded) {
  auto* button = new QPushButton(QStringLiteral("Request Airdrop (1 SOL)"), parent);
  button->hide();
  if (address.isEmpty()) return button;
  // Only the GUI thread looks through the pointer; the worker merely carries it.
  const auto guard = std::make_shared<QPointer<QPushButton>>(button);

  QObject::connect(button, &QPushButton::clicked, button, [&w, &worker, address, guard, funded] {
    w.run_guarded([&w, &worker, address, guard, funded] {
      QPushButton* b = *guard;
      b->setEnabled(false);  // one airdrop at a time from this dialog
      try {
        // The dialog may be gone when the airdrop ends: `funded` runs only while the button lives.
        start_airdrop(
            w, worker, address, [guard] {
              if (*guard) (*guard)->setEnabled(true);
            },
            [guard, funded](std::optional<std::uint64_t> lamports) {
              if (*guard && funded) funded(lamports);
            });
      } catch (...) {
        b->setEnabled(true);
        throw;
      }
    });
  });

  const auto cfg = w.flow_config();
  velk::RpcOptions options = cfg->rpc;
  options.call_timeout = std::min(options.call_timeout, kClusterCheckLimit);
  auto shown = [&w, guard](bool gives) {
    w.on_gui([guard, gives] {
      if (!*guard) return;
      if (gives) (*guard)->show();
      else delete guard->data();
    });
  };
  worker.spawn(check_cluster(cfg->rpc_url, std::move(options), std::move(shown)), "Cluster check");
  return button;
}

}  // namespace velk::help
