#pragma once
// A worker loop and an RPC client against this process's test cluster, with
// funded wallets, a log recorder and the mining program's client.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/anchor/velk_program.h"
#include "core/chain/chain_context.h"
#include "core/chain/rpc_account_source.h"
#include "core/rpc/rpc_client.h"
#include "core/solana/keypair.h"
#include "core/solana/pubkey.h"
#include "core/util/log_sink.h"
#include "core/worker/worker_loop.h"
#include "test_cluster.h"

namespace velk::testing {

using namespace std::chrono_literals;

// Log lines written by the code under test, from any thread.
class LogRecorder {
 public:
  LogSink sink() {
    return [this](const std::string& message, std::string_view level) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(message, std::string(level));
    };
  }
  std::vector<std::pair<std::string, std::string>> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The level of the first line that contains `text`, or "" when none does.
  std::string level_of(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& [m, l] : lines_)
      if (m.find(text) != std::string::npos) return l;
    return "";
  }
  bool has(std::string_view text) const { return !level_of(text).empty(); }
  std::string dump() const {
    std::string out;
    for (const auto& [m, l] : lines()) out += "[" + l + "] " + m + "\n";
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> lines_;
};

inline std::string idl_path() { return std::string(VELK_SOURCE_DIR) + "/resources/idl/velk.json"; }

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_ = &TestCluster::instance();
    // Every test starts from the cluster's start settings (one process may run several tests).
    cluster_->call("velkTest_reset");
    loop_ = std::make_unique<WorkerLoop>();
    client_ = make_client();
  }

  void TearDown() override {
    program_.reset();
    source_.reset();
    loop_->stop();
    loop_->join();
    client_.reset();
    loop_.reset();
  }

  std::unique_ptr<RpcClient> make_client(std::chrono::milliseconds call_timeout = 15s) {
    RpcOptions opt;
    opt.call_timeout = call_timeout;
    opt.retry_base_delay = 50ms;
    return std::make_unique<RpcClient>(loop_->executor(), cluster_->url(), opt);
  }

  // Runs a task on the worker loop and waits for it (generous: the machine may be loaded).
  template <typename T>
  T run(Awaitable<T> task, SteadyDuration limit = 120s) {
    return loop_->submit(std::move(task)).get(limit);
  }

  Keypair funded_wallet(std::uint64_t lamports = 2'000'000'000) {
    Keypair kp = Keypair::generate();
    cluster_->call("velkTest_airdrop", {kp.pubkey().to_base58(), lamports});
    return kp;
  }

  ChainContext ctx(const Keypair& wallet) { return ChainContext{*client_, wallet, log_.sink()}; }

  Pubkey mint() const { return Pubkey::from_base58(cluster_->info().at("mint").get<std::string>()); }

  std::uint64_t lamports(const Pubkey& k) {
    return cluster_->call("getBalance", {k.to_base58()}).at("value").get<std::uint64_t>();
  }
  // Base units in a token account; -1 when it does not exist.
  long long token_amount(const Pubkey& account) {
    try {
      return std::stoll(cluster_->call("getTokenAccountBalance", {account.to_base58()})
                            .at("value").at("amount").get<std::string>());
    } catch (const std::runtime_error&) {
      return -1;
    }
  }

  const AnchorProgram& program() {
    if (!program_) {
      source_ = std::make_shared<RpcAccountSource>(*client_);
      program_ = load_program(idl_path(), source_).program;
    }
    return *program_;
  }

  TestCluster* cluster_ = nullptr;
  std::unique_ptr<WorkerLoop> loop_;
  std::unique_ptr<RpcClient> client_;
  LogRecorder log_;

 private:
  std::shared_ptr<RpcAccountSource> source_;
  std::shared_ptr<AnchorProgram> program_;
};

// The text of the failure `fn` throws, or "" when it throws none.
template <typename Fn>
std::string failure_text(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace velk::testing
