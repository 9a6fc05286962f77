#!/usr/bin/env bash
# Idle memory of the workbench window with a long conversation open, beside
# the minimal window of bench/min_window.c: runs alternated (min-window, the
# workbench idle on its workspace, the workbench with a stored Claude session
# of N messages opened by a click on it in the sidebar), each with a home of
# its own; proportional set size of the program and every process below it
# (its WebKit web and network processes), read 12 s after the click, or as
# long after start for the other two. The Claude program is a stand-in that
# ends at once, so no agent process runs beside the conversation. With a second tolvex (another
# build), its two rows in the same rounds.
#   xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
#     bench/window_conversation_memory.sh build-release/src/tolvex [RUNS] [MESSAGES] [OTHER_TOLVEX]
# Goal: with a 1,000-message conversation open, at most 90 MB above the
# minimal window. SHOTS=folder keeps a picture of each workbench window as
# measured (PPM); PARTS=1 prints each process's share; SETTINGS='{...}' adds
# to the homes' settings. The minimal window draws as the program does here
# (bench/window_env.sh); the order is turned round every round, after one
# untimed round of all of them.
set -euo pipefail
ours="$(realpath "$1")"; runs="${2:-5}"; messages="${3:-1000}"; other="${4:+$(realpath "$4")}"
here="$(dirname "$0")"
title="${TOLVEX_WINDOW_TITLE:-Vantiro Code}"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
source "$here/window_env.sh"
program_webkit_env "$ours"
echo "WebKit settings of every window: $(webkit_env_text)"
gcc -O2 "$here/min_window.c" -o "$work/min_window" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
gcc -O2 "$here/window_click.c" -o "$work/window_click" $(pkg-config --cflags --libs x11 xtst)

# A home with one workspace, chosen, and a stored Claude session of
# $messages messages (questions and markdown answers in turn) in its folder.
make_home() {
  local home="$1"
  python3 - "$home" "$messages" <<'PY'
import json, os, sys, uuid
home, count = sys.argv[1], int(sys.argv[2])
data = os.path.join(home, "xdg", "com.vantiro.code")
project = os.path.join(home, "projects", "proj")
os.makedirs(data, exist_ok=True)
os.makedirs(project, exist_ok=True)
with open(os.path.join(data, "workspaces.json"), "w") as f:
    json.dump([{"id": "ws-00", "name": "proj", "path": project, "codex_bin": None, "kind": "main", "settings": {"sortOrder": 0}}], f, indent=2)
with open(os.path.join(data, "settings.json"), "w") as f:
    json.dump({"claudeBin": os.path.join(home, "claude"), "defaultAccessMode": "current", **json.loads(os.environ.get("SETTINGS") or "{}")}, f, indent=2)
# The Claude program the opened conversation warms up: it only leaves a mark
# that the conversation opened, and ends.
with open(os.path.join(home, "claude"), "w") as f:
    f.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/opened\"\nexit 1\n")
os.chmod(os.path.join(home, "claude"), 0o755)
client = os.path.join(home, ".tolvex", "client")
os.makedirs(client, exist_ok=True)
with open(os.path.join(client, "app.json"), "w") as f:
    json.dump({"activeWorkspaceId": "ws-00"}, f)
# The window's Claude home for the default account.
folder = os.path.join(home, ".vantiro-code", "projects", project.replace("/", "-").replace(".", "-"))
os.makedirs(folder, exist_ok=True)
session = str(uuid.uuid4())
parent = None
lines = []
for n in range(count // 2):
    question = "Long stored session" if n == 0 else f"Question {n}: how does part {n} work?"
    answer = (f"Part **{n}** works in three steps:\n\n1. It reads the `input`.\n2. It checks it.\n3. It writes the result.\n\n"
              + (f"```js\nfunction part{n}(input) {{\n  return check(input) && write(input);\n}}\n```\n\n" if n % 10 == 0 else "")
              + f"That is all for part {n}.")
    stamp = lambda k: f"2026-01-01T{(2 * n + k) // 3600 % 24:02d}:{(2 * n + k) // 60 % 60:02d}:{(2 * n + k) % 60:02d}.000Z"
    common = {"isSidechain": False, "userType": "external", "cwd": project, "sessionId": session, "version": "2.0.0", "gitBranch": "main"}
    u = {**common, "parentUuid": parent, "type": "user", "uuid": str(uuid.uuid4()), "timestamp": stamp(0), "message": {"role": "user", "content": question}}
    a = {**common, "parentUuid": u["uuid"], "type": "assistant", "uuid": str(uuid.uuid4()), "timestamp": stamp(1),
         "message": {"id": f"msg_{n}", "type": "message", "role": "assistant", "model": "claude-sonnet-4-5",
                     "content": [{"type": "text", "text": answer}], "stop_reason": "end_turn", "stop_sequence": None,
                     "usage": {"input_tokens": 10, "output_tokens": 20}}}
    parent = a["uuid"]
    lines += [json.dumps(u), json.dumps(a)]
with open(os.path.join(folder, session + ".jsonl"), "w") as f:
    f.write("\n".join(lines) + "\n")
PY
}

# "PSS anonymous-PSS" of the tree in kB. The file-backed part of PSS is shared
# with every other WebKit program running on the machine and moves with
# them; the anonymous part is the programs' own.
pss_kb() {
  local total=0 anon=0 pid
  for pid in $(process_tree "$1"); do
    read -r p a < <(awk '/^Pss:/{p=$2} /^Pss_Anon:/{a=$2} END{print p+0, a+0}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo "0 0")
    total=$((total + p)); anon=$((anon + a))
  done
  echo "$total $anon"
}

# Each process of the tree, with PARTS set: its name, PSS and anonymous PSS (kB).
parts() {
  local pid
  for pid in $(process_tree "$1"); do
    printf '    %s %s\n' "$(cat "/proc/$pid/comm" 2>/dev/null)" \
      "$(awk '/^Pss:/{p=$2} /^Pss_Anon:/{a=$2} END{print p " kB, anonymous " a " kB"}' "/proc/$pid/smaps_rollup" 2>/dev/null)" >&2
  done
}

# Where the Home tab's first recent session is, in the window (its homes'
# paths are all as long, so the page's layout is the same each time).
click_x="${CLICK_X:-373}"; click_y="${CLICK_Y:-648}"

# Prints the PSS in kB of one start: $2 "min", "idle" or "open".
measure() {
  local bin="$1" what="$2" home pid name="$title" mem
  local -a with=()
  home="$(mktemp -d "$work/h.XXXX")"; make_home "$home"
  # The anchor gets the program's WebKit settings; the program makes its own.
  if [ "$what" = min ]; then name=min-window; with=("${webkit_env[@]}"); fi
  HOME="$home" XDG_DATA_HOME="$home/xdg" env "${with[@]}" "$bin" >/dev/null 2>&1 & pid=$!
  "$work/window_click" -t 60 -s "$work/ignored.ppm" "$name" || { kill "$pid"; echo "no window: $name" >&2; return 1; }
  sleep 6
  if [ "$what" = open ]; then
    "$work/window_click" "$name" "$click_x" "$click_y"
  fi
  sleep 12
  # The opened conversation warmed its Claude program up: else the click missed.
  if [ "$what" = open ] && [ ! -e "$home/opened" ]; then
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "the click at $click_x,$click_y opened no conversation (CLICK_X, CLICK_Y)" >&2
    return 1
  fi
  mem=$(pss_kb "$pid")
  if [ -n "${PARTS:-}" ]; then echo "  $(basename "$bin") $what:" >&2; parts "$pid"; fi
  if [ -n "${SHOTS:-}" ] && [ "$what" != min ]; then
    mkdir -p "$SHOTS"; "$work/window_click" -s "$SHOTS/$(basename "$bin")-$what-$(date +%s).ppm" "$name" || true
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "$home"
  echo "$mem"
}

: > "$work/rows"
# Round 0 is the warm-up, not counted; the order is turned round every round.
for i in $(seq 0 "$runs"); do
  line="run $i (load $(cut -d' ' -f1-3 /proc/loadavg)):"
  [ "$i" = 0 ] && line="warm-up, not counted (load $(cut -d' ' -f1-3 /proc/loadavg)):"
  steps=("$work/min_window min"); for bin in "$ours" ${other:+"$other"}; do steps+=("$bin idle" "$bin open"); done
  if [ $((i % 2)) = 0 ]; then
    for ((k = 0, j = ${#steps[@]} - 1; k < j; k++, j--)); do t="${steps[k]}"; steps[k]="${steps[j]}"; steps[j]="$t"; done
  fi
  declare -A got=()
  for step in "${steps[@]}"; do got[$step]="$(measure "${step% *}" "${step##* }")"; done
  read -r m ma <<< "${got[$work/min_window min]}"; row=("$m" "$ma"); line="$line min-window $((m / 1024)) MB (anonymous $((ma / 1024)));"
  for bin in "$ours" ${other:+"$other"}; do
    read -r idle idlea <<< "${got[$bin idle]}"; read -r open opena <<< "${got[$bin open]}"
    line="$line $( [ "$bin" = "$ours" ] && echo tolvex || echo other ) idle +$(((idle - m) / 1024)) MB (anonymous +$(((idlea - ma) / 1024))),"
    line="$line with the conversation +$(((open - m) / 1024)) MB (anonymous +$(((opena - ma) / 1024)));"
    row+=("$idle" "$idlea" "$open" "$opena")
  done
  unset got
  echo "$line"
  [ "$i" = 0 ] || echo "${row[*]}" >> "$work/rows"
done
python3 - "$work/rows" "$messages" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
def span(values):
    return f"{min(values):+.0f} to {max(values):+.0f} MB, median {statistics.median(values):+.0f}"
for k, name in [(2, "tolvex"), (6, "other")]:
    if len(rows[0]) <= k: continue
    over = lambda j, base: [(r[j] - r[base]) / 1024 for r in rows]
    print(f"{name} over min-window, {len(rows)} rounds: idle PSS {span(over(k, 0))} (anonymous {span(over(k + 1, 1))});"
          f" with {sys.argv[2]} messages open PSS {span(over(k + 2, 0))} (anonymous {span(over(k + 3, 1))}) (goal +80)")
PY
