#pragma once
// Proof of work: the digest of an attempt, the difficulty test and the nonce
// source. The search's hot loop:
//
//   PowContext ctx(challenge, address, block_count);   // when these change
//   PowTarget target(difficulty);                       // when it changes
//   NonceSource nonces;                                 // once per search
//   std::uint64_t nonce = nonces.next();
//   Hash32 d = ctx.digest(nonce);
//   if (target.accepts(d)) { /* claim with nonce and all 32 bytes of d */ }
//
// or, faster, with attempts hashed a batch at a time by the
// fastest kernel this CPU offers (pow_kernel.h) and handed out one by one:
//
//   PowAttempts attempts(nonces);
//   const PowAttempts::Attempt& a = attempts.next(ctx);
//   if (target.accepts(a.digest)) { /* claim with a.nonce, a.digest */ }
//
// A search thread of its own takes whole batches instead (pow_batch.h).
#include "core/pow/nonce_source.h"
#include "core/pow/pow_attempts.h"
#include "core/pow/pow_batch.h"
#include "core/pow/pow_context.h"
#include "core/pow/pow_kernel.h"
#include "core/pow/pow_target.h"
