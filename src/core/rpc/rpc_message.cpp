#include "core/rpc/rpc_message.h"

#include <string_view>

#include "core/rpc/rpc_errors.h"

using json = nlohmann::json;

namespace velk::rpc {

namespace {

std::string printable(std::string_view s, std::size_t limit = 300) {
  std::string out;
  for (char c : s.substr(0, limit)) out += (static_cast<unsigned char>(c) < 0x20 && c != '\n') ? ' ' : c;
  if (s.size() > limit) out += "...";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

std::string build_request(std::uint64_t id, const std::string& method, const json& params) {
  nlohmann::ordered_json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) request["params"] = params;
  return request.dump();
}

json parse_reply(const std::string& what, const std::string& method, std::uint64_t id, int status,
                 const std::string& reason, const std::string& body, const ReplyReading& reading) {
  if (status != 200) {
    std::string text = what + " failed: HTTP " + std::to_string(status);
    if (!reason.empty()) text += " " + reason;
    if (auto b = printable(body); !b.empty()) text += ": " + b;
    throw RpcHttpError(status, body, text);
  }
  // Deeply nested JSON would exhaust the stack in the recursive parts of the
  // JSON library (copies, dumps); no Solana reply nests more than a few levels.
  ParseLimits limits;
  limits.memory_budget = reply_memory_budget(body.size());
  limits.deadline = reading.deadline;
  limits.timeout_text = reading.timeout_text;
  limits.max_depth = 64;
  json reply = parse_bounded(body, limits, method, reading.list_sink);
  if (!reply.is_object()) throw RpcTransportError("Malformed JSON-RPC reply to " + method + ": not an object");
  if (auto it = reply.find("id");
      it != reply.end() && !it->is_null() && !(it->is_number_unsigned() && it->get<std::uint64_t>() == id))
    throw RpcTransportError("Malformed JSON-RPC reply to " + method + ": id " + printable(it->dump(), 40) +
                            " does not match " + std::to_string(id));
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
  auto it = reply.find("result");
  if (it == reply.end()) throw RpcTransportError("Malformed JSON-RPC reply to " + method + ": no result");
  return std::move(*it);
}

}  // namespace velk::rpc
