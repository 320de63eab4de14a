#pragma once
// Reading the `result` of each RPC method into the client's values. Every
// reader throws RpcTransportError "Unexpected {method} reply: {why}" for a
// result of the wrong shape.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/rpc/rpc_types.h"
#include "core/util/bytes.h"

namespace velk::rpc {

[[noreturn]] void bad_shape(const std::string& method, const std::string& why);

const nlohmann::json& member(const nlohmann::json& obj, const char* key, const std::string& method);
std::uint64_t as_u64(const nlohmann::json& v, const char* what, const std::string& method);
const std::string& as_string(const nlohmann::json& v, const char* what, const std::string& method);
// {"context": ..., "value": X} -> X
const nlohmann::json& value_of(const nlohmann::json& result, const std::string& method);
Pubkey as_pubkey(const nlohmann::json& v, const char* what, const std::string& method);
// A base58 text of 64 bytes.
void check_signature_text(const std::string& sig, const std::string& method);

AccountInfo parse_account(const nlohmann::json& v, const std::string& method);
// nullopt for null (the node has no record of the signature).
std::optional<SignatureStatus> parse_status(const nlohmann::json& v, const std::string& method);
// The status is at `commitment` or beyond.
bool reaches(const SignatureStatus& s, const std::string& commitment);

// The transaction id: the first signature of a serialized transaction; ""
// when the bytes hold none.
std::string first_signature(ByteView tx);

}  // namespace velk::rpc
