/*
 * Converts between JSON values and Borsh bytes, led at run time by type descriptions that are
 * themselves JSON. The public functions at the end start a recursive walk: encode_at and decode_at
 * branch on the type, look up defined names in the TypeRegistry, and pass structs and enums to
 * helpers that call back into them. Encoding appends to one shared output buffer, while decoding
 * moves one shared position through the input. A dotted path in `what` and a nesting depth travel
 * with each call, so that errors name the value at fault and runaway types are stopped. Integers
 * pass through 128-bit arithmetic in both directions, whatever their width.
 */
#include "core/anchor/borsh.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/solana/pubkey.h"
#include "core/util/error.h"

namespace velk {
namespace {

// Levels are counted per call rather than per type: a struct costs two (its field list, then the
// field) and an enum with fields three. A type that refers to itself without consuming data, such
// as an alias of itself, ends in an Error here instead of exhausting the stack.
constexpr int kMaxDepth = 64;
// Upper bound on the element count of a vec whose elements may encode to zero bytes.
constexpr std::size_t kMaxZeroSizedElements = 1u << 16;

// Width and signedness are all that encode_int and decode_int need, so one code path serves all
// ten integer types.
struct IntKind {
  const char* name;
  int bytes;
  bool is_signed;
};
constexpr IntKind kInts[] = {{"u8", 1, false},  {"i8", 1, true},   {"u16", 2, false}, {"i16", 2, true},
                             {"u32", 4, false}, {"i32", 4, true},   {"u64", 8, false}, {"i64", 8, true},
                             {"u128", 16, false}, {"i128", 16, true}};

// Null means "not an integer type", which lets callers test the result and go on to the other type
// names. The pointer refers to the static table, so it stays valid.
const IntKind* int_kind(const std::string& name) {
  for (const auto& s : kInts)
    if (name == s.name) return &s;
  return nullptr;
}

// Gives the outermost value a label for error messages, since it has no field name of its own.
std::string type_text(const ojson& type) { return type.is_string() ? type.get<std::string>() : type.dump(); }

void depth_check(int depth) {
  if (depth > kMaxDepth) throw Error("Borsh: type nesting too deep");
}

// Members of a description's entries (fields, variants, type definitions):
// a missing or mistyped one is an Error that names the entry, never one of
// the JSON library's own exceptions.
const ojson& idl_member(const ojson& entry, const char* key, const std::string& entry_name) {
  if (entry.is_object())
    if (auto it = entry.find(key); it != entry.end()) return *it;
  throw Error("Invalid IDL: " + entry_name + " has no " + key);
}

std::string idl_name(const ojson& entry, const std::string& entry_name) {
  const ojson& name = idl_member(entry, "name", entry_name);
  if (!name.is_string()) throw Error("Invalid IDL: the name of " + entry_name + " is not text");
  return name.get<std::string>();
}

// A type definition's kind; "" when it has none.
std::string kind_of(const ojson& def, const std::string& type_name) {
  // A missing kind comes back as "" rather than as an error here; the callers compare it with the
  // kinds they know and then throw for an unsupported kind.
  if (!def.is_object()) throw Error("Invalid IDL: type " + type_name + " is not an object");
  auto it = def.find("kind");
  if (it == def.end() || it->is_null()) return {};
  if (!it->is_string()) throw Error("Invalid IDL: the kind of type " + type_name + " is not text");
  return it->get<std::string>();
}

const ojson& alias_value(const ojson& def, const std::string& type_name) {
  return idl_member(def, "value", "alias type " + type_name);
}

// `what`: the value being read or written, whose type is the enum.
const ojson& enum_variants(const ojson& def, const std::string& what) {
  const ojson& variants = idl_member(def, "variants", "the enum type of " + what);
  if (!variants.is_array()) throw Error("Invalid IDL: the variants of the enum type of " + what + " are not a list");
  return variants;
}

// With index 2 and `what` "order.side" this gives "field 2 of order.side". `what` is empty for a
// top-level field list, and then only "field 2" is left.
std::string field_entry(const std::string& what, std::size_t index) {
  return "field " + std::to_string(index) + (what.empty() ? std::string() : " of " + what);
}

// Name of a defined type: {"defined": "X"} (earlier layout) or {"defined": {"name": "X"}}.
std::string defined_name(const ojson& d) {
  if (d.is_string()) return d.get<std::string>();
  if (d.is_object() && d.contains("name") && d["name"].is_string()) return d["name"].get<std::string>();
  throw Error("Borsh: bad defined type " + d.dump());
}

// The type must already be known to contain "array", because indexing a const JSON object with an
// absent key is undefined. A length above the int64 range turns negative in the int64 read and is
// refused with the other negative ones.
std::size_t array_len(const ojson& type) {
  const ojson& a = type["array"];
  if (!a.is_array() || a.size() != 2 || !a[1].is_number_integer() || a[1].get<std::int64_t>() < 0)
    throw Error("Borsh: bad array type " + type.dump());
  return a[1].get<std::size_t>();
}

// ------------------------------------------------------------ integers

// A JSON integer or decimal string as sign + magnitude.
struct Wide {
  // Can be true with magnitude 0, for the text "-0"; users of the struct have to treat that as
  // plain zero.
  bool negative = false;
  u128 magnitude = 0;
};

// The unsigned test has to come first: is_number_integer is also true for unsigned values, and
// those above the int64 maximum would not survive the int64 read below. Floating-point numbers are
// refused, even whole ones such as 1.0.
Wide wide_of(const ojson& v, const std::string& what) {
  if (v.is_number_unsigned()) return {false, v.get<std::uint64_t>()};
  if (v.is_number_integer()) {
    std::int64_t x = v.get<std::int64_t>();
    // Widened before negating, because the int64 minimum has no positive counterpart in 64 bits;
    // here it becomes magnitude 2^63.
    return x < 0 ? Wide{true, static_cast<u128>(-(static_cast<i128>(x)))} : Wide{false, static_cast<u128>(x)};
  }
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    bool neg = !s.empty() && s[0] == '-';
    return {neg, parse_u128(neg ? std::string_view(s).substr(1) : std::string_view(s))};
  }
  throw Error("Borsh: " + what + " must be an integer, got " + v.dump());
}

// Lowest byte first: 0x0102 in two bytes is written as 02 01. Bits above the given width are
// dropped silently, so the value must have been range-checked before.
void put_le(Bytes& out, u128 v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Checks the range on sign and magnitude, before anything is written. For i8 the limit is 128:
// -128 passes because its magnitude may equal the limit, while 128 and -129 are refused.
void encode_int(const IntKind& s, const ojson& v, Bytes& out, const std::string& what) {
  Wide w = wide_of(v, what);
  const int bits = s.bytes * 8;
  if (w.negative && w.magnitude == 0) w.negative = false;
  bool ok;
  u128 raw;
  if (!s.is_signed) {
    // The 128-bit case is tested first because shifting a 128-bit value by 128 is undefined; any
    // u128 magnitude fits there anyway.
    ok = !w.negative && (bits == 128 || w.magnitude < (static_cast<u128>(1) << bits));
    raw = w.magnitude;
  } else {
    const u128 limit = static_cast<u128>(1) << (bits - 1);  // |min|
    ok = w.negative ? w.magnitude <= limit : w.magnitude < limit;
    // The negation is done on all 128 bits and put_le keeps the low ones: -2 as i16 becomes
    // ...FFFE and is written as FE FF.
    raw = w.negative ? ~w.magnitude + 1 : w.magnitude;  // two's complement
  }
  if (!ok) throw Error("Borsh: " + what + " out of range for " + s.name + ": " + v.dump());
  put_le(out, raw, s.bytes);
}

// ------------------------------------------------------------ decoding helpers

void need(ByteView data, std::size_t pos, std::size_t n, const std::string& what) {
  // The first test keeps the subtraction from wrapping below zero. Comparing the remaining size
  // with n, rather than pos + n with the size, avoids an overflow when n is large.
  if (pos > data.size() || data.size() - pos < n)
    throw Error("Borsh: data too short reading " + what);
}

// Reads from the highest byte down, so 02 01 yields 0x0102. pos moves only once the bounds check
// has passed, so a failed read leaves it at the start of this integer.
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
    // 128-bit results are returned as decimal text because the JSON library's integers hold 64
    // bits at most.
    if (bits == 128) return u128_to_string(raw);
    return static_cast<std::uint64_t>(raw);
  }
  i128 value;
  // Sign extension for the narrower widths: the i8 byte FE is 254 with its top bit set, and 254 -
  // 256 gives -2. At 128 bits the cast alone does this, and the shift would be out of range.
  if (bits < 128 && (raw >> (bits - 1)) & 1)
    value = static_cast<i128>(raw) - (static_cast<i128>(1) << bits);
  else
    value = static_cast<i128>(raw);
  if (bits == 128) return i128_to_string(value);
  return static_cast<std::int64_t>(value);
}

// Decodes each sequence to its code point, since checking only the byte patterns would let through
// values that UTF-8 forbids. Strings read from the data are checked with this because the JSON
// library throws its own exception when it dumps invalid UTF-8.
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
    // Refuses overlong forms, values past U+10FFFF and surrogates. For example, C0 80 has a
    // well-formed pattern but decodes to 0, which belongs in one byte, so it fails the two-byte
    // minimum of 0x80.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += len;
  }
  return true;
}

// Accepts a JSON binary value as it is, or an array whose elements must be integers from 0 to 255;
// nothing is truncated to fit a byte.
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

ojson byte_array(ByteView b) {
  ojson a = ojson::array();
  for (auto x : b) a.push_back(x);
  return a;
}

// Smallest possible encoding of a type, to bound element counts read from the data.
std::size_t min_size(const ojson& type, const TypeRegistry& types, int depth);

// An entry is either a named field with a "type" member or, in a tuple struct, the type itself. A
// field list that is not an array counts as 0 here; decode_fields_at throws for it when such a
// value is read.
std::size_t min_fields_size(const ojson& fields, const TypeRegistry& types, int depth) {
  std::size_t n = 0;
  if (!fields.is_array()) return 0;
  for (const auto& f : fields) n += min_size(f.is_object() && f.contains("type") ? f["type"] : f, types, depth + 1);
  return n;
}

// Follows the type without looking at data and adds up the least it can occupy: a struct of a u64
// and an option of anything gives 8 + 1 = 9. Vecs, options and enums count only their prefix or
// tag and are not entered, so a type that contains itself through one of them still ends.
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

// Reads a u32 count and refuses it before any element is read if the rest of the data could not
// hold that many. A null `elem` stands for single bytes, as in strings, and there the check also
// guarantees that the caller's subspan stays in range.
std::size_t read_len(ByteView data, std::size_t& pos, const ojson& elem, const TypeRegistry& types, int depth,
                     const std::string& what) {
  std::size_t n = static_cast<std::size_t>(get_le(data, pos, 4, what + " length"));
  std::size_t each = elem.is_null() ? 1 : min_size(elem, types, depth + 1);
  // pos is already past the prefix here. Dividing instead of multiplying avoids overflow: with 10
  // bytes left and u32 elements, 10 / 4 = 2, so a count of 3 is refused. Elements that may take no
  // bytes give no such bound, hence the fixed limit.
  if (each == 0 ? n > kMaxZeroSizedElements : n > (data.size() - pos) / each)
    throw Error("Borsh: data too short for " + what + " of " + std::to_string(n) + " elements");
  return n;
}

// Declared ahead because encode_at and decode_at reach these helpers and the helpers call back
// into them.
void encode_enum(const ojson& def, const ojson& value, const TypeRegistry& types, Bytes& out, const std::string& what,
                 int depth);
ojson decode_enum(const ojson& def, ByteView data, std::size_t& pos, const TypeRegistry& types,
                  const std::string& what, int depth);

void encode_fields_at(const ojson& fields, const ojson& value, const TypeRegistry& types, Bytes& out,
                      const std::string& what, int depth);
ojson decode_fields_at(const ojson& fields, ByteView data, std::size_t& pos, const TypeRegistry& types,
                       const std::string& what, int depth);

// Picks the encoding from the type and checks that the JSON value suits it. Bytes go straight into
// `out`, so when a later field throws, what was written before it stays there and the caller must
// discard it.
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
        // f32 values are narrowed to float first; the bit pattern is then copied into an integer
        // so that put_le fixes the byte order whatever the host's: 1.0 is written as 00 00 80 3F.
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
      // The prefix counts bytes, not characters: "é" in UTF-8 is written with length 2.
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
    // The binary shortcut applies to u8 elements only; a binary value given for another element
    // type falls through and is refused as not being an array.
    if (v.is_binary() && elem == "u8") {
      if (v.get_binary().size() != n)
        throw Error("Borsh: " + what + " must hold " + std::to_string(n) + " bytes");
      out.insert(out.end(), v.get_binary().begin(), v.get_binary().end());
      return;
    }
    // No length is written for a fixed array, so a wrong element count would shift everything
    // after it; the count has to match exactly.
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
    // The two forms differ only in the width of the tag: one byte for "option", four bytes for
    // "coption".
    bool c = type.contains("coption");
    const ojson& inner = c ? type["coption"] : type["option"];
    // An absent value is the tag alone; no padding is written in place of the inner type.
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

// Judged by the first entry alone. An empty list is not "named", so callers deal with that case
// themselves.
bool named_fields(const ojson& fields) {
  return !fields.empty() && fields[0].is_object() && fields[0].contains("name");
}

// Writes the fields in the order of the description, whatever the key order of the JSON object,
// because the bytes carry no names. With fields a: u8 and b: u8, the value {"b": 2, "a": 1} gives
// 01 02.
void encode_fields_at(const ojson& fields, const ojson& v, const TypeRegistry& types, Bytes& out,
                      const std::string& what, int depth) {
  if (!fields.is_array()) throw Error("Borsh: bad field list for " + what);
  // A struct without fields takes no bytes, and the value given for it is not looked at.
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
  // Catches misspelled or surplus keys, which would otherwise be dropped without notice. This runs
  // after the fields are written, so `out` already holds them when it throws.
  for (auto it = v.begin(); it != v.end(); ++it)
    if (std::find(names.begin(), names.end(), it.key()) == names.end())
      throw Error("Borsh: unknown field " + (what.empty() ? it.key() : what + "." + it.key()));
}

// The tag byte is the variant's position in the list, followed by its fields. With variants A and
// B, where B has x: u8, the value {"B": {"x": 7}} gives 01 07, and "A" or {"A": {}} gives 00.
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
    // Position 255 is the last that fits the one-byte tag; without this test the cast below would
    // wrap to the tag of another variant.
    if (i > 255) throw Error("Borsh: enum with more than 256 variants");
    out.push_back(static_cast<std::uint8_t>(i));
    const ojson fields = variants[i].value("fields", ojson::array());
    if (fields.empty()) return;
    static const ojson kEmpty = ojson::object();
    // A bare variant name brings no payload. If the variant does have fields, the empty object
    // makes encode_fields_at throw, so the omission is reported rather than encoded.
    return encode_fields_at(fields, payload ? *payload : kEmpty, types, out, what + "." + name, depth + 1);
  }
  throw Error("Borsh: " + what + ": unknown enum variant " + name);
}

// The counterpart of encode_at, with the same choice of types. Each branch advances pos past
// exactly what it read, which is how the next field finds its start; after an Error, pos is left
// wherever reading stopped.
ojson decode_at(const ojson& type, ByteView data, std::size_t& pos, const TypeRegistry& types,
                const std::string& what, int depth) {
  depth_check(depth);
  if (type.is_string()) {
    std::string t = type.get<std::string>();
    if (auto s = int_kind(t)) return decode_int(*s, data, pos, what);
    if (t == "bool") {
      auto b = get_le(data, pos, 1, what);
      // Only 0 and 1 are accepted; another byte usually means that the data does not match the
      // type.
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
      // Unlike the integer reads, this one bypasses get_le, so it has to check the bounds before
      // taking the subspan and move pos itself.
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
    // The count comes from the type, and nothing is read from the data for it; elements follow one
    // another directly.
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
    // A tag other than 0 or 1 is refused rather than taken as "present", since reading on would
    // decode unrelated bytes as the inner value.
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
  // Tuple structs become arrays; an empty list goes on to the object branch and yields {}.
  // encode_fields_at accepts both shapes back.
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
    // The ordered JSON type keeps insertion order, so the keys come out in the order of the
    // description.
    o[name] = decode_at(idl_member(fields[i], "type", "field " + sub), data, pos, types, sub, depth + 1);
  }
  return o;
}

ojson decode_enum(const ojson& def, ByteView data, std::size_t& pos, const TypeRegistry& types,
                  const std::string& what, int depth) {
  const ojson& variants = enum_variants(def, what);
  auto tag = static_cast<std::size_t>(get_le(data, pos, 1, what));
  // Also protects the indexing below, since the tag comes straight from the data.
  if (tag >= variants.size()) throw Error("Borsh: invalid enum variant " + std::to_string(tag) + " in " + what);
  std::string name = idl_name(variants[tag], "variant " + std::to_string(tag) + " of " + what);
  ojson fields = variants[tag].value("fields", ojson::array());
  ojson o = ojson::object();
  // The result is an object with one key even for a unit variant, which gives {"A": {}};
  // encode_enum takes that form back.
  o[name] = fields.empty() ? ojson::object() : decode_fields_at(fields, data, pos, types, what + "." + name, depth + 1);
  return o;
}

}  // namespace

// ------------------------------------------------------------ public

std::string u128_to_string(u128 v) {
  // The loop below would produce an empty string for zero.
  if (v == 0) return "0";
  std::string s;
  while (v) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}

std::string i128_to_string(i128 v) {
  if (v >= 0) return u128_to_string(static_cast<u128>(v));
  // Negated as an unsigned value, because the i128 minimum cannot be negated as a signed one; this
  // way it gives 2^127.
  return "-" + u128_to_string(~static_cast<u128>(v) + 1);
}

// Takes decimal digits only, so a sign or a space is an error. The largest u128 has 39 digits,
// which sets the length limit; leading zeros count towards it.
u128 parse_u128(std::string_view text) {
  if (text.empty() || text.size() > 39) throw Error("Invalid unsigned integer: \"" + std::string(text) + "\"");
  u128 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw Error("Invalid unsigned integer: \"" + std::string(text) + "\"");
    u128 next = v * 10 + static_cast<u128>(c - '0');
    // Detects wrap-around: if v * 10 + digit passes 2^128, the wrapped result divided by 10 no
    // longer gives v. The text of 2^128 itself wraps to 0 at its last digit and is caught this
    // way.
    if (next / 10 != v) throw Error("Integer too large for 128 bits: " + std::string(text));
    v = next;
  }
  return v;
}

i128 parse_i128(std::string_view text) {
  bool neg = !text.empty() && text[0] == '-';
  u128 m = parse_u128(neg ? text.substr(1) : text);
  const u128 limit = static_cast<u128>(1) << 127;
  // The negative side reaches one further: -2^127 is valid and 2^127 is not.
  if (neg ? m > limit : m >= limit) throw Error("Integer out of range for i128: " + std::string(text));
  return neg ? static_cast<i128>(~m + 1) : static_cast<i128>(m);
}

u128 json_to_u128(const ojson& v) {
  Wide w = wide_of(v, "value");
  // "-0" passes and gives 0.
  if (w.negative && w.magnitude != 0) throw Error("Expected a non-negative integer, got " + v.dump());
  return w.magnitude;
}

TypeRegistry TypeRegistry::from_idl(const ojson& idl) {
  TypeRegistry r;
  // The order matters for duplicates: add replaces an earlier definition, so an entry in
  // "accounts" wins over one of the same name in "types". A list that is absent or null is
  // skipped.
  for (const char* list : {"types", "accounts"}) {
    auto it = idl.find(list);
    if (it == idl.end() || it->is_null()) continue;
    if (!it->is_array()) throw Error(std::string("Invalid IDL: ") + list + " must be a list");
    for (const auto& t : *it) {
      if (!t.is_object() || !t.contains("name") || !t["name"].is_string() || t["name"].get<std::string>().empty())
        throw Error(std::string("Invalid IDL: an entry of ") + list + " has no name");
      if (!t.contains("type") || !t["type"].is_object())
        throw Error("Invalid IDL: type " + t["name"].get<std::string>() + " has no definition");
      r.add(t["name"].get<std::string>(), t["type"]);
    }
  }
  return r;
}

// The reference points into the registry, and the recursive walk holds it across nested calls, so
// the registry must outlive the call and must not be changed meanwhile.
const ojson& TypeRegistry::get(const std::string& name) const {
  auto it = defs_.find(name);
  if (it == defs_.end()) throw Error("Unknown type " + name + " in IDL");
  return it->second;
}

void borsh_encode(const ojson& type, const ojson& value, const TypeRegistry& types, Bytes& out) {
  encode_at(type, value, types, out, type_text(type), 0);
}

// Starts with an empty path, so errors name a field directly, as in "amount" or "order.price",
// with no type in front.
void borsh_encode_fields(const ojson& fields, const ojson& value, const TypeRegistry& types, Bytes& out) {
  encode_fields_at(fields, value, types, out, "", 0);
}

// Bytes left over after the value are not an error. Calls can be chained on the same pos, and a
// caller that expects the data to end here has to compare pos with its size.
ojson borsh_decode(const ojson& type, ByteView data, std::size_t& pos, const TypeRegistry& types) {
  return decode_at(type, data, pos, types, type_text(type), 0);
}

ojson borsh_decode_fields(const ojson& fields, ByteView data, std::size_t& pos, const TypeRegistry& types) {
  return decode_fields_at(fields, data, pos, types, "", 0);
}

}  // namespace velk
