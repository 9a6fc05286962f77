#!/usr/bin/env bash
# Installs the agent programs the tests run for real into .peers/ (git-ignored),
# pinned. Quick when they are already there.
set -euo pipefail
source "$(dirname "$0")/env.sh"
PEERS="$ROOT/.peers"
# name@version pairs; later subsystems add theirs. The tests find each program
# as node_modules/.bin/<name> (codex, claude, gemini, opencode).
PACKAGES=(
  @openai/codex@0.169.0
  @anthropic-ai/claude-code@2.1.328
  @google/gemini-cli@0.72.0
  opencode-ai@1.19.5
)
[ ${#PACKAGES[@]} -eq 0 ] && exit 0
mkdir -p "$PEERS"
[ -f "$PEERS/package.json" ] || echo '{"name":"tolvex-test-peers","private":true}' > "$PEERS/package.json"
# One node run checks every pin.
mapfile -t need < <(node -e '
  const [dir, ...pkgs] = process.argv.slice(1);
  for (const pkg of pkgs) {
    const at = pkg.lastIndexOf("@");
    let have = "";
    try { have = require(dir + "/node_modules/" + pkg.slice(0, at) + "/package.json").version; } catch (e) {}
    if (have !== pkg.slice(at + 1)) console.log(pkg);
  }' "$PEERS" "${PACKAGES[@]}")
if ((${#need[@]})); then
  echo "peers: installing ${need[*]}" >&2
  (cd "$PEERS" && npm install --save-exact --no-audit --no-fund --loglevel=error "${need[@]}" >/dev/null)
fi
