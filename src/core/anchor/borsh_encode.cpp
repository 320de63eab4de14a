// Borsh encoding of JSON values, type by type.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/anchor/borsh.h"
#include "core/anchor/borsh_detail.h"
#include "core/solana/pubkey.h"
#include "core/util/error.h"

namespace velk {
namespace {

using namespace borsh_detail;

void put_le(Bytes& out, u128 v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void encode_int(const IntKind& s, const ojson& v, Bytes& out, const std::string& what) {
  Wide w = wide_of(v, what);
  const int bits = s.bytes * 8;
  if (w.negative && w.magnitude == 0) w.negative = false;
  bool ok;
  u128 raw;
  if (!s.is_signed) {
    ok = !w.negative && (bits == 128 || w.magnitude < (static_cast<u128>(1) << bits));
    raw = w.magnitude;
  } else {
    const u128 limit = static_cast<u128>(1) << (bits - 1);  // |min|
    ok = w.negative ? w.magnitude <= limit : w.magnitude < limit;
    raw = w.negative ? ~w.magnitude + 1 : w.magnitude;  // two's complement
  }
  if (!ok) throw Error("Borsh: " + what + " out of range for " + s.name + ": " + v.dump());
  put_le(out, raw, s.bytes);
}

Bytes bytes_of(const ojson& v, const std::string& what) {
  if (v.is_binary()) return Bytes(v.get_binary().begin(), v.get_binary().end());
  if (!v.is_array()) throw Error("Borsh: " + what + " must be an array of bytes, got " + v.dump());
  Bytes b;
  b.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_number_integer() || e.get<std::int64_t>() < 0 || e.get<std::int64_t>() > 255)
      throw Error("Borsh: " + what + " holds a value that is not a byte: " + e.dump());
    b.push_back(static_cast<std::uint8_t>(e.get<std::int64_t>()));
  }
  return b;
}

void encode_enum(const ojson& def, const ojson& value, const TypeRegistry& types, Bytes& out, const std::string& what,
                 int depth);
void encode_fields_at(const ojson& fields, const ojson& value, const TypeRegistry& types, Bytes& out,
                      const std::string& what, int depth);

void encode_at(const ojson& type, const ojson& v, const TypeRegistry& types, Bytes& out, const std::string& what,
               int depth) {
  depth_check(depth);
  if (type.is_string()) {
    std::string t = type.get<std::string>();
    if (auto s = int_kind(t)) return encode_int(*s, v, out, what);
    if (t == "bool") {
      if (!v.is_boolean()) throw Error("Borsh: " + what + " must be a boolean, got " + v.dump());
      out.push_back(v.get<bool>() ? 1 : 0);
      return;
    }
    if (t == "f32" || t == "f64") {
      if (!v.is_number()) throw Error("Borsh: " + what + " must be a number, got " + v.dump());
      if (t == "f32") {
        float f = v.get<float>();
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        return put_le(out, u, 4);
      }
      double f = v.get<double>();
      std::uint64_t u;
      std::memcpy(&u, &f, 8);
      return put_le(out, u, 8);
    }
    if (t == "publicKey" || t == "pubkey") {
      if (!v.is_string()) throw Error("Borsh: " + what + " must be a base58 address, got " + v.dump());
      Pubkey k = Pubkey::from_base58(v.get<std::string>());
      out.insert(out.end(), k.bytes.begin(), k.bytes.end());
      return;
    }
    if (t == "string") {
      if (!v.is_string()) throw Error("Borsh: " + what + " must be a string, got " + v.dump());
      const std::string& s = v.get_ref<const std::string&>();
      if (s.size() > std::numeric_limits<std::uint32_t>::max()) throw Error("Borsh: " + what + " too long");
      put_le(out, s.size(), 4);
      out.insert(out.end(), s.begin(), s.end());
      return;
    }
    if (t == "bytes") {
      Bytes b = bytes_of(v, what);
      put_le(out, b.size(), 4);
      out.insert(out.end(), b.begin(), b.end());
      return;
    }
    throw Error("Borsh: unknown type " + t);
  }
  if (!type.is_object()) throw Error("Borsh: bad type " + type.dump());
  if (type.contains("array")) {
    std::size_t n = array_len(type);
    const ojson& elem = type["array"][0];
    if (v.is_binary() && elem == "u8") {
      if (v.get_binary().size() != n)
        throw Error("Borsh: " + what + " must hold " + std::to_string(n) + " bytes");
      out.insert(out.end(), v.get_binary().begin(), v.get_binary().end());
      return;
    }
    if (!v.is_array() || v.size() != n)
      throw Error("Borsh: " + what + " must be an array of " + std::to_string(n) + " elements, got " + v.dump());
    for (std::size_t i = 0; i < n; ++i) encode_at(elem, v[i], types, out, what + "[" + std::to_string(i) + "]", depth + 1);
    return;
  }
  if (type.contains("vec")) {
    const ojson& elem = type["vec"];
    if (v.is_binary() && elem == "u8") {
      put_le(out, v.get_binary().size(), 4);
      out.insert(out.end(), v.get_binary().begin(), v.get_binary().end());
      return;
    }
    if (!v.is_array()) throw Error("Borsh: " + what + " must be an array, got " + v.dump());
    put_le(out, v.size(), 4);
    for (std::size_t i = 0; i < v.size(); ++i)
      encode_at(elem, v[i], types, out, what + "[" + std::to_string(i) + "]", depth + 1);
    return;
  }
  if (type.contains("option") || type.contains("coption")) {
    bool c = type.contains("coption");
    const ojson& inner = c ? type["coption"] : type["option"];
    if (v.is_null()) {
      put_le(out, 0, c ? 4 : 1);
      return;
    }
    put_le(out, 1, c ? 4 : 1);
    return encode_at(inner, v, types, out, what, depth + 1);
  }
  if (type.contains("defined")) {
    std::string name = defined_name(type["defined"]);
    const ojson& def = types.get(name);
    std::string kind = kind_of(def, name);
    if (kind == "struct") return encode_fields_at(def.value("fields", ojson::array()), v, types, out, what, depth + 1);
    if (kind == "enum") return encode_enum(def, v, types, out, what, depth + 1);
    if (kind == "alias") return encode_at(alias_value(def, name), v, types, out, what, depth + 1);
    throw Error("Borsh: unsupported kind of type " + name + ": " + kind);
  }
  throw Error("Borsh: unsupported type " + type.dump());
}

void encode_fields_at(const ojson& fields, const ojson& v, const TypeRegistry& types, Bytes& out,
                      const std::string& what, int depth) {
  if (!fields.is_array()) throw Error("Borsh: bad field list for " + what);
  if (fields.empty()) return;
  if (!named_fields(fields)) {  // tuple struct
    if (!v.is_array() || v.size() != fields.size())
      throw Error("Borsh: " + what + " must be an array of " + std::to_string(fields.size()) + " values");
    for (std::size_t i = 0; i < fields.size(); ++i)
      encode_at(fields[i], v[i], types, out, what + "." + std::to_string(i), depth + 1);
    return;
  }
  if (!v.is_object()) throw Error("Borsh: " + what + " must be an object, got " + v.dump());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string name = idl_name(fields[i], field_entry(what, i));
    std::string sub = what.empty() ? name : what + "." + name;
    auto it = v.find(name);
    if (it == v.end()) throw Error("Borsh: missing field " + sub);
    encode_at(idl_member(fields[i], "type", "field " + sub), *it, types, out, sub, depth + 1);
    names.push_back(std::move(name));
  }
  for (auto it = v.begin(); it != v.end(); ++it)
    if (std::find(names.begin(), names.end(), it.key()) == names.end())
      throw Error("Borsh: unknown field " + (what.empty() ? it.key() : what + "." + it.key()));
}

void encode_enum(const ojson& def, const ojson& v, const TypeRegistry& types, Bytes& out, const std::string& what,
                 int depth) {
  const ojson& variants = enum_variants(def, what);
  std::string name;
  const ojson* payload = nullptr;
  if (v.is_string()) {
    name = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1) {
    name = v.begin().key();
    payload = &v.begin().value();
  } else {
    throw Error("Borsh: " + what + " must name one enum variant, got " + v.dump());
  }
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (idl_name(variants[i], "variant " + std::to_string(i) + " of " + what) != name) continue;
    if (i > 255) throw Error("Borsh: enum with more than 256 variants");
    out.push_back(static_cast<std::uint8_t>(i));
    const ojson fields = variants[i].value("fields", ojson::array());
    if (fields.empty()) return;
    static const ojson kEmpty = ojson::object();
    return encode_fields_at(fields, payload ? *payload : kEmpty, types, out, what + "." + name, depth + 1);
  }
  throw Error("Borsh: " + what + ": unknown enum variant " + name);
}

}  // namespace

void borsh_encode(const ojson& type, const ojson& value, const TypeRegistry& types, Bytes& out) {
  encode_at(type, value, types, out, type_text(type), 0);
}

void borsh_encode_fields(const ojson& fields, const ojson& value, const TypeRegistry& types, Bytes& out) {
  encode_fields_at(fields, value, types, out, "", 0);
}

}  // namespace velk
