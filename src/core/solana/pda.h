#pragma once
// Program-derived addresses, derived exactly as the Solana runtime does.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/solana/pubkey.h"
#include "core/util/bytes.h"

namespace velk {

inline constexpr std::size_t MAX_SEEDS = 16;
inline constexpr std::size_t MAX_SEED_LEN = 32;

// The runtime's curve test: the 32 bytes decompress to an Ed25519 point
// (y taken mod p with the sign bit cleared, x² = (y²−1)/(d·y²+1) has a root).
bool is_on_curve(ByteView bytes32);

// SHA-256(seeds ‖ program id ‖ "ProgramDerivedAddress"). Throws Error when a seed
// limit is broken or the hash lands on the curve ("Invalid seeds, address must fall off the curve").
Pubkey create_program_address(const std::vector<ByteView>& seeds, const Pubkey& program_id);
// Same, but nullopt (not an exception) for an on-curve result; seed limits still throw.
std::optional<Pubkey> try_create_program_address(const std::vector<ByteView>& seeds,
                                                 const Pubkey& program_id);

// First bump from 255 down to 1 whose address is off the curve; throws Error when none is
// ("Unable to find a viable program address bump seed").
std::pair<Pubkey, std::uint8_t> find_program_address(const std::vector<ByteView>& seeds,
                                                     const Pubkey& program_id);

}  // namespace velk
