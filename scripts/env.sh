# Shared settings of the build scripts (sourced).
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# ccache reuses objects across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
JOBS="${JOBS:-$(nproc)}"
# The Node.js of the build, the tests and the agents (scripts/node.sh): one
# fetched into .deps goes first on PATH; a system one new enough is already
# there. Sourced again after scripts/deps.sh, which may have just fetched it.
if TOLVEX_NODE="$(bash "$ROOT/scripts/node.sh" which 2>/dev/null)"; then
  if [ "$TOLVEX_NODE" = "${TOLVEX_DEPS_DIR:-$ROOT/.deps}/node/bin/node" ]; then
    case "$PATH" in
      "${TOLVEX_NODE%/node}:"*) ;;
      *) PATH="${TOLVEX_NODE%/node}:$PATH" ;;
    esac
  fi
  export PATH TOLVEX_NODE
fi
