#!/usr/bin/env bash
# Kills a process that sets, changes and removes wallet passwords at random
# moments (SIGKILL) and checks after each kill that no wallet file is torn, no
# temporary holding secrets in the clear is left, and every wallet opens with
# its old or its new password.
#   password_kill_test.sh <driver> <kills> [cheap|default] [max delay in ms]
set -euo pipefail
driver="$1"
kills="${2:-20}"
cost="${3:-cheap}"
max_ms="${4:-400}"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT

"$driver" prepare "$data" 6
failed=0
leftovers=0
for ((i = 1; i <= kills; i++)); do
  "$driver" cycle "$data" "$cost" &
  pid=$!
  sleep "$(awk -v r="$RANDOM" -v m="$max_ms" 'BEGIN { printf "%.3f", (r / 32767) * m / 1000 }')"
  kill -KILL "$pid" 2>/dev/null || { echo "driver ended before kill $i"; failed=$((failed + 1)); }
  wait "$pid" 2>/dev/null || true
  if ! out="$("$driver" check "$data")"; then
    echo "kill $i: $out"
    failed=$((failed + 1))
  fi
  t="$(sed -n 's/.* temporaries=\([0-9]*\).*/\1/p' <<<"$out" | tail -1)"
  leftovers=$((leftovers + ${t:-0}))
done
echo "kills=$kills failed_checks=$failed temporaries_left=$leftovers"
((failed == 0))
