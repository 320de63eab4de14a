#pragma once
// The failures of the RPC client, and the runtime's notation of a
// transaction error as the node reports it.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/error.h"

namespace velk {

// Connection, TLS, HTTP or reply-format failure; the text names what failed.
class RpcTransportError : public Error {
 public:
  explicit RpcTransportError(const std::string& what) : Error(what) {}
};

// The node gave no answer: the connection was refused, cut or never set up
// (name lookup, TLS). Another node may well answer the same request.
class RpcConnectionError : public RpcTransportError {
 public:
  explicit RpcConnectionError(const std::string& what) : RpcTransportError(what) {}
};

// The node answered with an HTTP status other than 200 (after the retries
// for 429 and 503).
class RpcHttpError : public RpcTransportError {
 public:
  RpcHttpError(int status, std::string body, const std::string& what)
      : RpcTransportError(what), status_(status), body_(std::move(body)) {}
  int status() const noexcept { return status_; }
  const std::string& body() const noexcept { return body_; }

 private:
  int status_;
  std::string body_;
};

// A JSON-RPC error object. what() is
//   "{message}" [+ "\nerr: {err in the runtime's notation}"] [+ "\nlogs:\n  {line}..."]
// so substring tests see the node's message, the rendered err and every log line.
class RpcError : public Error {
 public:
  RpcError(long long code, std::string message, nlohmann::json data);
  long long code() const noexcept { return code_; }
  const std::string& node_message() const noexcept { return message_; }
  const nlohmann::json& data() const noexcept { return data_; }
  // data.err rendered ("" when absent) and data.logs (empty when absent).
  const std::string& err_text() const noexcept { return err_text_; }
  const std::vector<std::string>& logs() const noexcept { return logs_; }

 private:
  long long code_;
  std::string message_;
  nlohmann::json data_;
  std::string err_text_;
  std::vector<std::string> logs_;
};

// The node refused a transaction because the very same one (same signature)
// was processed already.
bool says_already_processed(const RpcError& e);

// A transaction error as the node sends it in JSON, rendered the way the
// runtime prints it: "AccountNotFound", "InstructionError(2, Custom(6000))",
// "InstructionError(0, ComputationalBudgetExceeded)",
// "InsufficientFundsForRent { account_index: 1 }". null renders as "".
std::string render_transaction_error(const nlohmann::json& err);

}  // namespace velk
