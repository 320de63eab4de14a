#include "core/anchor/idl.h"

#include "core/util/error.h"
#include "core/util/json_depth.h"

namespace velk {
namespace {

// Truthiness of a JSON value, the way a loosely written description is read.
bool truthy(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null: return false;
    case ojson::value_t::boolean: return v.get<bool>();
    case ojson::value_t::number_integer: return v.get<std::int64_t>() != 0;
    case ojson::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
    case ojson::value_t::number_float: return v.get<double>() != 0.0;
    case ojson::value_t::string:
    case ojson::value_t::array:
    case ojson::value_t::object:
    // The library's empty() works for arrays and objects but is false for any string, hence the
    // second test. A text such as "0" or "false" counts as true.
    case ojson::value_t::binary: return !v.empty() && !(v.is_string() && v.get_ref<const std::string&>().empty());
    default: return false;
  }
}

bool non_empty_string(const ojson& obj, const char* key) {
  if (!obj.is_object()) return false;
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

bool non_empty_member(const ojson& obj, const char* key) {
  if (!obj.is_object()) return false;
  auto it = obj.find(key);
  return it != obj.end() && truthy(*it);
}

}  // namespace

ojson _deep_replace_pubkey(const ojson& value) {
  if (value.is_string()) return value.get_ref<const std::string&>() == "pubkey" ? ojson("publicKey") : value;
  if (value.is_array()) {
    ojson out = ojson::array();
    for (const auto& e : value) out.push_back(_deep_replace_pubkey(e));
    return out;
  }
  if (value.is_object()) {
    ojson out = ojson::object();
    // Only the value goes through the replacement, and ordered_json keeps the members in the order
    // they are added.
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = _deep_replace_pubkey(it.value());
    return out;
  }
  return value;
}

ojson _strip_unknown_fields_from_ix_accounts(const ojson& accounts) {
  ojson out = ojson::array();
  if (!accounts.is_array()) return out;
  for (const auto& a : accounts) {
    if (!non_empty_string(a, "name")) continue;
    // The older flag decides whenever it is present and not null, so isMut false beats writable
    // true. With only writable true, isMut comes out true; with neither key it is false.
    auto flag = [&](const char* old_key, const char* new_key) {
      auto it = a.find(old_key);
      if (it != a.end() && !it->is_null()) return truthy(*it);
      auto jt = a.find(new_key);
      return jt != a.end() && truthy(*jt);
    };
    ojson e = ojson::object();
    e["name"] = a["name"];
    e["isMut"] = flag("isMut", "writable");
    e["isSigner"] = flag("isSigner", "signer");
    out.push_back(std::move(e));
  }
  return out;
}

FixedIdl _fix_idl_dict(std::string_view text) {
  ojson d;
  try {
    check_json_depth(text);
  } catch (const Error& e) {
    throw Error(std::string("Invalid IDL JSON: ") + e.what());
  }
  try {
    d = ojson::parse(text);
  } catch (const ojson::exception& e) {
    throw Error(std::string("Invalid IDL JSON: ") + e.what());
  }
  if (!d.is_object()) throw Error("Invalid IDL: the top level must be a JSON object");

  ojson meta = ojson::object();
  if (auto it = d.find("metadata"); it != d.end() && it->is_object() && !it->empty()) meta = *it;

  if (!d.contains("name") && meta.contains("name")) d["name"] = meta["name"];
  if (!d.contains("version")) d["version"] = meta.contains("version") ? meta["version"] : ojson("0.1.0");

  std::string program_id;
  if (non_empty_string(meta, "address"))
    program_id = meta["address"].get<std::string>();
  else if (non_empty_string(d, "address"))
    program_id = d["address"].get<std::string>();
  else
    throw Error("Program ID missing in IDL (metadata.address or address).");

  d = _deep_replace_pubkey(d);

  if (auto it = d.find("instructions"); it != d.end() && it->is_array()) {
    for (auto& ix : *it) {
      if (!ix.is_object()) continue;
      ix.erase("discriminator");
      ojson accs = ix.contains("accounts") ? ix["accounts"] : ojson::array();
      ix["accounts"] = _strip_unknown_fields_from_ix_accounts(accs);
    }
  }

  d.erase("address");
  d.erase("events");

  ojson table = ojson::object();
  if (auto it = d.find("types"); it != d.end() && it->is_array()) {
    for (const auto& t : *it)
      if (non_empty_string(t, "name") && non_empty_member(t, "type")) table[t["name"].get<std::string>()] = t["type"];
  }

  ojson accounts = ojson::array();
  if (auto it = d.find("accounts"); it != d.end() && it->is_array()) {
    for (const auto& a : *it) {
      if (!a.is_object()) continue;
      ojson e = ojson::object();
      e["name"] = a.contains("name") ? a["name"] : ojson();
      if (non_empty_member(a, "type")) {
        e["type"] = a["type"];
      } else if (e["name"].is_string() && table.contains(e["name"].get<std::string>())) {
        e["type"] = table[e["name"].get<std::string>()];
      } else {
        e["type"] = ojson{{"kind", "struct"}, {"fields", ojson::array()}};
      }
      accounts.push_back(std::move(e));
    }
  }
  d["accounts"] = std::move(accounts);

  // A metadata member that is null or no object cannot take the address; start it afresh.
  if (!d.contains("metadata") || !d["metadata"].is_object()) d["metadata"] = ojson::object();
  if (!d["metadata"].contains("address")) d["metadata"]["address"] = program_id;

  return {std::move(d), std::move(program_id)};
}

}  // namespace velk
