#include "headless/wallet_choice.h"

#include <exception>
#include <string_view>
#include <vector>

#include "core/wallet/wallet_files.h"

namespace velk::headless {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string wallet_file_for(const std::string& name) {
  const std::string file = ends_with(name, ".json") ? name : name + ".json";
  const std::string pointer = "active_wallet.json";
  try {
    if (file != pointer && wallet_file_exists(file)) return file;
  } catch (const std::exception&) {
    // Not a plain file name (it would leave the wallets folder): only the
    // names of the list can still match.
  }
  std::vector<WalletEntry> named;
  try {
    for (auto& w : list_wallets({}))
      if (w.display_name == name) named.push_back(std::move(w));
  } catch (const std::exception& e) {
    throw WalletChoiceError(std::string("cannot list the wallets: ") + e.what());
  }
  if (named.size() == 1) return named.front().file_name;
  if (named.empty()) throw WalletChoiceError("no wallet '" + name + "' in " + get_wallets_dir());
  std::string files;
  for (const auto& w : named) files += (files.empty() ? "" : ", ") + w.file_name;
  throw WalletChoiceError("several wallets are named '" + name + "' (" + files + "); name the file instead");
}

std::variant<ConnectRequest, ConnectCheckFailure> connect_request_for(const std::optional<std::string>& name,
                                                                      const std::optional<std::string>& password) {
  PasswordPrompt ask;
  if (password) ask = [&password](const std::string&) { return std::optional<std::string>(*password); };
  if (!name) return read_connect_request(ask);
  return read_connect_request_for(wallet_file_for(*name), ask);
}

}  // namespace velk::headless
