#!/usr/bin/env bash
# `scripts/dev.sh run` on its local cluster, with a stand-in for the window:
# the cluster answers getHealth before the window starts, the window gets its
# address and mint, and the cluster is gone within 2 s after the window exits,
# after the window is killed, and after the run command itself is killed.
# With VELK_RPC_URL set no cluster starts.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tmp="$(mktemp -d)"
leftovers=()
cleanup() {
  local p
  for p in "${leftovers[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/*.out; do [[ -e "$f" ]] && { echo "--- $f"; cat "$f"; } >&2; done
  exit 1
}

# The result of one call (its error object when it fails, "unreachable" when
# nothing answers); params as JSON text.
rpc_js="$tmp/rpc.js"
cat >"$rpc_js" <<'EOF'
const [url, method, params = '[]'] = process.argv.slice(2);
fetch(url, {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, signal: AbortSignal.timeout(30000),
  body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params: JSON.parse(params) }),
}).then((r) => r.json()).then((j) => console.log(JSON.stringify(j.error || j.result)),
  () => console.log('unreachable'));
EOF

# Asks its node for getHealth first, writes that answer after what it was
# started with, then waits for its go file.
standin="$tmp/standin.sh"
cat >"$standin" <<'EOF'
#!/usr/bin/env bash
health="$(node "$RPC_JS" "${VELK_RPC_URL-}" getHealth)"
printf '%s %s %s %s\n' "$$" "${VELK_RPC_URL-unset}" "${VELK_MINT-unset}" "$health" >"$REPORT.tmp"
mv "$REPORT.tmp" "$REPORT"
for ((i = 0; i < 6000; ++i)); do
  [[ -e "$GO" ]] && exit "${STANDIN_RC:-0}"
  sleep 0.02
done
exit 99
EOF
chmod +x "$standin"

# A process that has ended (a zombie nobody reaped counts as ended).
alive() {
  [[ -r "/proc/$1/stat" ]] || return 1
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [[ "${stat%% *}" != Z ]]
}

# Pids of cluster servers whose command line names `state`.
clusters_of() {
  local p cmd
  for p in /proc/[0-9]*; do
    cmd="$(tr '\0' ' ' 2>/dev/null <"$p/cmdline")" || continue
    [[ "$cmd" == *server.js*"$1"* ]] && echo "${p#/proc/}"
  done
  return 0
}

wait_for_file() {
  local i
  for ((i = 0; i < 6000; ++i)); do
    [[ -e "$1" ]] && return 0
    sleep 0.02
  done
  fail "no $1 after 120 s"
}

# url method [params]
rpc() {
  node "$rpc_js" "$@"
}

# One run; `how` ends it: exit (the window exits with status 3), window-kill
# (SIGKILL to the window) or script-kill (SIGKILL to the run command).
run_case() {
  local how="$1" dir="$tmp/$1"
  mkdir -p "$dir"
  env -u VELK_RPC_URL -u VELK_MINT APPDATA="$dir" VELK_RUN_PROGRAM="$standin" RPC_JS="$rpc_js" \
    REPORT="$dir/report" GO="$dir/go" STANDIN_RC=3 \
    bash "$here/scripts/dev.sh" run >"$tmp/$how.out" 2>&1 &
  local script_pid=$!
  leftovers+=("$script_pid")
  wait_for_file "$dir/report"
  local window_pid url mint health
  read -r window_pid url mint health <"$dir/report"
  leftovers+=("$window_pid")
  [[ "$url" == http://127.0.0.1:* ]] || fail "$how: the window got VELK_RPC_URL=$url"
  [[ "$health" == '"ok"' ]] || fail "$how: getHealth at $url as the window started answered $health"
  [[ "$(rpc "$url" getHealth)" == '"ok"' ]] || fail "$how: the cluster at $url is not healthy"
  [[ "$(rpc "$url" getAccountInfo "[\"$mint\"]")" == *'"owner":"TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"'* ]] ||
    fail "$how: VELK_MINT=$mint is no mint of the cluster"
  # A user's cluster serves what a node serves, not the tests' controls.
  [[ "$(rpc "$url" velkTest_info)" == '{"code":-32601,"message":"Method not found"}' ]] ||
    fail "$how: the cluster serves test controls"
  local state="$dir/VELKMiner/local-ledger.json"
  local pids
  pids="$(clusters_of "$state")"
  [[ -n "$pids" && "$pids" != *$'\n'* ]] || fail "$how: expected one cluster with the ledger $state, found '${pids}'"
  local cluster_pid="$pids"
  leftovers+=("$cluster_pid")

  case "$how" in
    exit) touch "$dir/go" ;;
    window-kill) kill -KILL "$window_pid" ;;
    script-kill) kill -KILL "$script_pid" ;;
  esac
  local ended="${EPOCHREALTIME/./}"
  while alive "$cluster_pid"; do
    ((${EPOCHREALTIME/./} - ended < 2000000)) || fail "$how: the cluster still runs 2 s after the end"
    sleep 0.02
  done
  echo "$how: the cluster was gone after $(((${EPOCHREALTIME/./} - ended) / 1000)) ms"

  local rc=0
  wait "$script_pid" || rc=$?
  case "$how" in
    exit) ((rc == 3)) || fail "exit: the run ended with $rc, not the window's 3" ;;
    window-kill) ((rc == 137)) || fail "window-kill: the run ended with $rc, not 137" ;;
    script-kill) ((rc == 137)) || fail "script-kill: unexpected status $rc" ;;
  esac
  # The ledger was saved where the program keeps its data.
  node -e 'const s = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    if (s.format !== "velk-local-ledger" || !s.accounts.length) process.exit(1);' "$state" ||
    fail "$how: no saved ledger at $state"
  echo "ok: $how"
}

run_case exit
run_case window-kill
run_case script-kill

# A node named by VELK_RPC_URL: no cluster, the window gets the variables as they are.
dir="$tmp/remote"
mkdir -p "$dir"
touch "$dir/go"
APPDATA="$dir" VELK_RUN_PROGRAM="$standin" RPC_JS="$rpc_js" VELK_RPC_URL="http://127.0.0.1:9" VELK_MINT="given" \
  REPORT="$dir/report" GO="$dir/go" STANDIN_RC=0 bash "$here/scripts/dev.sh" run >"$tmp/remote.out" 2>&1 ||
  fail "remote: the run failed"
read -r _ url mint _ <"$dir/report"
[[ "$url" == "http://127.0.0.1:9" && "$mint" == "given" ]] || fail "remote: the window got $url $mint"
[[ ! -e "$dir/VELKMiner" ]] || fail "remote: a ledger was made"
echo "ok: remote"
