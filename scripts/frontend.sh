#!/usr/bin/env bash
# The web front end's build and checks.
#
#   scripts/frontend.sh build <output-folder>   the production build (what the asset table is made from)
#   scripts/frontend.sh check                   the layer check, type check and unit tests
#
# Its packages are installed with `npm ci` only when the lock file changed
# since the last install; several build folders share one install and wait
# for each other while it runs.
set -euo pipefail
FRONTEND="$(cd "$(dirname "$0")/../frontend" && pwd)"
cd "$FRONTEND"
mkdir -p node_modules
exec 9>"node_modules/.tolvex-install.lock"
flock 9
want="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ "$(cat node_modules/.tolvex-lock-hash 2>/dev/null)" != "$want" ]; then
  echo "frontend: installing packages (npm ci)" >&2
  npm ci --no-audit --no-fund --loglevel=error
  echo "$want" > node_modules/.tolvex-lock-hash
fi
exec 9>&-
case "${1:-}" in
  build)
    TOLVEX_FRONTEND_OUT="$2" exec node node_modules/vite/bin/vite.js build --logLevel warn
    ;;
  check)
    # The layers of src/ (native, stores, components, views); the checker
    # first proves on its own fixture that it catches a breach.
    python3 ../scripts/check_frontend_layers.py --self-test
    python3 ../scripts/check_frontend_layers.py ..
    node node_modules/typescript/bin/tsc --noEmit -p .
    exec node node_modules/vitest/vitest.mjs run
    ;;
  *)
    echo "usage: $0 build <output-folder> | check" >&2
    exit 2
    ;;
esac
