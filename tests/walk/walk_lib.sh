# What the walks share (sourced): the program started under Xvfb (xcb; no window
# manager, so windows get the keyboard with `xdotool windowfocus`), screenshots
# after each step, waits on the screen and on the program's log (its standard
# output: the lines the progress log shows), and the way to the destination page
# with a drive image loaded from the drive's menu.
#
# Before sourcing: `shots` (the screenshot folder) and `prefix` (the screenshots'
# name prefix); optionally `screen_wait`, the seconds a screen has to answer. After
# it: `work` (a private folder), `log`, `pid`, `sheet`, and a screen that answered
# (`ensure_screen` makes sure of it again; start_to_destination_page does so
# before it starts the program).

work="$(mktemp -d)"
pid=""
xvfb=""
# Undone before the folder goes (read-only mounts the walk made).
undo=()
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  local u
  for u in "${undo[@]}"; do eval "$u"; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# A screen of the walk's own. Xvfb takes a free display number itself and writes
# it once it accepts clients, so walks run side by side never share one (two
# `xvfb-run -a` started together can pick the same number, and one program then
# finds no display). -noreset: by default the server starts itself anew each time
# its last client leaves, and a client that connects at that moment is turned away
# ("could not connect to display") although the screen is up; the walk's own looks
# at the screen (xdotool, import) come and go while the program starts.
screen_wait="${screen_wait:-30}"  # seconds a screen has to answer
start_screen() {  # a new Xvfb in `xvfb`, DISPLAY set to it; 1 when it did not start
  local out="$work/display.$((++screens))"
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$out" 2>>"$work/xvfb.log" &
  xvfb=$!
  local i
  for i in $(seq 300); do
    [ -s "$out" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.2
  done
  [ -s "$out" ] || return 1
  export DISPLAY=":$(head -n 1 "$out")"
}
stop_screen() {  # pid: a screen given up (it may not answer a polite end)
  [ -n "$1" ] || return 0
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}
# Whether the walk's screen is there and answers a client.
screen_answers() {
  [ -n "$xvfb" ] && kill -0 "$xvfb" 2>/dev/null && timeout "$screen_wait" xdpyinfo >/dev/null 2>&1
}
# Makes sure the walk's screen answers; one that does not is given up for another
# (ended once the new one is up, so that the new one takes another number).
ensure_screen() {
  local tries=0 old
  while ! screen_answers; do
    if [ "$tries" -ge 3 ]; then
      echo "walk: no screen answers (Xvfb's log follows)" >&2
      cat "$work/xvfb.log" >&2
      exit 1
    fi
    tries=$((tries + 1))
    old="$xvfb"
    [ -n "$old" ] && echo "walk: the screen $DISPLAY does not answer: the walk takes another" >&2
    start_screen || echo "walk: Xvfb did not start" >&2
    stop_screen "$old"
  done
}
screens=0
ensure_screen
mkdir -p "$shots" "$work/config" "$work/out"
rm -f "$shots/${prefix}"_*.png
export QT_QPA_PLATFORM=xcb VANDREL_CONFIG_DIR="$work/config" XDG_RUNTIME_DIR="$work"
# A desktop that cannot open anything: the summary's commands must say so.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 4\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
log="$work/program.log"
n=0
last=""
shot() {  # name: the screen as it is now
  n=$((n + 1))
  last="$shots/${prefix}_$(printf %02d "$n")_$1.png"
  import -window root "$last" 2>/dev/null
}
fail() {
  shot failure
  echo "walk: $* (screenshot: $last)" >&2
  echo "--- program log ---" >&2
  tail -n 40 "$log" >&2
  echo "--- Xvfb's log ---" >&2
  tail -n 20 "$work/xvfb.log" >&2
  exit 1
}
# Waits until the screen stops changing (two equal looks in a row, at most 6 s):
# a slow machine gets the time it needs, a fast one none.
settle() {
  local prev="" now i
  for i in $(seq 30); do
    sleep 0.2
    now="$(import -window root rgb:- 2>/dev/null | md5sum)"
    [ "$now" = "$prev" ] && return
    prev="$now"
  done
}
keys() {
  xdotool key --delay 60 "$@"
  settle
}
# The first line the command "$2..." prints, tried every 0.2 s for up to $1
# seconds (empty when it printed none in that time).
first_output() {
  local seconds="$1" out="" i
  shift
  for i in $(seq $((seconds * 5))); do
    out="$("$@" | head -n 1)"
    [ -n "$out" ] && break
    sleep 0.2
  done
  echo "$out"
}
visible() { xdotool search --onlyvisible --name . 2>/dev/null | sort; }
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }
window_not_in() { comm -13 <(echo "$1") <(visible); }
# The visible window whose title matches, tried for up to $2 seconds.
find_window() { first_output "$2" window_named "$1"; }
# A visible window that was not there in `$1` (a list from `visible`), tried for
# up to $2 seconds.
new_window() { first_output "$2" window_not_in "$1"; }
# Waits up to $2 seconds until no visible window's title matches $1.
window_gone() {
  local i
  for i in $(seq $(($2 * 5))); do
    [ -z "$(window_named "$1")" ] && return 0
    sleep 0.2
  done
  return 1
}
count() { grep -c -- "$1" "$log" 2>/dev/null || true; }
# Waits up to $2 seconds for a line holding $1 in the program's log.
wait_line() {
  local i
  for i in $(seq $(($2 * 5))); do
    [ "$(count "$1")" -gt 0 ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}
# The number of the last log line holding $1 (0: none).
last_line() { grep -n -- "$1" "$log" 2>/dev/null | tail -n 1 | cut -d: -f1 || true; }
# Waits up to $1 seconds for the screen to change (a pass that runs moves its
# counters); fails when it does not.
screen_moves() {
  local first now i
  first="$(import -window root rgb:- 2>/dev/null | md5sum)"
  for i in $(seq $(($1 * 5))); do
    sleep 0.2
    now="$(import -window root rgb:- 2>/dev/null | md5sum)"
    [ "$now" != "$first" ] && return 0
  done
  return 1
}

# Makes a folder refuse new files as this user can: read-only by a bind mount
# when root (root writes whatever the permission bits say), else without write
# permission. Sets `locked_how` to how; returns 1 when neither works. Called in
# the walk's own shell (not in $(...)), so that what undoes it is kept.
locked_how=""
lock_folder() {
  mkdir -p "$1"
  locked_how=""
  if [ "$(id -u)" = 0 ]; then
    if mount --bind "$1" "$1" 2>/dev/null; then
      if mount -o remount,ro,bind "$1" 2>/dev/null; then
        undo+=("umount -l '$1'")
        locked_how="read-only mount"
        return 0
      fi
      umount -l "$1"
    fi
    return 1
  fi
  chmod 555 "$1" || return 1
  undo+=("chmod 755 '$1'")
  locked_how="no write permission"
}

# The program started, the image $1 loaded from the first drive's menu (its own
# node selected), and the wizard walked to the destination page ("Step 4").
# With $2 "partition" the image's partition is chosen instead of the image.
start_to_destination_page() {
  ensure_screen
  "$program" >"$log" 2>&1 &
  pid=$!
  sheet="$(find_window 'Vandrel' 30)"
  [ -n "$sheet" ] || fail "the wizard's window did not appear"
  settle
  xdotool windowfocus --sync "$sheet"
  shot welcome
  keys alt+n
  keys Down
  keys shift+F10
  # "Select", "Create Drive Image...", "Load Drive Image..."
  keys Down Down Down Return
  local dialog
  dialog="$(find_window '^Open$' 10)"
  [ -n "$dialog" ] || fail "Load Drive Image... of the drive's menu opened no dialog"
  xdotool windowfocus --sync "$dialog"
  xdotool type --delay 15 "$1"
  # Return takes the name. The dialog lists the folder in the background, and when
  # the name's completions come up before the key, Return only closes their list:
  # then it is pressed again, as a person would.
  local tries
  for tries in 1 2 3; do
    keys Return
    window_gone '^Open$' 5 && break
    xdotool windowfocus --sync "$dialog"
  done
  window_gone '^Open$' 1 || fail "the Open dialog did not take the image"
  xdotool windowfocus --sync "$sheet"
  [ "${2:-}" = partition ] && keys Right Down
  shot drive_chosen
  keys alt+n
  keys alt+n
  keys alt+n
  shot destination_page
}

# On the destination page: the auto-pilot switched on (its check box has the
# keyboard) and the folder $1 typed.
auto_pilot_into() {
  keys space Tab ctrl+a
  xdotool type --delay 15 "$1"
  settle
}
# On the destination page: the folder replaced by $1 (the folder's edit has the
# keyboard).
destination_again() {
  keys ctrl+a
  xdotool type --delay 15 "$1"
  settle
}

# Waits until the auto-pilot has run both passes from the log line $1 on and
# recovered what they found (one recovery when the sector pass found nothing, two
# otherwise), with no recovery dialog left; fails with what was seen when it does
# not within 120 seconds, when a recovery was aborted or when the program ended.
auto_pilot_to_summary() {
  local from="$1" i since expected
  for i in $(seq 240); do
    since="$(tail -n +"$from" "$log")"
    if [ "$(grep -c 'Analysis completed.' <<<"$since")" -ge 2 ]; then
      expected=1
      case "$(grep 'Analysis completed.' <<<"$since" | tail -n 1)" in
        *"Found 0 folder(s) and 0 file(s)"*) ;;
        *) expected=2 ;;
      esac
      if [ "$(grep -c 'Recovery completed.' <<<"$since")" -ge "$expected" ] &&
        [ -z "$(window_named 'Recovering')" ]; then
        return 0
      fi
    fi
    grep -q 'Recovery aborted.' <<<"$since" && fail "a recovery was aborted"
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    sleep 0.5
  done
  fail "the auto-pilot did not run both passes to the summary (sector passes started: $(count 'Starting drive sector analysis'))"
}

# The files in folder $2 against the card's manifest $1: as many as the
# recoveries logged from line $3 on wrote, and every file of the card among them,
# byte-exact by MD5, in its folder (a deleted 8.3 name lost its first character).
# Prints how many were written; fails when they do not match.
written_match_the_card() {
  python3 - "$1" "$2" "$log" "$3" <<'PY' || fail "the files written do not match the card"
import hashlib, json, os, sys
manifest, out, log, start = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
written = {}
for root, _, names in os.walk(out):
    for name in names:
        path = os.path.join(root, name)
        written[os.path.relpath(path, out)] = hashlib.md5(open(path, "rb").read()).hexdigest()
lines = open(log, encoding="utf-8", errors="replace").read().splitlines()[start - 1:]
started = sum("FileRecovery: Recovering file:" in l for l in lines)
lost = sum(("recovery skipped" in l or "recovery cancelled" in l or "failed because file size == 0" in l) for l in lines)
ok = True
if len(written) != started - lost:
    print(f"walk: {len(written)} files on disk, the recoveries count {started - lost}")
    ok = False
files = json.load(open(manifest))["files"]
for f in files:
    folder, name = os.path.split(f["path"])
    found = [p for p, md5 in written.items() if md5 == f["md5"] and os.path.dirname(p) == folder
             and (os.path.basename(p) == name or (f["state"] == "deleted" and os.path.basename(p)[1:] == name[1:]))]
    if not found:
        print(f"walk: {f['state']} {f['path']} was not recovered byte-exact in its folder")
        ok = False
print(f"walk: {len(written)} files written, {len(files)} of the card among them")
sys.exit(0 if ok else 1)
PY
}
