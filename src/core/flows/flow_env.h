#pragma once
// What every flow task takes: the shared state, where it reports, the
// configuration and the worker loop it runs on. Copied into each task, so a
// task keeps the state and the reporter alive for as long as it runs.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/flows/app_state.h"
#include "core/flows/reporter.h"
#include "core/rpc/rpc_client.h"
#include "core/solana/pubkey.h"
#include "core/worker/worker_loop.h"

namespace velk {

struct AppConfig;

struct FlowConfig {
  std::string rpc_url;            // VELK_RPC_URL
  Pubkey mint;                    // VELK_MINT
  std::filesystem::path idl_path; // idl/velk.json, read on every program load
  RpcOptions rpc;                 // options of the clients the flows make
  // Each subsystem adds the limits and pacings its tests shorten below.
  // ---- connection ----
  // ---- mining ----
  // ---- wallet operations ----
};

// The program's configuration: the variables of the start and the shipped IDL.
FlowConfig flow_config_from(const AppConfig& app);

struct FlowEnv {
  std::shared_ptr<AppState> state;
  std::shared_ptr<Reporter> reporter;
  std::shared_ptr<const FlowConfig> config;
  // The loop the flow's tasks run on. Tasks use it only while they run on
  // it, and the loop object outlives its thread, so a raw pointer is safe.
  WorkerLoop* loop = nullptr;

  void log(const std::string& message, std::string_view level = "INFO") const { reporter->log(message, level); }
  void label(UiLabel which, const std::string& text) const { reporter->label(which, text); }
  void event(UiEvent what, const std::string& arg = {}) const { reporter->event(what, arg); }
  LogSink sink() const { return reporter->sink(); }
};

}  // namespace velk
