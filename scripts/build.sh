#!/usr/bin/env bash
# Configures (once) and builds everything into build/: the UI with Vite, the host and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
  cmake --preset dev >/dev/null
fi
cmake --build --preset dev
