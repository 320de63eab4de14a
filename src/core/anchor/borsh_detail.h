#pragma once
// What the Borsh encoder and decoder share: reading an interface description's
// type entries (with errors that name the entry) and the integer kinds.
#include <cstddef>
#include <string>

#include "core/anchor/borsh.h"

namespace velk::borsh_detail {

struct IntKind {
  const char* name;
  int bytes;
  bool is_signed;
};
// The kind named `name` (u8 ... i128), or null.
const IntKind* int_kind(const std::string& name);

std::string type_text(const ojson& type);
// Throws Error past the deepest nesting of types followed.
void depth_check(int depth);

// Members of a description's entries (fields, variants, type definitions):
// a missing or mistyped one is an Error that names the entry, never one of
// the JSON library's own exceptions.
const ojson& idl_member(const ojson& entry, const char* key, const std::string& entry_name);
std::string idl_name(const ojson& entry, const std::string& entry_name);
// A type definition's kind; "" when it has none.
std::string kind_of(const ojson& def, const std::string& type_name);
const ojson& alias_value(const ojson& def, const std::string& type_name);
// `what`: the value being read or written, whose type is the enum.
const ojson& enum_variants(const ojson& def, const std::string& what);
std::string field_entry(const std::string& what, std::size_t index);
// Name of a defined type: {"defined": "X"} (earlier layout) or {"defined": {"name": "X"}}.
std::string defined_name(const ojson& d);
std::size_t array_len(const ojson& type);
// Fields with names (a struct) rather than bare types (a tuple struct).
bool named_fields(const ojson& fields);

// A JSON integer or decimal string as sign + magnitude.
struct Wide {
  bool negative = false;
  u128 magnitude = 0;
};
Wide wide_of(const ojson& v, const std::string& what);

}  // namespace velk::borsh_detail
