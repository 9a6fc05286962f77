#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UBSan
# and the programs as scripts/run.sh builds them, and runs the whole test
# suite. Extra arguments go to ctest (e.g. -L unit).
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$ROOT/scripts/deps.sh"
# Again: deps.sh may have fetched the Node.js that goes first on PATH.
source "$ROOT/scripts/env.sh"
bash "$ROOT/scripts/peers.sh"
# Module order of src/: no include cycle between modules, no include into a
# higher library group.
python3 "$ROOT/scripts/check_includes.py" "$ROOT"
BUILD="$ROOT/build-asan"
# The programs as users build them, into scripts/run.sh's folder with its
# settings: the suites that kill the programs run against these too
# ("Suite@release"). TOLVEX_TEST_RELEASE=0 leaves them out.
RELEASE=""
if [ "${TOLVEX_TEST_RELEASE:-1}" != 0 ]; then
  RELEASE="$ROOT/build"
  cmake -S "$ROOT" -B "$RELEASE" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVEX_BUILD_TESTS=OFF -DTOLVEX_BUILD_BENCH=OFF >/dev/null
fi
# Every benchmark is compiled and linked here (none runs), so a change that
# breaks one fails the test command; their timings come from a Release build.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Asan -DTOLVEX_BUILD_BENCH="${TOLVEX_BUILD_BENCH:-ON}" \
  -DTOLVEX_RELEASE_PROGRAM_DIR="${RELEASE:+$RELEASE/src}" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
if [ -n "$RELEASE" ]; then
  cmake --build "$RELEASE" -j "$JOBS" --target tolvex tolvex_daemon tolvex_supervisor
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-print_suppressions=0}"
# GLib's slice allocator would hide leaked GObjects inside its slabs.
export G_SLICE="${G_SLICE:-always-malloc}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/tests/support/ubsan.supp}"
export TOLVEX_PEERS_DIR="$ROOT/.peers"
# On few cores one test more than there are cores: the suites that wait on
# the agents and their loopback model leave a core idle about a seventh of a
# two-core run, which the extra test takes.
CTEST_JOBS="${CTEST_JOBS:-$(( JOBS < 4 ? JOBS + 1 : JOBS ))}"
# ctest's own summary stays the last line: the skipped tests (a GoogleTest
# skip shows as skipped, not passed) are listed with their reasons before it.
ctest_log="$BUILD/Testing/test-command.log"
mkdir -p "$BUILD/Testing"
rm -f "$BUILD/Testing/junit.xml"
status=0
# A passed suite's whole output is kept (ctest keeps 1 KiB by default), so
# the cases it skipped are listed with their reasons too.
ctest --test-dir "$BUILD" --output-on-failure -j "$CTEST_JOBS" --timeout 600 --output-junit Testing/junit.xml \
  --test-output-size-passed 4194304 "$@" \
  2>&1 | tee "$ctest_log" || status=$?
python3 "$ROOT/scripts/list_skips.py" "$BUILD/Testing/junit.xml" || true
grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$ctest_log" | tail -1 || true
exit "$status"
