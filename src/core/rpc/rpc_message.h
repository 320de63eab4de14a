#pragma once
// JSON-RPC 2.0 messages: the request text of a call and the checks of its
// reply (HTTP status, JSON, id, error object, result).
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace velk::rpc {

// {"jsonrpc":"2.0","id":id,"method":method[,"params":params]}; null params
// are left out.
std::string build_request(std::uint64_t id, const std::string& method, const nlohmann::json& params);

// The reply's `result`. Throws RpcHttpError for a status other than 200
// (`what` names the call), RpcError for a JSON-RPC error object and
// RpcTransportError for a reply that is not JSON-RPC or answers another id.
nlohmann::json parse_reply(const std::string& what, const std::string& method, std::uint64_t id, int status,
                           const std::string& reason, const std::string& body);

}  // namespace velk::rpc
