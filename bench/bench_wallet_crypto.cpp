// What a wallet password costs: the key derivation the program runs on every
// unlock, and a whole seal and open of a wallet record.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "core/solana/keypair.h"
#include "core/wallet/wallet_crypto.h"
#include "core/wallet/wallet_files.h"

namespace {

using namespace velk;

// One Argon2id derivation at the program's cost; wall-clock seconds per call.
void BM_WalletKdf(benchmark::State& state) {
  std::array<std::uint8_t, 16> salt{};
  std::array<std::uint8_t, 32> key{};
  for (auto _ : state) {
    derive_record_key("correct horse battery staple", salt.data(), DEFAULT_KDF_COST, key.data());
    benchmark::DoNotOptimize(key);
  }
  state.counters["t_cost"] = static_cast<double>(DEFAULT_KDF_COST.t_cost);
  state.counters["m_cost_MiB"] = static_cast<double>(DEFAULT_KDF_COST.m_cost_kib) / 1024.0;
}
BENCHMARK(BM_WalletKdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Sealing and opening a created wallet's record: two derivations and the cipher.
void BM_WalletSealAndOpen(benchmark::State& state) {
  const Keypair kp = Keypair::from_seed(Bytes(32, 7));
  const Json record = created_wallet_record(kp, "abandon abandon abandon", "Bench");
  for (auto _ : state) {
    Json opened = unprotect_record(protect_record(record, "pw"), "pw");
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_WalletSealAndOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
