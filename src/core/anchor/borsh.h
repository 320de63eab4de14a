#pragma once
// Borsh encoding of the types an Anchor interface description can name, with values held
// as JSON:
//   u8..u64, i8..i64      JSON integers (a decimal string is accepted on input)
//   u128, i128            decimal strings on output; JSON integers or decimal strings on input
//   f32, f64              JSON numbers
//   bool                  JSON booleans
//   publicKey / pubkey    base58 strings
//   string                JSON strings (UTF-8)
//   bytes, [u8; N]        arrays of byte values (a JSON binary value is accepted on input)
//   {"array": [T, N]}     arrays of N values, no length prefix
//   {"vec": T}            arrays, u32 LE length prefix
//   {"option": T}         null or the value, 0/1 tag byte
//   {"defined": "Name"} / {"defined": {"name": "Name"}}
//                         structs as objects keyed by field name (tuple structs as arrays);
//                         enums as {"Variant": fields} on output ({} for a unit variant),
//                         and either that or the bare variant name on input.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/util/bytes.h"

namespace velk {

using ojson = nlohmann::ordered_json;

using u128 = unsigned __int128;
using i128 = __int128;

// Decimal text of a 128-bit value and back; parsing throws Error on bad text or overflow.
std::string u128_to_string(u128 v);
std::string i128_to_string(i128 v);
u128 parse_u128(std::string_view text);
i128 parse_i128(std::string_view text);
// A decoded integer field (JSON integer or decimal string) as u128; throws Error otherwise
// or when it is negative.
u128 json_to_u128(const ojson& v);

// Named type definitions ({"kind": "struct"|"enum", ...}) of one description.
class TypeRegistry {
 public:
  TypeRegistry() = default;
  // From the `types` list and the `accounts` entries (which carry their own type in the
  // earlier layout); throws Error on an entry without a name.
  static TypeRegistry from_idl(const ojson& idl);

  void add(const std::string& name, const ojson& def) { defs_[name] = def; }
  // Throws Error("Unknown type ...") when missing.
  const ojson& get(const std::string& name) const;
  bool has(const std::string& name) const { return defs_.count(name) != 0; }

 private:
  std::map<std::string, ojson> defs_;
};

// Appends the encoding of `value` as `type`; throws Error naming the offending field.
void borsh_encode(const ojson& type, const ojson& value, const TypeRegistry& types, Bytes& out);
// Encodes a named struct's fields.
void borsh_encode_fields(const ojson& fields, const ojson& value, const TypeRegistry& types, Bytes& out);

// Reads one value of `type` at pos and advances pos; throws Error on short data or a bad
// tag byte.
ojson borsh_decode(const ojson& type, ByteView data, std::size_t& pos, const TypeRegistry& types);
ojson borsh_decode_fields(const ojson& fields, ByteView data, std::size_t& pos, const TypeRegistry& types);

}  // namespace velk
