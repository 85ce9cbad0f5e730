#!/bin/sh
# Configures and builds everything into build/ (programs and installation folder: build/dist),
# with every compiler warning an error.
set -eu
cd "$(dirname "$0")/.."
cmake --preset default -DMIS_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset default -j"$(nproc)"
