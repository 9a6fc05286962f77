#!/usr/bin/env bash
# Code intelligence beside rg, one thread, warm cache, on the JDK's Java
# sources and the Go tree's sources, each made a git repository. The sources
# come from Debian packages unpacked without installing them.
#   bench/code_intel_side_by_side.sh build-release
# Each comparison alternates by process (bench/alternate.py): one warm-up
# round, then RUNS rounds, each running rg once (timed whole, start to exit)
# and our case once in its own code_intel_bench process (timed by the case
# itself, per iteration), the order flipped each round; the ratio to rg is
# taken round by round.
set -euo pipefail
build="${1:-build-release}"
here="$(cd "$(dirname "$0")" && pwd)"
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
bench="$build/bench/code_intel_bench"
q() { printf '%q ' "$@"; }
rg1() { q rg -j1 --hidden --no-require-git "${globs[@]}" "$@"; }
ours() { q CI_BENCH_JAVA="$java" CI_BENCH_GO="$go" "$bench" --benchmark_filter="^$1(/|\$)"; }
side() {  # title, our case, rg's command line
  python3 "$here/alternate.py" -N --rounds "$runs" --title "$1" --anchor rg -b ours "$(ours "$2")" -n rg "$3"
}
side "files java" files/java "$(q rg -j1 --files -t java "$java")"
side "word HashMap" references/java_word_HashMap \
  "$(rg1 -t java -n -P '(?<![A-Za-z0-9_$])(HashMap)(?![A-Za-z0-9_$])' "$java")"
side "call getClass" references/java_call_getClass \
  "$(rg1 -t java -n -P '(?<![A-Za-z0-9_$])(getClass)\s*\(' "$java")"
side "class ConcurrentHashMap" definitions/java_class_ConcurrentHashMap \
  "$(rg1 -t java -n -P '\b(?:class|interface|enum|record)\s+(ConcurrentHashMap)(?![A-Za-z0-9_$])' "$java")"
side "go func Println" definitions/go_func_Println \
  "$(rg1 -t go -n -P '(?m)^[ \t]*func[ \t]+(?:\([^)]*\)[ \t]*)?(Println)(?![A-Za-z0-9_$])' "$go")"
side "go word Println" references/go_word_Println \
  "$(rg1 -t go -n -P '(?<![A-Za-z0-9_$])(Println)(?![A-Za-z0-9_$])' "$go")"
# No peer: the YAML key request over the Java tree.
echo "== ours alone"
CI_BENCH_JAVA="$java" CI_BENCH_GO="$go" "$bench" --benchmark_filter='^yaml_key/'
