#!/bin/sh
# Configures and builds everything into build/ (programs and installation folder: build/dist).
set -eu
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
