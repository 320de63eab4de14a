#include "core/wallet/wallet_protection.h"

#include "core/wallet/atomic_file.h"
#include "core/wallet/wallet_files.h"

namespace velk {

namespace {

void require_password(std::string_view password) {
  if (password.empty()) throw Error(std::string(EMPTY_PASSWORD_TEXT));
}

// Writes the record over the wallet file, wiping every copy of its text and
// of its secrets on the way out.
void replace_wallet_file(std::string_view file_name, Json& record) {
  std::string text;
  try {
    text = wallet_record_text(record);
    write_file_atomic(wallet_file_path(file_name), text);
  } catch (...) {
    secure_wipe(text);
    wipe_record_secrets(record);
    throw;
  }
  secure_wipe(text);
  wipe_record_secrets(record);
}

}  // namespace

Json read_wallet_record(std::string_view file_name) {
  Json record = read_json_file(wallet_file_path(file_name));
  if (!record.is_object()) throw Error("The wallet file does not hold a JSON object");
  return record;
}

bool is_wallet_protected(std::string_view file_name) { return is_protected_record(read_wallet_record(file_name)); }

void set_wallet_password(std::string_view file_name, std::string_view password, KdfCost cost) {
  require_password(password);
  Json record = read_wallet_record(file_name);
  Json sealed;
  try {
    sealed = protect_record(record, password, cost);
  } catch (...) {
    wipe_record_secrets(record);
    throw;
  }
  wipe_record_secrets(record);
  replace_wallet_file(file_name, sealed);
}

void change_wallet_password(std::string_view file_name, std::string_view old_password,
                            std::string_view new_password, KdfCost cost) {
  require_password(new_password);
  const Json record = read_wallet_record(file_name);
  Json plain = unprotect_record(record, old_password);
  Json sealed;
  try {
    sealed = protect_record(plain, new_password, cost);
  } catch (...) {
    wipe_record_secrets(plain);
    throw;
  }
  wipe_record_secrets(plain);
  replace_wallet_file(file_name, sealed);
}

void remove_wallet_password(std::string_view file_name, std::string_view password) {
  const Json record = read_wallet_record(file_name);
  Json plain = unprotect_record(record, password);
  replace_wallet_file(file_name, plain);
}

Json open_wallet_record(const Json& record, std::string_view password) {
  if (!is_protected_record(record)) return record;
  return unprotect_record(record, password);
}

}  // namespace velk
