#include "core/history/tx_note.h"

#include <chrono>
#include <utility>

namespace velk {

TxNote::TxNote() : s_(std::make_shared<State>()) {}

TxNote::TxNote(std::shared_ptr<TxJournal> journal, TxKind kind, std::string wallet) : TxNote() {
  s_->journal = std::move(journal);
  s_->draft.kind = kind;
  s_->draft.wallet = std::move(wallet);
}

TxNote TxNote::another(TxKind kind) const { return TxNote(s_->journal, kind, s_->draft.wallet); }

void TxNote::budget(std::uint64_t cu_limit, std::uint64_t cu_price) noexcept {
  s_->draft.cu_limit = cu_limit;
  s_->draft.cu_price = cu_price;
}

void TxNote::amounts(std::optional<std::uint64_t> velk_units, std::optional<std::uint64_t> lamports) noexcept {
  s_->draft.velk_units = velk_units;
  s_->draft.lamports = lamports;
}

void TxNote::sending(const std::string& signature) noexcept {
  if (!s_->journal) return;
  // A version that expired unseen, built again: only the new one can land.
  if (s_->id != 0) s_->journal->set_outcome(s_->id, TxOutcome::NotConfirmed, "");
  try {
    TxEntry e = s_->draft;
    e.signature = signature;
    e.outcome = TxOutcome::Sent;
    if (e.time_ms == 0)
      e.time_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    s_->id = s_->journal->record(std::move(e));
  } catch (...) {
  }
}

void TxNote::refused(const std::string& text) noexcept {
  if (!s_->journal || s_->id == 0) return;
  s_->journal->set_outcome(s_->id, TxOutcome::Failed, text);
  s_->journal->set_fee(s_->id, 0);
}

void TxNote::outcome(TxOutcome outcome, const std::string& error) noexcept {
  if (s_->journal && s_->id != 0) s_->journal->set_outcome(s_->id, outcome, error);
}

}  // namespace velk
