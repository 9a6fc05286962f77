#!/usr/bin/env bash
# Installs the agent programs the tests run for real into .peers/ (git-ignored),
# pinned. Quick when they are already there.
set -euo pipefail
source "$(dirname "$0")/env.sh"
PEERS="$ROOT/.peers"
# name@version pairs; later subsystems add theirs.
PACKAGES=(
  @openai/codex@0.169.0
)
[ ${#PACKAGES[@]} -eq 0 ] && exit 0
mkdir -p "$PEERS"
[ -f "$PEERS/package.json" ] || echo '{"name":"tolvex-test-peers","private":true}' > "$PEERS/package.json"
need=()
for pkg in "${PACKAGES[@]}"; do
  name="${pkg%@*}"; version="${pkg##*@}"
  have=$(node -e "try{console.log(require('$PEERS/node_modules/$name/package.json').version)}catch(e){}" 2>/dev/null || true)
  [ "$have" = "$version" ] || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "peers: installing ${need[*]}" >&2
  (cd "$PEERS" && npm install --no-audit --no-fund --loglevel=error "${need[@]}" >/dev/null)
fi
