#!/usr/bin/env bash
# Set-up, build, run and test in one place.
#   scripts/dev.sh run [args]  install what is missing, build, start the window (on a local
#                         cluster of its own unless VELK_RPC_URL names a node); the
#                         arguments go to the program: `run --headless --wallet NAME`
#                         mines without a window
#   scripts/dev.sh test   install what is missing, build, run every test (CTest)
#   scripts/dev.sh bench [benchmark flags]  install what is missing, build, run the benchmarks
#   scripts/dev.sh package  install what is missing, build, make the .deb (CPack) in the build folder
#   scripts/dev.sh sanitize  install what is missing, build the unit and integration tests with
#                         AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/, run them
#   scripts/dev.sh tsan   ThreadSanitizer build (build-tsan/) of the connect and mining cycle tests, run
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELK_BUILD_DIR:-$here/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(
  g++ cmake make pkg-config
  qtbase5-dev qtbase5-private-dev libboost1.81-dev libssl-dev nlohmann-json3-dev libqrencode-dev libqrencode4
  libsodium-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs npm zbar-tools xvfb xauth imagemagick ca-certificates fonts-noto-color-emoji
  desktop-file-utils appstream dpkg-dev file
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # node and npm may come from outside Debian's packages; only ask apt for them when absent
  if command -v node >/dev/null && command -v npm >/dev/null; then
    local kept=()
    for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || kept+=("$p"); done
    missing=("${kept[@]}")
  fi
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

install_node_modules() {
  local dir="$here/cluster"
  if [[ ! -d "$dir/node_modules" || "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund)
  fi
}

build_all() {
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" -j "$jobs"
}

# ---------------------------------------------------------------- run
# VELK_RUN_PROGRAM names a program to start in place of the window, without
# the set-up and build steps (the run command's tests use a stand-in).

window_command() {
  local headless=0 a
  for a in "$@"; do if [[ "$a" == --headless ]]; then headless=1; fi; done
  if [[ -n "${VELK_RUN_PROGRAM:-}" ]]; then
    window_cmd=("$VELK_RUN_PROGRAM")
  elif ((headless)); then
    window_cmd=("$build/velk-miner")  # no window, no display needed
  elif [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display found: starting the window under Xvfb"
    window_cmd=(xvfb-run -a "$build/velk-miner")
  else
    window_cmd=("$build/velk-miner")
  fi
  window_cmd+=("$@")
}

# The program's data folder, found as the program finds it: $APPDATA when set
# (even empty), else $HOME when set, else the account's home folder.
data_dir() {
  local base
  if [[ -v APPDATA ]]; then base="$APPDATA"
  elif [[ -v HOME ]]; then base="$HOME"
  else base="$(getent passwd "$(id -u)" | cut -d: -f6)"
  fi
  if [[ -z "$base" ]]; then echo "VELKMiner"; else echo "$base/VELKMiner"; fi
}

cluster_pid=""
cluster_in=""
cluster_out=""
window_pid=""

# Starts cluster/server.js on a free loopback port with the ledger saved in
# the data folder and without the tests' controls (any local process could
# call them), and waits until it answers getHealth. It ends when its
# standard input (held only by this script) closes or this script is gone,
# so it never outlives the run, however the run ends.
start_local_cluster() {
  local state line
  state="$(data_dir)/local-ledger.json"
  coproc CLUSTER {
    exec env -u VELK_MINT node "$here/cluster/server.js" --port 0 --idl "$here/resources/idl/velk.json" \
      --state "$state" --exit-on-stdin-close --exit-with-parent --no-test-controls
  }
  cluster_pid=$CLUSTER_PID
  cluster_in=${CLUSTER[1]}
  cluster_out=${CLUSTER[0]}
  if ! IFS= read -r -t 90 -u "$cluster_out" line; then
    echo "The local cluster did not start (see its messages above)" >&2
    return 1
  fi
  [[ $line =~ \"url\":\"([^\"]+)\" ]] && cluster_url=${BASH_REMATCH[1]}
  [[ $line =~ \"mint\":\"([^\"]+)\" ]] && cluster_mint=${BASH_REMATCH[1]}
  if [[ -z "${cluster_url:-}" || -z "${cluster_mint:-}" ]]; then
    echo "The local cluster gave no address: $line" >&2
    return 1
  fi
  node -e '
    const url = process.argv[1];
    const end = Date.now() + 30000;
    const body = JSON.stringify({ jsonrpc: "2.0", id: 1, method: "getHealth" });
    (async () => {
      for (;;) {
        try {
          const r = await fetch(url, { method: "POST", headers: { "Content-Type": "application/json" }, body });
          if ((await r.json()).result === "ok") return process.exit(0);
        } catch (_) { /* not listening yet */ }
        if (Date.now() > end) return process.exit(1);
        await new Promise((res) => setTimeout(res, 100));
      }
    })();' "$cluster_url" || { echo "The local cluster at $cluster_url does not answer getHealth" >&2; return 1; }
  echo "Local cluster at $cluster_url, mint $cluster_mint, ledger $state"
}

# Closes the cluster's input (it saves its ledger and ends), then makes sure.
stop_local_cluster() {
  [[ -n "$cluster_pid" ]] || return 0
  if [[ -n "$cluster_in" ]]; then exec {cluster_in}>&-; cluster_in=""; fi
  kill -TERM "$cluster_pid" 2>/dev/null || true
  local i
  for ((i = 0; i < 30; ++i)); do
    kill -0 "$cluster_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$cluster_pid" 2>/dev/null || true
  wait "$cluster_pid" 2>/dev/null || true
  cluster_pid=""
}

# A signal to this script ends the window; the run then cleans up as after
# any end of the window.
on_run_signal() {
  if [[ -n "$window_pid" ]] && kill -0 "$window_pid" 2>/dev/null; then
    kill -TERM "$window_pid" 2>/dev/null || true
  else
    exit "$1"
  fi
}

run_on_local_cluster() {
  trap stop_local_cluster EXIT
  trap 'on_run_signal 130' INT
  trap 'on_run_signal 143' TERM
  trap 'on_run_signal 129' HUP
  start_local_cluster
  # The window must not hold the cluster's pipes, or a cluster could outlive the run.
  VELK_RPC_URL="$cluster_url" VELK_MINT="$cluster_mint" "${window_cmd[@]}" {cluster_in}>&- {cluster_out}<&- &
  window_pid=$!
  local rc
  while :; do
    rc=0
    wait "$window_pid" || rc=$?
    # A trapped signal ends the wait early; the window is still on its way out.
    if ((rc > 128)) && kill -0 "$window_pid" 2>/dev/null; then continue; fi
    break
  done
  window_pid=""
  stop_local_cluster
  exit "$rc"
}

case "${1:-}" in
  run)
    shift
    if [[ -z "${VELK_RUN_PROGRAM:-}" ]]; then
      install_missing
      [[ -v VELK_RPC_URL ]] || install_node_modules
      build_all
    fi
    window_command "$@"
    if [[ -v VELK_RPC_URL ]]; then
      exec "${window_cmd[@]}"
    fi
    run_on_local_cluster
    ;;
  test)
    install_missing
    install_node_modules
    build_all
    cd "$build"
    exec ctest --output-on-failure -j "$jobs" --timeout 600
    ;;
  bench)
    install_missing
    build_all
    shift
    exec "$build/velk_bench" "$@"
    ;;
  package)
    install_missing
    build_all
    cd "$build"
    exec cpack -G DEB
    ;;
  sanitize)
    install_missing
    install_node_modules
    asan_build="${VELK_ASAN_BUILD_DIR:-$here/build-asan}"
    # -O1 keeps the build and the run short on a small machine; only the two
    # suites that run here are built (no window, GUI tests or benchmarks).
    sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    # Instrumented at -O1, GCC 12 takes Asio's aligned coroutine frames for a
    # mismatched new/delete and <regex> internals for uninitialized values; the
    # normal build keeps both warnings.
    quiet="-Wno-mismatched-new-delete -Wno-maybe-uninitialized"
    cmake -S "$here" -B "$asan_build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
      -DCMAKE_CXX_FLAGS="$sanitizers $quiet" -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" \
      -DVELK_BUILD_BENCH=OFF
    cmake --build "$asan_build" -j "$jobs" --target unit_tests integration_tests wallet_password_driver
    cd "$asan_build"
    # Any report ends its test process with a failure. The cluster's own tests
    # and the run command's are node and bash only, nothing instrumented:
    # `test` runs them (the headless run command's too).
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    exec ctest --output-on-failure -j "$jobs" --timeout 900 -L 'unit|integration' -E '^(cluster_selftest|run_command|run_headless)$'
    ;;
  tsan)
    # The threads where the GUI and the worker meet, under ThreadSanitizer:
    # the connection and mining flows against the cluster (the hashing threads
    # included), the window's connect and mining cycles, its waits and close
    # on a slow node, and the wallets opened off the GUI thread.
    install_missing
    install_node_modules
    tsan_build="$here/build-tsan"
    cmake -S "$here" -B "$tsan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_BUILD_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
    cmake --build "$tsan_build" -j "$jobs" --target integration_tests gui_test_connect gui_test_mining gui_test_responsiveness gui_test_wallet_unlock velk_resources
    export TSAN_OPTIONS="halt_on_error=1 abort_on_error=0 exitcode=66 second_deadlock_stack=1 suppressions=$here/scripts/tsan.supp"
    export VELK_SOURCE_DIR="$here"
    "$tsan_build/integration_tests" --gtest_filter='ConnectFlow.*:FlowBasics.*:ThreadedSearchTest.*:SearchTest.MinesAndClaimsEveryNewChallengeOnce:SearchTest.AStopInsideTheSetUpLeavesNoRefreshLoop'
    QT_QPA_PLATFORM=offscreen "$tsan_build/gui_test_connect" connect_disconnect_connect \
      clicks_queued_during_an_attempt_are_refused late_success_connects_and_keeps_its_balances_fresh \
      a_worker_whose_thread_ended_is_replaced
    QT_QPA_PLATFORM=offscreen "$tsan_build/gui_test_mining" a_run_against_the_cluster_claims_and_stops \
      stop_right_after_start_ends_the_run
    QT_QPA_PLATFORM=offscreen "$tsan_build/gui_test_responsiveness"
    QT_QPA_PLATFORM=offscreen "$tsan_build/gui_test_wallet_unlock"
    echo "ThreadSanitizer: no reports"
    ;;
  *)
    echo "usage: $0 run [args]|test|bench|package|sanitize|tsan" >&2
    exit 2
    ;;
esac
