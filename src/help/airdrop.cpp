// Airdrops from the funding dialog. The chain work runs on the window's
// airdrop worker, so the dialog never waits on the network; what it reports
// comes back to the GUI thread.
#include "help/airdrop.h"

#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/window_context.h"
#include "core/flows/airdrop.h"
#include "core/flows/balances.h"

namespace {

// A node that takes longer than this to give its genesis hash gets no button.
constexpr std::chrono::milliseconds kClusterCheckLimit{10000};

velk::Awaitable<void> check_cluster(std::string url, velk::RpcOptions options, std::function<void(bool)> then) {
  const bool gives = co_await velk::cluster_gives_airdrops(std::move(url), std::move(options));
  then(gives);
}

velk::Awaitable<void> run_airdrop(std::string url, std::string address, velk::LogSink log, velk::AirdropOptions options,
                                  std::function<void(bool)> then) {
  const auto signature =
      co_await velk::request_airdrop(std::move(url), std::move(address), std::move(log), std::move(options));
  then(signature.has_value());
}

// GUI thread: a confirmed airdrop to the connected wallet shows in its balance line at once.
void read_balances_after(velk_app::WindowContext& w, const std::string& address) {
  const auto connected = w.connected_wallet();
  if (!connected || connected->to_base58() != address) return;
  if (w.worker_running()) w.worker()->spawn(velk::update_balances_only(w.flow_env()), "Balance read");
}

// `done` runs on the GUI thread once the airdrop has ended, whatever its outcome.
void start_airdrop(velk_app::WindowContext& w, velk::WorkerLoop& worker, const QString& address,
                   std::function<void()> done) {
  const auto cfg = w.flow_config();
  velk::AirdropOptions options;
  options.rpc = cfg->rpc;
  std::string to = address.toStdString();
  auto then = [&w, to, done = std::move(done)](bool confirmed) {
    w.on_gui([&w, to, done, confirmed] {
      if (confirmed) read_balances_after(w, to);
      if (done) done();
    });
  };
  worker.spawn(run_airdrop(cfg->rpc_url, std::move(to), w.log_sink(), options, std::move(then)), "Airdrop");
}

}  // namespace

namespace velk::help {

QPushButton* airdrop_button(velk_app::WindowContext& w, velk::WorkerLoop& worker, const QString& address,
                            QWidget* parent) {
  auto* button = new QPushButton(QStringLiteral("Request Airdrop (1 SOL)"), parent);
  button->hide();
  if (address.isEmpty()) return button;
  // Only the GUI thread looks through the pointer; the worker merely carries it.
  const auto guard = std::make_shared<QPointer<QPushButton>>(button);

  QObject::connect(button, &QPushButton::clicked, button, [&w, &worker, address, guard] {
    w.run_guarded([&w, &worker, address, guard] {
      QPushButton* b = *guard;
      b->setEnabled(false);  // one airdrop at a time from this dialog
      try {
        start_airdrop(w, worker, address, [guard] {
          if (*guard) (*guard)->setEnabled(true);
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
