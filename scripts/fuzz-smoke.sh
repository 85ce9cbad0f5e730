#!/bin/bash
# Builds the libFuzzer targets (preset fuzz, clang) and runs each one for a short while, starting
# from its seeds in tests/fuzz/seeds/<name without fuzz_>. Exits non-zero when a target finds a
# fault; its input is kept as build-fuzz/artifacts/<target>-crash-... to replay
# (build-fuzz/fuzz/<target> <file>).
#   scripts/fuzz-smoke.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"
corpus=$(mktemp -d /tmp/mis-fuzz.XXXXXX)
trap 'rm -rf "$corpus"' EXIT
status=0
for target in build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$target")
  seeds=tests/fuzz/seeds/${name#fuzz_}
  # New inputs go to a scratch corpus; the seeds in the tree are only read.
  mkdir -p "$corpus/$name"
  dirs=("$corpus/$name")
  [ -d "$seeds" ] && dirs+=("$seeds")
  log="$artifacts/$name.log"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/$name-" "${dirs[@]}" >"$log" 2>&1; then
    echo "$name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" || echo done), no fault"
  else
    echo "$name: FAULT (log: $log)"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
