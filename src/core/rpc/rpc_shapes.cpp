#include "core/rpc/rpc_shapes.h"

#include <limits>

#include "core/crypto/base58.h"
#include "core/rpc/rpc_errors.h"
#include "core/solana/base64.h"
#include "core/solana/transaction.h"

using json = nlohmann::json;

namespace velk::rpc {

[[noreturn]] void bad_shape(const std::string& method, const std::string& why) {
  throw RpcTransportError("Unexpected " + method + " reply: " + why);
}

const json& member(const json& obj, const char* key, const std::string& method) {
  if (!obj.is_object()) bad_shape(method, std::string("expected an object holding '") + key + "'");
  auto it = obj.find(key);
  if (it == obj.end()) bad_shape(method, std::string("'") + key + "' is missing");
  return *it;
}

std::uint64_t as_u64(const json& v, const char* what, const std::string& method) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<long long>() >= 0) return static_cast<std::uint64_t>(v.get<long long>());
  bad_shape(method, std::string("'") + what + "' is not an unsigned integer");
}

const std::string& as_string(const json& v, const char* what, const std::string& method) {
  if (!v.is_string()) bad_shape(method, std::string("'") + what + "' is not a string");
  return v.get_ref<const std::string&>();
}

// {"context": ..., "value": X} -> X
const json& value_of(const json& result, const std::string& method) { return member(result, "value", method); }

Pubkey as_pubkey(const json& v, const char* what, const std::string& method) {
  try {
    return Pubkey::from_base58(as_string(v, what, method));
  } catch (const RpcTransportError&) {
    throw;
  } catch (const std::exception& e) {
    bad_shape(method, std::string("'") + what + "': " + e.what());
  }
}

void check_signature_text(const std::string& sig, const std::string& method) {
  Bytes raw;
  try {
    raw = base58_decode(sig);
  } catch (const std::exception& e) {
    bad_shape(method, std::string("signature: ") + e.what());
  }
  if (raw.size() != 64) bad_shape(method, "signature is not 64 bytes");
}

AccountInfo parse_account(const json& v, const std::string& method) {
  AccountInfo a;
  a.lamports = as_u64(member(v, "lamports", method), "lamports", method);
  a.owner = as_pubkey(member(v, "owner", method), "owner", method);
  const json& exec = member(v, "executable", method);
  if (!exec.is_boolean()) bad_shape(method, "'executable' is not a boolean");
  a.executable = exec.get<bool>();
  // Some servers write u64::MAX as a floating-point number.
  const json& rent = member(v, "rentEpoch", method);
  if (rent.is_number_float() && rent.get<double>() >= 0) {
    const double d = rent.get<double>();
    a.rent_epoch = d >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                : static_cast<std::uint64_t>(d);
  } else {
    a.rent_epoch = as_u64(rent, "rentEpoch", method);
  }
  const json& data = member(v, "data", method);
  if (!data.is_array() || data.size() != 2 || !data[0].is_string() || data[1] != "base64")
    bad_shape(method, "'data' is not [\"...\", \"base64\"]");
  try {
    a.data = base64_decode(data[0].get_ref<const std::string&>());
  } catch (const std::exception& e) {
    bad_shape(method, std::string("'data': ") + e.what());
  }
  return a;
}

std::optional<SignatureStatus> parse_status(const json& v, const std::string& method) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_object()) bad_shape(method, "status is not an object");
  SignatureStatus s;
  if (auto it = v.find("slot"); it != v.end() && !it->is_null()) s.slot = as_u64(*it, "slot", method);
  if (auto it = v.find("confirmations"); it != v.end() && !it->is_null())
    s.confirmations = as_u64(*it, "confirmations", method);
  s.err = member(v, "err", method);
  if (auto it = v.find("confirmationStatus"); it != v.end() && !it->is_null())
    s.confirmation_status = as_string(*it, "confirmationStatus", method);
  return s;
}

bool reaches(const SignatureStatus& s, const std::string& commitment) {
  const std::string& level = s.confirmation_status;
  const bool rooted = level.empty() && !s.confirmations.has_value();
  if (commitment == "processed") return true;
  if (commitment == "finalized") return level == "finalized" || rooted;
  return level == "confirmed" || level == "finalized" || rooted;
}

// The transaction id: the first signature of a serialized transaction; ""
// when the bytes hold none.
std::string first_signature(ByteView tx) {
  try {
    std::size_t pos = 0;
    if (read_compact_u16(tx, pos) == 0 || tx.size() < pos + 64) return {};
    return base58_encode(tx.subspan(pos, 64));
  } catch (const Error&) {
    return {};
  }
}

}  // namespace velk::rpc
