# Sourced by the window benches. The program chooses WebKit's way of drawing
# for itself before its first window (on a machine without a GPU render node
# it turns the compositor and GPU drawing off); a window it is measured
# against must draw the same way. The choice is read from the environment
# of the web process the program starts, so the bench follows the program
# and cannot drift from it.
#   program_webkit_env build-release/src/tolvex   # fills webkit_env (NAME=VALUE ...)
#   env "${webkit_env[@]}" min_window
#   webkit_env_text                               # says which, for the report

# The process and all below it.
process_tree() {
  local pid="$1" child
  echo "$pid"
  for child in $(pgrep -P "$pid" || true); do process_tree "$child"; done
}

# The pid of the first WebKit web process below $1, or nothing.
web_process_below() {
  local pid
  for pid in $(process_tree "$1"); do
    case "$(cat "/proc/$pid/comm" 2>/dev/null)" in WebKitWebProces*) echo "$pid"; return ;; esac
  done
}

# The program's WebKit settings: every WEBKIT_ variable its web process
# carries, whether the program set it or it came from this environment.
program_webkit_env() {
  local bin="$1" home pid web="" tries
  home="$(mktemp -d)"; mkdir -p "$home/xdg"
  HOME="$home" XDG_DATA_HOME="$home/xdg" "$bin" >/dev/null 2>&1 & pid=$!
  for tries in $(seq 1 1200); do
    web="$(web_process_below "$pid")"
    [ -n "$web" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  webkit_env=()
  if [ -n "$web" ]; then
    mapfile -t webkit_env < <(tr '\0' '\n' < "/proc/$web/environ" | grep '^WEBKIT_' | sort || true)
  fi
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  rm -rf "$home"
  if [ -z "$web" ]; then
    echo "$bin started no WebKit web process: its WebKit settings are unknown" >&2
    return 1
  fi
}

webkit_env_text() {
  if [ ${#webkit_env[@]} -eq 0 ]; then echo "WebKit's defaults (the program sets nothing here)"
  else echo "the program's own: ${webkit_env[*]}"; fi
}

