#!/bin/sh
# Configures build/ and builds the given targets, with every compiler warning an error:
#   scripts/build.sh [TARGET...]
# dist: the programs and tools of the installation folder (build/dist); all_tests: every test
# program, with dist, which the tests run. Without a target: everything, benchmarks too.
set -eu
cd "$(dirname "$0")/.."
cmake --preset default -DMIS_WARNINGS_AS_ERRORS=ON >/dev/null
if [ $# -eq 0 ]; then
  cmake --build --preset default -j"$(nproc)"
else
  cmake --build --preset default -j"$(nproc)" --target "$@"
fi
