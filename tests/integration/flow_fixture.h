#pragma once
// The flows under test run headless: a recorder takes what they report (log
// lines, labels, GUI events) and the shared state is inspected directly.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <thread>
#include <utility>
#include <vector>

#include "chain_fixture.h"
#include "core/flows/report_text.h"
#include "core/crypto/base58.h"
#include "core/flows/app_state.h"
#include "core/flows/flow_env.h"
#include "core/flows/registration.h"
#include "core/flows/reporter.h"
#include "test_pacings.h"

namespace velk::testing {

// One instruction of a landed transaction as the cluster recorded it.
struct RecordedIx {
  std::string program;  // base58
  std::vector<std::string> accounts;
  Bytes data;
};

class RecordingReporter final : public Reporter {
 public:
  struct Event {
    UiEvent what;
    std::string arg;
  };

  void log(const std::string& message, std::string_view level) override {
    std::lock_guard l(m_);
    lines_.emplace_back(message, std::string(level));
    cv_.notify_all();
  }
  // Kept as data, and as the text the window would show for it.
  void report(const FlowReport& r) override {
    std::lock_guard l(m_);
    reports_.push_back(r);
    if (auto line = report_line(r)) labels_[line->first].push_back(line->second);
    cv_.notify_all();
  }
  void event(UiEvent what, const std::string& arg) override {
    std::lock_guard l(m_);
    events_.push_back({what, arg});
    cv_.notify_all();
  }

  std::vector<std::pair<std::string, std::string>> lines() const {
    std::lock_guard l(m_);
    return lines_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (auto& [m, l] : lines()) out.push_back(m);
    return out;
  }
  // Lines that contain `text`.
  int count(std::string_view text) const {
    std::lock_guard l(m_);
    int n = 0;
    for (const auto& [m, lvl] : lines_) n += m.find(text) != std::string::npos;
    return n;
  }
  bool has(std::string_view text) const { return count(text) > 0; }
  // The level of the first line that contains `text`, "" when none.
  std::string level_of(std::string_view text) const {
    std::lock_guard l(m_);
    for (const auto& [m, lvl] : lines_)
      if (m.find(text) != std::string::npos) return lvl;
    return "";
  }
  // The last text written to `which`, "" when none.
  std::string last_label(UiLabel which) const {
    std::lock_guard l(m_);
    auto it = labels_.find(which);
    return it == labels_.end() || it->second.empty() ? "" : it->second.back();
  }
  std::vector<std::string> label_history(UiLabel which) const {
    std::lock_guard l(m_);
    auto it = labels_.find(which);
    return it == labels_.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<Event> events() const {
    std::lock_guard l(m_);
    return events_;
  }
  // Every report of type R, in order.
  template <typename R>
  std::vector<R> reports_of() const {
    std::lock_guard l(m_);
    std::vector<R> out;
    for (const auto& r : reports_)
      if (const auto* x = std::get_if<R>(&r)) out.push_back(*x);
    return out;
  }
  std::vector<ConnectionReport::Stage> connection_stages() const {
    std::vector<ConnectionReport::Stage> out;
    for (const auto& c : reports_of<ConnectionReport>()) out.push_back(c.stage);
    return out;
  }
  int connection_count(ConnectionReport::Stage stage) const {
    int n = 0;
    for (const auto s : connection_stages()) n += s == stage;
    return n;
  }
  int mining_end_count(MiningEnd::Cause cause) const {
    int n = 0;
    for (const auto& m : reports_of<MiningEnd>()) n += m.cause == cause;
    return n;
  }
  int event_count(UiEvent what) const {
    std::lock_guard l(m_);
    int n = 0;
    for (const auto& e : events_) n += e.what == what;
    return n;
  }
  // Waits until pred() holds (checked after every report and every 50 ms).
  bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (pred()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::unique_lock l(m_);
      cv_.wait_for(l, std::chrono::milliseconds(50));
    }
  }
  bool wait_for_line(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const std::string t(text);
    return wait_until([this, t] { return has(t); }, limit);
  }
  std::string dump() const {
    std::string out;
    for (const auto& [m, l] : lines()) out += "[" + l + "] " + m + "\n";
    return out;
  }
  void clear() {
    std::lock_guard l(m_);
    lines_.clear();
    labels_.clear();
    reports_.clear();
    events_.clear();
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> lines_;
  std::vector<FlowReport> reports_;
  std::map<UiLabel, std::vector<std::string>> labels_;
  std::vector<Event> events_;
};

// A ChainTest with the flows' shared state, a recorder and the configuration
// pointing at this process's cluster, with the short pacings tests want.
class FlowTest : public ChainTest {
 protected:
  void SetUp() override {
    ChainTest::SetUp();
    state_ = std::make_shared<AppState>();
    reporter_ = std::make_shared<RecordingReporter>();
    auto cfg = std::make_shared<FlowConfig>();
    point_at_cluster(*cfg, *cluster_);
    config_ = cfg;
  }

  void TearDown() override {
    // The loop goes first: its tasks hold the state and the reporter.
    loop_->stop();
    loop_->join();
    ChainTest::TearDown();
  }

  FlowConfig& config() { return *config_; }
  FlowEnv env() { return FlowEnv{state_, reporter_, config_, loop_.get()}; }

  // A connected wallet without running the connection flow: the session's
  // fields, wallet_connected and a loaded program client.
  std::shared_ptr<const ChainSession> connect_directly(const Keypair& wallet) {
    auto client = std::make_shared<RpcClient>(loop_->executor(), cluster_->url(), config_->rpc);
    state_->chain.set_wallet(std::make_shared<const Keypair>(wallet), wallet.pubkey());
    state_->chain.set_client(client);
    state_->chain.set_provider(true);
    auto session = state_->chain.session();
    load_program_for(env(), *session);
    state_->wallet_connected = true;
    return session;
  }

  // A funded wallet connected as connect_directly connects it, kept in
  // wallet_ and session_.
  const Keypair& connect_new_wallet(std::uint64_t lamports = 2'000'000'000) {
    wallet_ = funded_wallet(lamports);
    session_ = connect_directly(wallet_);
    return wallet_;
  }

  bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return reporter_->wait_until(pred, limit);
  }

  // The signature of the first log line that starts with `prefix`.
  std::string signature_after(std::string_view prefix) const {
    for (const auto& m : reporter_->messages())
      if (m.rfind(prefix, 0) == 0) return m.substr(prefix.size());
    return "";
  }

  // The instructions of a confirmed transaction, empty when the cluster has none.
  std::vector<RecordedIx> recorded(const std::string& signature) const {
    const auto tx = cluster_->call(
        "getTransaction", {signature, {{"encoding", "json"}, {"commitment", "confirmed"},
                                       {"maxSupportedTransactionVersion", 0}}});
    std::vector<RecordedIx> out;
    if (tx.is_null()) return out;
    const auto& msg = tx.at("transaction").at("message");
    const auto& keys = msg.at("accountKeys");
    for (const auto& ix : msg.at("instructions")) {
      RecordedIx r;
      r.program = keys.at(ix.at("programIdIndex").get<std::size_t>()).get<std::string>();
      for (const auto& a : ix.at("accounts")) r.accounts.push_back(keys.at(a.get<std::size_t>()).get<std::string>());
      r.data = base58_decode(ix.at("data").get<std::string>());
      out.push_back(std::move(r));
    }
    return out;
  }

  // The balance fields belong to the worker thread: tests read them there.
  bool retry_pending() {
    return loop_->submit(read_on_loop([s = state_] { return s->balance_retry_pending; })).get(std::chrono::seconds(60));
  }
  bool balance_task_done() {
    return loop_->submit(read_on_loop([s = state_] { return !s->balance_task || s->balance_task->done(); }))
        .get(std::chrono::seconds(60));
  }
  std::optional<TaskHandle<void>> balance_task() {
    return loop_->submit(read_on_loop([s = state_] { return s->balance_task; })).get(std::chrono::seconds(60));
  }

  std::shared_ptr<AppState> state_;
  std::shared_ptr<RecordingReporter> reporter_;
  std::shared_ptr<FlowConfig> config_;
  Keypair wallet_ = Keypair::generate();
  std::shared_ptr<const ChainSession> session_;

 private:
  template <typename F>
  static Awaitable<std::invoke_result_t<F>> read_on_loop(F f) {
    co_return f();
  }
};

}  // namespace velk::testing
