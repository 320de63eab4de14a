#pragma once
// Priority fee settings: the form's values and the instructions they make.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/flows/app_state.h"
#include "core/solana/instruction.h"
#include "core/util/log_sink.h"

namespace velk {

// What apply_fee_settings makes of the two texts.
struct FeeForm {
  enum class Verdict {
    Ok,           // both positive and within their fields: store them
    NotPositive,  // the "Invalid Fee Settings" box, nothing stored or logged
    Invalid,      // `error`: "❌ Invalid fee settings: {error}" and the "Error Applying Fee" box
  };
  Verdict verdict = Verdict::Invalid;
  std::uint64_t price = 0;  // micro-lamports per compute unit
  std::uint64_t limit = 0;  // compute units
  std::string error;
};

// Reads the trimmed texts as base-10 integers (an optional sign, digits
// only; empty is 0). Text that is no integer is Invalid; a value of 0 or
// below NotPositive; a limit above 4294967295 or a price above
// 18446744073709551615 Invalid, since no instruction can carry it.
FeeForm parse_fee_form(std::string_view price_text, std::string_view limit_text);

// The compute-budget instructions of the stored settings: the limit when
// set, then the price when set. An instruction that cannot be built ends the
// list there, logged "ℹ️ Priority fee not available: {error}" (INFO).
std::vector<Instruction> _priority_ixes(const AppState& state, const LogSink& log);

}  // namespace velk
