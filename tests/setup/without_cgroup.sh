#!/bin/sh
# Runs a test program where the programs it starts find no control group to
# write: in a private mount namespace whose /sys/fs/cgroup is an empty tmpfs,
# as in a container or a chroot without the cgroup file system.
#
#   without_cgroup.sh SUITE PROGRAM ARGS...
#
# A namespace needs root (or a kernel that refuses it): without one the
# suite is skipped, said the way GoogleTest says a skip, so the test
# command lists it with its reason.
suite="$1"
shift
skip() {
  echo "[ RUN      ] $suite.WithoutAWritableCgroup"
  echo "$*"
  echo "[  SKIPPED ] $suite.WithoutAWritableCgroup"
  exit "${TOLVEX_TEST_SKIP_EXIT:-77}"
}
[ "$(id -u)" = 0 ] || skip "a private mount namespace that hides the cgroup file system needs root (unshare -m); this run is not root"
command -v unshare >/dev/null 2>&1 || skip "no unshare program to make a private mount namespace with"
why="$(unshare -m --propagation private true 2>&1)" || skip "cannot make a private mount namespace: $why"
# shellcheck disable=SC2016
exec unshare -m --propagation private sh -c '
  mount -t tmpfs -o size=64k,mode=755 tolvex-no-cgroup /sys/fs/cgroup || { echo "cannot hide /sys/fs/cgroup"; exit 1; }
  exec "$@"' sh "$@"
