/*
 * Walks the node's raw JSON down to the fee, giving nullopt at the first absent or mistyped level
 * instead of letting a lookup throw.
 */
#include "core/chain/tx_fee.h"

namespace velk {

std::optional<std::uint64_t> transaction_fee(const TransactionInfo& tx) {
  if (!tx.raw.is_object()) return std::nullopt;
  const auto meta = tx.raw.find("meta");
  if (meta == tx.raw.end() || !meta->is_object()) return std::nullopt;
  const auto fee = meta->find("fee");
  if (fee == meta->end() || !fee->is_number_unsigned()) return std::nullopt;
  return fee->get<std::uint64_t>();
}

}  // namespace velk
