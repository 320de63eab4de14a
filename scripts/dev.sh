#!/usr/bin/env bash
# Set-up, build, run and test in one place.
#   scripts/dev.sh run    install what is missing, build, start the window
#   scripts/dev.sh test   install what is missing, build, run every test (CTest)
#   scripts/dev.sh bench [benchmark flags]  install what is missing, build, run the benchmarks
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELK_BUILD_DIR:-$here/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(
  g++ cmake make pkg-config
  qtbase5-dev libboost1.81-dev libssl-dev nlohmann-json3-dev libqrencode-dev libqrencode4
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs npm zbar-tools xvfb xauth ca-certificates fonts-noto-color-emoji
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

case "${1:-}" in
  run)
    install_missing
    build_all
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
      echo "No display found: starting the window under Xvfb"
      exec xvfb-run -a "$build/velk-miner"
    fi
    exec "$build/velk-miner"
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
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac
