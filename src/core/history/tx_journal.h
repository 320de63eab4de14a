#pragma once
// Where the send paths note what they sent. Every call is noexcept: the
// journal logs its own failures, so keeping the history never stops mining
// or sending.
#include <cstdint>
#include <string>

#include "core/history/tx_record.h"

namespace velk {

class TxJournal {
 public:
  virtual ~TxJournal() = default;
  // Stores a new row and gives its id; 0 when it could not be stored. An
  // empty cluster is filled with the journal's current one.
  virtual std::int64_t record(TxEntry entry) noexcept = 0;
  // The sender's view of the outcome; ignored once the chain's record settled the row.
  virtual void set_outcome(std::int64_t id, TxOutcome outcome, const std::string& error) noexcept = 0;
  virtual void set_fee(std::int64_t id, std::uint64_t lamports) noexcept = 0;
  // The chain's record of the transaction: its fee and how it ended.
  virtual void settle(std::int64_t id, std::uint64_t fee, TxOutcome outcome, const std::string& error) noexcept = 0;
};

}  // namespace velk
