#pragma once
// JSON-RPC 2.0 messages: the request text of a call and the checks of its
// reply (HTTP status, JSON, id, error object, result).
#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/rpc/rpc_bounded_json.h"

namespace velk::rpc {

// {"jsonrpc":"2.0","id":id,"method":method[,"params":params]}; null params
// are left out.
std::string build_request(std::uint64_t id, const std::string& method, const nlohmann::json& params);

// How a reply is read: the call's deadline covers the parse, and a listing's
// elements may go to a sink one by one (then `result` holds an empty list).
struct ReplyReading {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::string timeout_text;
  const ElementSink* list_sink = nullptr;
};

// The reply's `result`. Throws RpcHttpError for a status other than 200
// (`what` names the call), RpcError for a JSON-RPC error object and
// RpcTransportError for a reply that is not JSON-RPC, answers another id or
// would take more memory than reply_memory_budget allows; TimeoutError when
// the deadline passes while it is read.
nlohmann::json parse_reply(const std::string& what, const std::string& method, std::uint64_t id, int status,
                           const std::string& reason, const std::string& body, const ReplyReading& reading = {});

}  // namespace velk::rpc
