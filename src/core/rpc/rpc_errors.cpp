#include "core/rpc/rpc_errors.h"

#include <algorithm>
#include <cctype>

using json = nlohmann::json;

namespace velk {

namespace {

bool is_identifier(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string render_value(const json& v);

std::string render_list(const json& arr) {
  std::string out;
  for (std::size_t i = 0; i < arr.size(); ++i) {
    if (i) out += ", ";
    out += render_value(arr[i]);
  }
  return out;
}

std::string render_fields(const json& obj) {
  std::string out;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it != obj.begin()) out += ", ";
    out += it.key() + ": " + render_value(it.value());
  }
  return out;
}

// Serde's JSON of a Rust enum back into Rust's Debug notation: a unit
// variant is a bare string, a tuple variant {"Name": [a, b]}, a newtype
// variant {"Name": x}, a struct variant {"Name": {"field": x}}.
std::string render_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "None";
    case json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      return is_identifier(s) ? s : json(s).dump();
    }
    case json::value_t::array:
      return "[" + render_list(v) + "]";
    case json::value_t::object: {
      if (v.size() != 1) return "{ " + render_fields(v) + " }";
      const auto& name = v.begin().key();
      const auto& payload = v.begin().value();
      if (payload.is_array()) return name + "(" + render_list(payload) + ")";
      if (payload.is_object()) return name + " { " + render_fields(payload) + " }";
      if (payload.is_string()) return name + "(" + payload.dump() + ")";
      return name + "(" + render_value(payload) + ")";
    }
    default:
      return v.dump();
  }
}

}  // namespace

std::string render_transaction_error(const json& err) {
  if (err.is_null()) return {};
  return render_value(err);
}

RpcError::RpcError(long long code, std::string message, json data)
    : Error([&] {
        std::string text = message.empty() ? "RPC error " + std::to_string(code) : message;
        if (data.is_object()) {
          if (auto it = data.find("err"); it != data.end() && !it->is_null())
            text += "\nerr: " + render_transaction_error(*it);
          if (auto it = data.find("logs"); it != data.end() && it->is_array() && !it->empty()) {
            text += "\nlogs:";
            for (const auto& line : *it) text += "\n  " + (line.is_string() ? line.get<std::string>() : line.dump());
          }
        }
        return text;
      }()),
      code_(code),
      message_(std::move(message)),
      data_(std::move(data)) {
  if (data_.is_object()) {
    if (auto it = data_.find("err"); it != data_.end()) err_text_ = render_transaction_error(*it);
    if (auto it = data_.find("logs"); it != data_.end() && it->is_array())
      for (const auto& line : *it) logs_.push_back(line.is_string() ? line.get<std::string>() : line.dump());
  }
}

bool says_already_processed(const RpcError& e) {
  return e.err_text() == "AlreadyProcessed" ||
         e.node_message().find("already been processed") != std::string::npos;
}

}  // namespace velk
