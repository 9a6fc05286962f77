#!/usr/bin/env bash
# Code intelligence beside rg, one thread, warm cache, on the JDK's Java
# sources and the Go tree's sources, each made a git repository. The sources
# come from Debian packages unpacked without installing them.
#   bench/code_intel_side_by_side.sh build-release
set -euo pipefail
build="${1:-build-release}"
work="${CI_BENCH_DIR:-/tmp/tolvex-code-intel-bench}"
mkdir -p "$work"
unpack() {  # package, folder inside it, target
  local pkg="$1" inner="$2" target="$3"
  [ -d "$target/.git" ] && return
  (cd "$work" && apt-get download "$pkg" >/dev/null && dpkg-deb -x "$pkg"_*.deb "$work/$pkg")
  rm -rf "$target"
  mkdir -p "$target"
  if [ -f "$work/$pkg/$inner" ]; then (cd "$target" && unzip -q "$work/$pkg/$inner"); else cp -r "$work/$pkg/$inner/." "$target"; fi
  git -C "$target" init -q
  git -C "$target" add -A
  git -C "$target" -c user.name=bench -c user.email=bench@example.test commit -q -m tree
}
java="$work/jdk"
go="$work/go"
unpack openjdk-17-source usr/lib/jvm/openjdk-17/lib/src.zip "$java"
unpack golang-1.19-src usr/share/go-1.19/src "$go"
skip=(out .git dist venv .pnpm build .venv target vendor .gradle __pycache__ .mypy_cache node_modules .pytest_cache)
globs=()
for name in "${skip[@]}"; do globs+=(-g "!$name/"); done
runs="${RUNS:-5}"
rg1() { rg -j1 --hidden --no-require-git "${globs[@]}" "$@"; }
peer() { local name="$1"; shift; hyperfine --warmup 1 --runs "$runs" -N -n "$name" "$(printf '%q ' "$@")"; }
echo "== rg"
peer "files java" rg -j1 --files -t java "$java"
peer "word HashMap" rg1 -t java -n -P '(?<![A-Za-z0-9_$])(HashMap)(?![A-Za-z0-9_$])' "$java"
peer "call getClass" rg1 -t java -n -P '(?<![A-Za-z0-9_$])(getClass)\s*\(' "$java"
peer "class ConcurrentHashMap" rg1 -t java -n -P '\b(?:class|interface|enum|record)\s+(ConcurrentHashMap)(?![A-Za-z0-9_$])' "$java"
peer "go func Println" rg1 -t go -n -P '(?m)^[ \t]*func[ \t]+(?:\([^)]*\)[ \t]*)?(Println)(?![A-Za-z0-9_$])' "$go"
peer "go word Println" rg1 -t go -n -P '(?<![A-Za-z0-9_$])(Println)(?![A-Za-z0-9_$])' "$go"
echo "== ours"
CI_BENCH_JAVA="$java" CI_BENCH_GO="$go" "$build/bench/code_intel_bench"
