#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it, with the options given (scripts/run.sh --help),
# from the repository root, where it finds resource/texture/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target zib
exec build/zib "$@"
