#!/usr/bin/env bash
# Installs what is missing, builds tolvex and starts it. Arguments go to tolvex.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/deps.sh"
# Again: deps.sh may have fetched the Node.js that goes first on PATH.
source "$ROOT/scripts/env.sh"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVEX_BUILD_TESTS=OFF -DTOLVEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$ROOT/build" -j "$JOBS" --target tolvex tolvex_daemon tolvex_supervisor
exec "$ROOT/build/src/tolvex" "$@"
