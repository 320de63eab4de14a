#!/usr/bin/env bash
# `scripts/dev.sh run --headless ...` on its local cluster: the arguments reach
# the program, which mines without a display (DISPLAY and WAYLAND_DISPLAY
# unset), and a SIGTERM to the run command ends the miner with status 0 and
# takes the cluster with it. The program is the build's velk-miner, started by
# a wrapper that first funds the wallet on the run's fresh cluster.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:?usage: run_headless_test.sh BUILD_DIR}"
tmp="$(mktemp -d)"
run_pid=""
cleanup() {
  if [[ -n "$run_pid" ]]; then kill -KILL "$run_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [[ -e "$tmp/run.out" ]]; then
    echo "--- run output" >&2
    cat "$tmp/run.out" >&2
  fi
  exit 1
}

export APPDATA="$tmp/data"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM VELK_RPC_URL VELK_MINT
address="$(node -e '
  const path = require("path"), fs = require("fs");
  const web3 = require(path.join(process.argv[1], "cluster/node_modules/@solana/web3.js"));
  const kp = web3.Keypair.generate();
  const dir = path.join(process.argv[2], "VELKMiner", "wallets");
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(dir, "rig1.json"),
    JSON.stringify({ public_key: kp.publicKey.toBase58(), solana: Array.from(kp.secretKey), name: "rig1" }, null, 2),
    { mode: 0o600 });
  console.log(kp.publicKey.toBase58());' "$here" "$APPDATA")"

# The run's cluster serves what a real node serves: requestAirdrop funds the wallet.
wrapper="$tmp/fund-and-mine.sh"
{
  echo '#!/usr/bin/env bash'
  echo "address='$address'"
  echo "program='$build/velk-miner'"
  cat <<'WRAPPER'
node -e '
  fetch(process.argv[1], { method: "POST", headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "requestAirdrop", params: [process.argv[2], 2000000000] }) })
    .then((r) => r.json()).then((j) => process.exit(j.error ? 1 : 0), () => process.exit(1));' "$VELK_RPC_URL" "$address" ||
  exit 98
exec "$program" "$@"
WRAPPER
} >"$wrapper"
chmod +x "$wrapper"

VELK_RUN_PROGRAM="$wrapper" bash "$here/scripts/dev.sh" run --headless --wallet rig1 --threads 2 >"$tmp/run.out" 2>&1 &
run_pid=$!

for ((i = 0; i < 6000; ++i)); do
  if grep -q "🟢 Confirmed: " "$tmp/run.out"; then break; fi
  kill -0 "$run_pid" 2>/dev/null || fail "the run ended before a claim was confirmed"
  sleep 0.02
done
grep -q "🟢 Confirmed: " "$tmp/run.out" || fail "no claim confirmed within 120 s"
grep -q "Hashing with .* on 2 thread(s)" "$tmp/run.out" || fail "--threads 2 did not reach the program"
grep -q "👛 Wallet rig1: $address" "$tmp/run.out" || fail "--wallet rig1 did not reach the program"
grep -q "Local cluster at " "$tmp/run.out" || fail "no local cluster started"

kill -TERM "$run_pid"
rc=0
wait "$run_pid" || rc=$?
run_pid=""
((rc == 0)) || fail "the run ended with status $rc"
grep -q "🛑 SIGTERM received: stopping" "$tmp/run.out" || fail "the miner did not stop on SIGTERM"
grep -q "👋 Headless miner stopped" "$tmp/run.out" || fail "the miner did not finish its stop"
# The cluster has saved its ledger and gone with the run.
for p in /proc/[0-9]*; do
  cmd="$(tr '\0' ' ' 2>/dev/null <"$p/cmdline")" || continue
  if [[ "$cmd" == *server.js*"$APPDATA"* ]]; then fail "the cluster outlived the run: $cmd"; fi
done
[[ -s "$APPDATA/VELKMiner/local-ledger.json" ]] || fail "no saved ledger"
echo "run --headless: claim confirmed, SIGTERM ended the miner with 0, the cluster ended with it"
