// The parts of Borsh that are not one direction: the description's type
// entries, the integer kinds and 128-bit decimal text, and the registry of
// named types. Encoding is in borsh_encode.cpp, decoding in borsh_decode.cpp.
#include "core/anchor/borsh.h"

#include <string>

#include "core/anchor/borsh_detail.h"
#include "core/util/error.h"

namespace velk {
namespace borsh_detail {

namespace {

constexpr int kMaxDepth = 64;

constexpr IntKind kInts[] = {{"u8", 1, false},  {"i8", 1, true},   {"u16", 2, false}, {"i16", 2, true},
                             {"u32", 4, false}, {"i32", 4, true},   {"u64", 8, false}, {"i64", 8, true},
                             {"u128", 16, false}, {"i128", 16, true}};

}  // namespace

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

// Judged by the first entry alone. An empty list is not "named", so callers deal with that case
// themselves.
bool named_fields(const ojson& fields) {
  return !fields.empty() && fields[0].is_object() && fields[0].contains("name");
}

}  // namespace borsh_detail

using borsh_detail::Wide;
using borsh_detail::wide_of;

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

}  // namespace velk
