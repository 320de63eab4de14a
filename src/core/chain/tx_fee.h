#pragma once
// The fee a landed transaction paid, from the node's record of it.
#include <cstdint>
#include <optional>

#include "core/rpc/rpc_client.h"

namespace velk {

// meta.fee in lamports; none when the record carries no fee.
std::optional<std::uint64_t> transaction_fee(const TransactionInfo& tx);

}  // namespace velk
