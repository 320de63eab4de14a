#pragma once
// Which wallet a headless run mines with.
#include <optional>
#include <string>
#include <variant>

#include "core/flows/connection.h"
#include "core/util/error.h"

namespace velk::headless {

// No wallet of that name, or the name is ambiguous; what() is the line for
// standard error.
class WalletChoiceError : public Error {
 public:
  using Error::Error;
};

// The file name of the wallet `name` in the wallets folder: the file
// "{name}.json" (or "{name}" when it ends in ".json"), else the one wallet
// listed under that name. Throws WalletChoiceError.
std::string wallet_file_for(const std::string& name);

// What the connection needs from the chosen wallet: the wallet `name`, or
// the active wallet when none is named, with the window's checks of the
// pointer and the record. A protected wallet opens with `password`; without
// one it is a failure.
std::variant<ConnectRequest, ConnectCheckFailure> connect_request_for(const std::optional<std::string>& name,
                                                                      const std::optional<std::string>& password);

}  // namespace velk::headless
