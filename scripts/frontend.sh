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
# The Node.js the scripts chose (scripts/node.sh), also when the build runs
# from a shell that never sourced env.sh.
source "$(dirname "$0")/env.sh"
FRONTEND="$(cd "$(dirname "$0")/../frontend" && pwd)"
cd "$FRONTEND"
NODE_BIN="$(command -v node)"
NODE_VERSION="$("$NODE_BIN" -p process.version)"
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
    # Which Node.js built the page, beside its folder (the set-up's test reads it).
    echo "$NODE_VERSION $NODE_BIN" > "${2%/}.node"
    echo "frontend: building with Node.js $NODE_VERSION at $NODE_BIN" >&2
    TOLVEX_FRONTEND_OUT="$2" exec "$NODE_BIN" node_modules/vite/bin/vite.js build --logLevel warn
    ;;
  check)
    # The layers of src/ (native, stores, components, views); the checker
    # first proves on its own fixture that it catches a breach.
    python3 ../scripts/check_frontend_layers.py --self-test
    python3 ../scripts/check_frontend_layers.py ..
    echo "frontend: checking with Node.js $NODE_VERSION at $NODE_BIN" >&2
    "$NODE_BIN" node_modules/typescript/bin/tsc --noEmit -p .
    exec "$NODE_BIN" node_modules/vitest/vitest.mjs run
    ;;
  *)
    echo "usage: $0 build <output-folder> | check" >&2
    exit 2
    ;;
esac
