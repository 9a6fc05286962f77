#!/usr/bin/env bash
# The Node.js the scripts choose is the one the page's build and the agents
# run on, and the choice holds on a Debian 12 whose only Node.js is Debian's
# own 18 as well as on a machine whose own Node.js is new enough.
#
#   node_choice_test.sh SOURCE_DIR BUILD_DIR TEST_INTEGRATION_PROGRAM
#
# Prints its cases as GoogleTest does, so a skipped case shows as skipped.
set -uo pipefail
SRC="$1" BUILD="$2" INTEGRATION="$3"
DEPS="${TOLVEX_DEPS_DIR:-$SRC/.deps}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/tolvex-node-choice-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
failed=0 skipped=0
AGENT_TESTS="CodexFixture.TextTurnStreamsDeltasAndIsWrittenToTheRollout:GeminiTurns.StreamsResumesAndKeepsTheSettingsFile"
AGENT_TESTS+=":AgentChecksTest.VersionsOfTheFourAgents"

cases=0
start() { echo "[ RUN      ] SetupNode.$1"; case_name="$1"; cases=$((cases + 1)); }
pass() { echo "[       OK ] SetupNode.$case_name"; }
fail() { echo "$*"; echo "[  FAILED  ] SetupNode.$case_name"; failed=$((failed + 1)); }
skip() { echo "$*"; echo "[  SKIPPED ] SetupNode.$case_name"; skipped=$((skipped + 1)); }

chosen="$(bash "$SRC/scripts/node.sh" which)" || {
  echo "scripts/node.sh chose no Node.js (scripts/deps.sh fetches one)"
  echo "[  FAILED  ] SetupNode"
  exit 1
}
chosen_version="$("$chosen" -p process.version)"
echo "the scripts' Node.js: $chosen_version at $chosen"

start ChosenNodeMeetsThePinnedPackages
if bash "$SRC/scripts/node.sh" meets "$chosen_version"; then pass; else fail "$chosen_version is too old"; fi

# The page in this build folder was built by the chosen node: frontend.sh
# writes which one beside the page's folder.
start PageWasBuiltWithTheChosenNode
built="$(cat "$BUILD/frontend-dist.node" 2>/dev/null)"
if [ "$built" = "$chosen_version $chosen" ]; then pass; else fail "the page was built with '${built:-nothing}'"; fi

# Real-agent tests, every node process they start writing the version it runs
# on, on each road by which an agent starts: the tests' own processes (a Codex
# and a Gemini turn against the loopback model service, and the four agents'
# version checks on a plain search path); the daemon (its three agents' turns);
# the window, on its own and in remote mode on a daemon; and the page's flows
# (a flow's daemon detecting the agents). The daemon and the window take PATH
# from their user's login shell, whose system folders come first: there a
# system's older node would run the agents. (claude and opencode install as
# native programs; codex and gemini are node scripts.)
AGENT_TESTS+=":DaemonEngines.TurnsReachEveryControlConnection"
GUI_TESTS="RouterPage.EachCliAgentStreamsContinuesAndAnswersSynchronously"
GUI_TESTS+=":RemoteModeEngines.WorkspacesAndAllFourAgentsOnTheDaemon"
start AgentsRunOnTheChosenNode
if [ -z "${TOLVEX_PEERS_DIR:-}" ]; then
  skip "TOLVEX_PEERS_DIR is not set: the agents are installed by scripts/peers.sh"
else
  record="$WORK/record.js" seen="$WORK/seen"
  echo 'require("fs").appendFileSync(process.env.TOLVEX_NODE_SEEN, process.version + " " + process.execPath + " " + process.argv.slice(1).join(" ") + "\n");' >"$record"
  out="" rc=0
  run_road() {
    local said
    said="$(TOLVEX_NODE_SEEN="$seen" NODE_OPTIONS="--require=$record" "$@" 2>&1)" || rc=$?
    out+="$said"$'\n'
  }
  run_road "$INTEGRATION" --gtest_filter="$AGENT_TESTS"
  if [ -n "${TOLVEX_SETUP_GUI_TESTS:-}" ]; then
    run_road "$TOLVEX_SETUP_GUI_TESTS" --gtest_filter="$GUI_TESTS"
  fi
  if [ -n "${TOLVEX_DAEMON_BIN:-}" ]; then
    run_road "$chosen" --test --test-reporter=spec "$SRC/tests/setup/agents_node.flow.mjs"
  fi
  # node reports its path with links resolved (.deps may be a link).
  others="$(awk -v v="$chosen_version" -v p="$(readlink -f "$chosen")" '$1 != v || $2 != p' "$seen" 2>/dev/null)"
  if ((rc != 0)); then
    fail "$out"
  elif [ ! -s "$seen" ]; then
    fail "no node process ran: $out"
  elif ! grep -q '/codex ' "$seen" || ! grep -q '/gemini ' "$seen"; then
    fail "codex and gemini did not both run: $(cat "$seen")"
  elif [ -n "$others" ]; then
    fail "agents ran on other nodes: $others"
  elif grep -q '^\[  SKIPPED \]' <<<"$out"; then
    skip "$out"
  else
    echo "node processes seen: $(wc -l <"$seen")"
    pass
  fi
fi

# Why no private mount namespace can be made here (many containers), or nothing.
namespace_missing() {
  local why
  if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
    echo "a private mount namespace needs root and unshare"
  elif ! why="$(unshare -m --propagation private true 2>&1)"; then
    echo "no private mount namespace can be made here: ${why:-unshare failed}"
  fi
}
no_namespace="$(namespace_missing)"

# Debian's own nodejs 18 and npm 9.2 put where a system's are, in a private
# mount namespace: deps.sh's choice must go to the pinned 22, which Debian's
# npm on its node 18 fetches (from npm's cache after the first run, checked as
# node.sh checks every fetch) into a .deps of its own and env.sh puts first.
# Then a system node that is new enough, which it must keep.
debian_node() {
  local cache="$BUILD/test-cache/debian-node18" version packages
  if [ ! -x "$cache/root/usr/bin/node" ] || [ ! -e "$cache/root/usr/bin/npm" ]; then
    version="$(apt-cache madison nodejs | awk -F'|' '$2 ~ /^ *18\./ {gsub(/ /, "", $2); print $2; exit}')"
    [ -n "$version" ] || { echo "apt's lists hold no Debian nodejs 18 (apt-get update fills them)"; return 1; }
    # npm and the node modules it and node 18 load from Debian's packages.
    packages="$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
      --no-replaces --no-enhances npm "nodejs=$version" 2>/dev/null |
      grep -E '^(node-[^ ]+|npm)$' | sort -u)"
    [ -n "$packages" ] || { echo "apt's lists hold no Debian npm"; return 1; }
    rm -rf "$cache" && mkdir -p "$cache/debs" || return 1
    # shellcheck disable=SC2086
    (cd "$cache/debs" && apt-get download -q "nodejs=$version" "libnode108=$version" $packages >&2) || return 1
    mkdir -p "$cache/unpacked"
    for deb in "$cache"/debs/*.deb; do dpkg-deb -x "$deb" "$cache/unpacked" || return 1; done
    mv "$cache/unpacked" "$cache/root"
  fi
  echo "$cache/root"
}

start DebianNode18GetsThePinnedOne
if [ -n "$no_namespace" ]; then
  skip "$no_namespace"
elif ! debian="$(debian_node)"; then
  fail "cannot fetch Debian's nodejs 18 and npm: $debian"
else
  # A new user's PATH and a .deps with no node in it yet; npm keeps what it
  # fetched in a cache beside the Debian packages.
  fresh="$WORK/deps"
  out="$(PATH=/usr/sbin:/usr/bin:/sbin:/bin TOLVEX_DEPS_DIR="$fresh" \
    npm_config_cache="$BUILD/test-cache/debian-node18-npm" npm_config_prefer_offline=true \
    unshare -m --propagation private bash -c '
    set -e
    for d in "$1"/usr/*/; do
      d="$(basename "$d")"
      mount -t overlay overlay -o "lowerdir=$1/usr/$d:/usr/$d" "/usr/$d"
    done
    echo "system: $(/usr/bin/node --version)"
    echo "npm: $(npm --version)"
    echo "chosen: $(bash "$2/scripts/deps.sh" --node-only 2>&1 | tr "\n" " ")"
    source "$2/scripts/env.sh"
    echo "on PATH: $(node -p process.version)"
  ' _ "$debian" "$SRC" 2>&1)"
  system="$(sed -n 's/^system: //p' <<<"$out")"
  want="node: using Node.js v22.24.0 at $fresh/node/bin/node (the system's $system at /usr/bin/node"
  if ! [[ "$system" =~ ^v18\.[0-9]+\.[0-9]+$ ]]; then
    fail "Debian's node 18 did not take the system's place: $out"
  elif ! grep -q -x 'npm: 9\.2\.[0-9]*' <<<"$out"; then
    fail "Debian's npm 9.2 did not take the system's place: $out"
  elif ! grep -q -F "node: fetching Node.js 22.24.0" <<<"$out"; then
    fail "deps.sh did not fetch the pinned node: $out"
  elif ! grep -q -F "chosen: " <<<"$out" || ! grep -q -F "$want" <<<"$out" ||
    ! grep -q -F "$fresh/node/bin/node " <<<"$out"; then
    fail "deps.sh chose otherwise: $out"
  elif ! grep -q -x 'on PATH: v22.24.0' <<<"$out"; then
    fail "env.sh did not put the fetched node first: $out"
  else
    pass
  fi
fi

# The agents on Debian's node 18 alone, as /usr/bin/node: gemini, which needs
# a newer one, is said to (detection, the Gemini preflight, a turn: the
# version found, where, what its package asks for); the other three answer.
start AgentsOnDebianNode18SayWhatTheyNeed
if [ -n "$no_namespace" ]; then
  skip "$no_namespace"
elif [ -z "${TOLVEX_PEERS_DIR:-}" ]; then
  skip "TOLVEX_PEERS_DIR is not set: the agents are installed by scripts/peers.sh"
elif ! debian="$(debian_node)"; then
  fail "cannot fetch Debian's nodejs 18: $debian"
else
  rc=0
  out="$(PATH=/usr/sbin:/usr/bin:/sbin:/bin unshare -m --propagation private bash -c '
    set -e
    for d in "$1"/usr/*/; do
      d="$(basename "$d")"
      mount -t overlay overlay -o "lowerdir=$1/usr/$d:/usr/$d" "/usr/$d"
    done
    echo "system: $(/usr/bin/node --version)"
    exec "$2" --gtest_also_run_disabled_tests --gtest_filter="AgentsOnDebianNode18.*"
  ' _ "$debian" "$INTEGRATION" 2>&1)" || rc=$?
  if ! grep -q -x 'system: v18\.[0-9]*\.[0-9]*' <<<"$out"; then
    fail "Debian's node 18 did not take the system's place: $out"
  elif ((rc != 0)) || ! grep -q '^\[  PASSED  \] 2 tests' <<<"$out"; then
    fail "$out"
  else
    pass
  fi
fi

start NewEnoughSystemNodeIsKept
if [ -n "$no_namespace" ]; then
  skip "$no_namespace"
elif [ ! -x "$DEPS/node/bin/node" ]; then
  # The system's own node is new enough here; it was kept (nothing fetched).
  if [ "$chosen" = "$(command -v node)" ]; then pass; else fail "chose $chosen"; fi
else
  # The fetched 22 itself, bind-mounted where the system's node is.
  out="$(unshare -m --propagation private bash -c '
    set -e
    mkdir -p "$3/bin"
    ln -s "$1/node/bin/node" "$3/bin/node"
    mount -t overlay overlay -o "lowerdir=$3/bin:/usr/bin" /usr/bin
    bash "$2/scripts/deps.sh" --node-only 2>&1
  ' _ "$DEPS" "$SRC" "$WORK/system" 2>&1)"
  if grep -q -x -F '/usr/bin/node' <<<"$out" && grep -q -F "at /usr/bin/node (the system's)" <<<"$out"; then
    pass
  else
    fail "a new enough system node was not kept: $out"
  fi
fi

((failed)) && exit 1
((skipped)) && echo "[  SKIPPED ] $skipped of the cases above"
# Skipped as a whole only when every case was (the registration's SKIP_RETURN_CODE).
((skipped == cases)) && exit "${TOLVEX_TEST_SKIP_EXIT:-77}"
exit 0
