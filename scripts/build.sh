#!/usr/bin/env bash
# Configures and builds one preset or more: build.sh [linux|windows|asan|tsan]...
# Configuring runs every time (a second or two) so a failed or interrupted
# configure never leaves a build folder that only deleting can mend.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux windows)
for p in "${presets[@]}"; do
  log=$(mktemp)
  if ! cmake --preset "$p" >"$log" 2>&1; then
    cat "$log" >&2; rm -f "$log"
    echo "build: configuring preset $p failed (output above)" >&2
    exit 1
  fi
  rm -f "$log"
  cmake --build --preset "$p" -j "$(nproc)"
done
