// Borsh decoding into JSON values, type by type, with every length read
// from the data bounded by what the data can hold.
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

// Upper bound on the element count of a vec whose elements may encode to zero bytes.
constexpr std::size_t kMaxZeroSizedElements = 1u << 16;

// ------------------------------------------------------------ decoding helpers

void need(ByteView data, std::size_t pos, std::size_t n, const std::string& what) {
  if (pos > data.size() || data.size() - pos < n)
    throw Error("Borsh: data too short reading " + what);
}

u128 get_le(ByteView data, std::size_t& pos, int bytes, const std::string& what) {
  need(data, pos, static_cast<std::size_t>(bytes), what);
  u128 v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | data[pos + static_cast<std::size_t>(i)];
  pos += static_cast<std::size_t>(bytes);
  return v;
}

ojson decode_int(const IntKind& s, ByteView data, std::size_t& pos, const std::string& what) {
  u128 raw = get_le(data, pos, s.bytes, what);
  const int bits = s.bytes * 8;
  if (!s.is_signed) {
    if (bits == 128) return u128_to_string(raw);
    return static_cast<std::uint64_t>(raw);
  }
  i128 value;
  if (bits < 128 && (raw >> (bits - 1)) & 1)
    value = static_cast<i128>(raw) - (static_cast<i128>(1) << bits);
  else
    value = static_cast<i128>(raw);
  if (bits == 128) return i128_to_string(value);
  return static_cast<std::int64_t>(value);
}

bool valid_utf8(const std::string& s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xe0) == 0xc0) { len = 2; cp = c & 0x1f; }
    else if ((c & 0xf0) == 0xe0) { len = 3; cp = c & 0x0f; }
    else if ((c & 0xf8) == 0xf0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += len;
  }
  return true;
}

ojson byte_array(ByteView b) {
  ojson a = ojson::array();
  for (auto x : b) a.push_back(x);
  return a;
}

// Smallest possible encoding of a type, to bound element counts read from the data.
std::size_t min_size(const ojson& type, const TypeRegistry& types, int depth);

std::size_t min_fields_size(const ojson& fields, const TypeRegistry& types, int depth) {
  std::size_t n = 0;
  if (!fields.is_array()) return 0;
  for (const auto& f : fields) n += min_size(f.is_object() && f.contains("type") ? f["type"] : f, types, depth + 1);
  return n;
}

std::size_t min_size(const ojson& type, const TypeRegistry& types, int depth) {
  depth_check(depth);
  if (type.is_string()) {
    std::string t = type.get<std::string>();
    if (auto s = int_kind(t)) return static_cast<std::size_t>(s->bytes);
    if (t == "bool") return 1;
    if (t == "f32") return 4;
    if (t == "f64") return 8;
    if (t == "publicKey" || t == "pubkey") return 32;
    if (t == "string" || t == "bytes") return 4;
    throw Error("Borsh: unknown type " + t);
  }
  if (!type.is_object()) throw Error("Borsh: bad type " + type.dump());
  if (type.contains("vec")) return 4;
  if (type.contains("option")) return 1;
  if (type.contains("coption")) return 4;
  if (type.contains("array")) return array_len(type) * min_size(type["array"][0], types, depth + 1);
  if (type.contains("defined")) {
    const std::string name = defined_name(type["defined"]);
    const ojson& def = types.get(name);
    std::string kind = kind_of(def, name);
    if (kind == "struct") return min_fields_size(def.value("fields", ojson::array()), types, depth);
    if (kind == "enum") return 1;
    if (kind == "alias") return min_size(alias_value(def, name), types, depth + 1);
    throw Error("Borsh: unsupported type kind " + kind);
  }
  throw Error("Borsh: unsupported type " + type.dump());
}

std::size_t read_len(ByteView data, std::size_t& pos, const ojson& elem, const TypeRegistry& types, int depth,
                     const std::string& what) {
  std::size_t n = static_cast<std::size_t>(get_le(data, pos, 4, what + " length"));
  std::size_t each = elem.is_null() ? 1 : min_size(elem, types, depth + 1);
  if (each == 0 ? n > kMaxZeroSizedElements : n > (data.size() - pos) / each)
    throw Error("Borsh: data too short for " + what + " of " + std::to_string(n) + " elements");
  return n;
}

ojson decode_enum(const ojson& def, ByteView data, std::size_t& pos, const TypeRegistry& types,
                  const std::string& what, int depth);
ojson decode_fields_at(const ojson& fields, ByteView data, std::size_t& pos, const TypeRegistry& types,
                       const std::string& what, int depth);

ojson decode_at(const ojson& type, ByteView data, std::size_t& pos, const TypeRegistry& types,
                const std::string& what, int depth) {
  depth_check(depth);
  if (type.is_string()) {
    std::string t = type.get<std::string>();
    if (auto s = int_kind(t)) return decode_int(*s, data, pos, what);
    if (t == "bool") {
      auto b = get_le(data, pos, 1, what);
      if (b > 1) throw Error("Borsh: invalid bool byte in " + what);
      return b == 1;
    }
    if (t == "f32") {
      std::uint32_t u = static_cast<std::uint32_t>(get_le(data, pos, 4, what));
      float f;
      std::memcpy(&f, &u, 4);
      return f;
    }
    if (t == "f64") {
      std::uint64_t u = static_cast<std::uint64_t>(get_le(data, pos, 8, what));
      double f;
      std::memcpy(&f, &u, 8);
      return f;
    }
    if (t == "publicKey" || t == "pubkey") {
      need(data, pos, 32, what);
      Pubkey k = Pubkey::from_bytes(data.subspan(pos, 32));
      pos += 32;
      return k.to_base58();
    }
    if (t == "string" || t == "bytes") {
      std::size_t n = read_len(data, pos, ojson(), types, depth, what);
      ByteView b = data.subspan(pos, n);
      pos += n;
      if (t == "bytes") return byte_array(b);
      std::string s(b.begin(), b.end());
      if (!valid_utf8(s)) throw Error("Borsh: " + what + " is not valid UTF-8");
      return s;
    }
    throw Error("Borsh: unknown type " + t);
  }
  if (!type.is_object()) throw Error("Borsh: bad type " + type.dump());
  if (type.contains("array")) {
    std::size_t n = array_len(type);
    ojson a = ojson::array();
    for (std::size_t i = 0; i < n; ++i)
      a.push_back(decode_at(type["array"][0], data, pos, types, what + "[" + std::to_string(i) + "]", depth + 1));
    return a;
  }
  if (type.contains("vec")) {
    std::size_t n = read_len(data, pos, type["vec"], types, depth, what);
    ojson a = ojson::array();
    for (std::size_t i = 0; i < n; ++i)
      a.push_back(decode_at(type["vec"], data, pos, types, what + "[" + std::to_string(i) + "]", depth + 1));
    return a;
  }
  if (type.contains("option") || type.contains("coption")) {
    bool c = type.contains("coption");
    auto tag = get_le(data, pos, c ? 4 : 1, what);
    if (tag == 0) return nullptr;
    if (tag != 1) throw Error("Borsh: invalid option tag in " + what);
    return decode_at(c ? type["coption"] : type["option"], data, pos, types, what, depth + 1);
  }
  if (type.contains("defined")) {
    std::string name = defined_name(type["defined"]);
    const ojson& def = types.get(name);
    std::string kind = kind_of(def, name);
    if (kind == "struct") return decode_fields_at(def.value("fields", ojson::array()), data, pos, types, what, depth + 1);
    if (kind == "enum") return decode_enum(def, data, pos, types, what, depth + 1);
    if (kind == "alias") return decode_at(alias_value(def, name), data, pos, types, what, depth + 1);
    throw Error("Borsh: unsupported kind of type " + name + ": " + kind);
  }
  throw Error("Borsh: unsupported type " + type.dump());
}

ojson decode_fields_at(const ojson& fields, ByteView data, std::size_t& pos, const TypeRegistry& types,
                       const std::string& what, int depth) {
  if (!fields.is_array()) throw Error("Borsh: bad field list for " + what);
  if (!fields.empty() && !named_fields(fields)) {
    ojson a = ojson::array();
    for (std::size_t i = 0; i < fields.size(); ++i)
      a.push_back(decode_at(fields[i], data, pos, types, what + "." + std::to_string(i), depth + 1));
    return a;
  }
  ojson o = ojson::object();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string name = idl_name(fields[i], field_entry(what, i));
    const std::string sub = what.empty() ? name : what + "." + name;
    o[name] = decode_at(idl_member(fields[i], "type", "field " + sub), data, pos, types, sub, depth + 1);
  }
  return o;
}

ojson decode_enum(const ojson& def, ByteView data, std::size_t& pos, const TypeRegistry& types,
                  const std::string& what, int depth) {
  const ojson& variants = enum_variants(def, what);
  auto tag = static_cast<std::size_t>(get_le(data, pos, 1, what));
  if (tag >= variants.size()) throw Error("Borsh: invalid enum variant " + std::to_string(tag) + " in " + what);
  std::string name = idl_name(variants[tag], "variant " + std::to_string(tag) + " of " + what);
  ojson fields = variants[tag].value("fields", ojson::array());
  ojson o = ojson::object();
  o[name] = fields.empty() ? ojson::object() : decode_fields_at(fields, data, pos, types, what + "." + name, depth + 1);
  return o;
}

}  // namespace

ojson borsh_decode(const ojson& type, ByteView data, std::size_t& pos, const TypeRegistry& types) {
  return decode_at(type, data, pos, types, type_text(type), 0);
}

ojson borsh_decode_fields(const ojson& fields, ByteView data, std::size_t& pos, const TypeRegistry& types) {
  return decode_fields_at(fields, data, pos, types, "", 0);
}

}  // namespace velk
