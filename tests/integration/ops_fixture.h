#pragma once
// Transfers, the referrer lock and the counts against the local cluster: what
// a sent transaction held, read back through getTransaction.
#include <string>
#include <string_view>
#include <vector>

#include "core/anchor/velk_program.h"
#include "core/chain/send.h"
#include "core/solana/programs.h"
#include "flow_fixture.h"

namespace velk::testing {

class OpsTest : public FlowTest {
 protected:
  // Registers `kp` with the program and, when given, sets its referrer, as
  // other users of the program would.
  void register_miner(const Keypair& kp, const std::optional<Pubkey>& referrer = std::nullopt) {
    const AnchorProgram& p = program();
    const Pubkey md = get_miner_data_pda(p.program_id(), kp.pubkey());
    std::vector<Instruction> ixs;
    ixs.push_back(p.instruction("register_user", nullptr,
                                NamedAccounts{{"miner_data", md},
                                              {"state", get_state_pda(p.program_id())},
                                              {"user", kp.pubkey()},
                                              {"system_program", system_program_id()}}));
    if (referrer) {
      ojson args = ojson::object();
      args["referrer"] = referrer->to_base58();
      ixs.push_back(p.instruction(
          "set_referrer", args,
          NamedAccounts{{"miner_data", md}, {"miner", kp.pubkey()}, {"system_program", system_program_id()}}));
    }
    const SendOutcome sent = run(send_and_confirm(ctx(kp), std::move(ixs), config().confirm));
    ASSERT_TRUE(sent.confirmed);
  }

  // Short confirmation stages, for transactions that never land.
  void quick_confirm() {
    config().confirm.status_polls = 4;
    config().confirm.client_wait = std::chrono::milliseconds(300);
    config().confirm.lookup_polls = 3;
  }

  int sends() const { return cluster_->requests("sendTransaction"); }
};

inline Bytes u64_le(std::uint64_t v) {
  Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

}  // namespace velk::testing
