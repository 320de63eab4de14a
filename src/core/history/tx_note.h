#pragma once
// One transaction's row while it is being sent. The row is written before
// the transaction leaves, with its signature already known, so a kill right
// after the send still finds it; the outcome and the fee follow.
#include <cstdint>
#include <memory>
#include <string>

#include "core/history/tx_journal.h"

namespace velk {

class TxNote {
 public:
  TxNote();  // notes nothing
  TxNote(std::shared_ptr<TxJournal> journal, TxKind kind, std::string wallet);

  bool active() const noexcept { return s_->journal != nullptr; }
  // The same journal and wallet, for a transaction of another kind sent on the way.
  TxNote another(TxKind kind) const;
  // Amounts, recipient and budget, filled in before the send.
  TxEntry& draft() noexcept { return s_->draft; }
  std::int64_t id() const noexcept { return s_->id; }
  // The same, out of line (smaller coroutine frames where they are called).
  void budget(std::uint64_t cu_limit, std::uint64_t cu_price) noexcept;
  void amounts(std::optional<std::uint64_t> velk_units, std::optional<std::uint64_t> lamports) noexcept;

  // Writes the row (outcome "sent") just before the send; a note sent again
  // (a new version of an expired transaction) leaves the old row not confirmed.
  void sending(const std::string& signature) noexcept;
  // The node refused it before processing: nothing landed and nothing was paid.
  void refused(const std::string& text) noexcept;
  void outcome(TxOutcome outcome, const std::string& error = {}) noexcept;

 private:
  // Held apart: coroutine frames keep notes, and a small frame stays small.
  struct State {
    std::shared_ptr<TxJournal> journal;
    TxEntry draft;
    std::int64_t id = 0;
  };
  std::shared_ptr<State> s_;
};

}  // namespace velk
