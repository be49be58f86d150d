#!/usr/bin/env bash
# The wizard walked by X input events alone, as a person with a card image walks it:
# the built program started under Xvfb (xcb; no window manager, so windows get the
# keyboard with `xdotool windowfocus`), driven by keys: Next by its accelerator,
# "Load Drive Image..." from the drive's menu (Shift+F10), the image's partition
# chosen with the arrow keys, Tab and Space for the auto-pilot, the destination
# typed. Then the auto-pilot runs both passes and their recoveries to the summary
# by itself. The files written are counted against the recoveries' own count, and
# every file of the card (deleted ones included) must be among them, byte-exact by
# MD5, in its folder. Last, the summary's "Explore Recovered Files" with a desktop
# that opens nothing must answer with an error box. Every step leaves a screenshot;
# a failure names the last one.
#
# Usage: wizard_walk.sh PROGRAM CARD_IMAGE CARD_MANIFEST SCREENSHOT_DIR
set -uo pipefail

program="$1" image="$2" manifest="$3" shots="$4"
prefix=walk
source "$(dirname "$0")/walk_lib.sh"

cp "$image" "$work/card.img"
start_to_destination_page "$work/card.img" partition
# Step 4: the auto-pilot's check box has the keyboard; Space, then Tab to the folder.
auto_pilot_into "$work/out/"
shot auto_pilot_on
keys alt+n

# The auto-pilot: both passes and their recoveries, no click.
done=""
for i in $(seq 240); do
  passes="$(count 'Analysis completed.')"
  recoveries="$(count 'Recovery completed.')"
  if [ "$passes" -ge 2 ]; then
    expected=1
    tail_pass="$(grep 'Analysis completed.' "$log" | tail -n 1)"
    case "$tail_pass" in *"Found 0 folder(s) and 0 file(s)"*) ;; *) expected=2 ;; esac
    if [ "$recoveries" -ge "$expected" ] && [ -z "$(xdotool search --onlyvisible --name 'Recovering' 2>/dev/null)" ]; then
      done=1
      break
    fi
  fi
  [ "$(count 'Recovery aborted.')" -gt 0 ] && fail "a recovery was aborted"
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  sleep 0.5
done
[ -n "$done" ] || fail "the auto-pilot did not reach the summary"
settle
shot summary

python3 - "$manifest" "$work/out" "$log" <<'PY' || fail "the files written do not match the card"
import hashlib, json, os, sys
manifest, out, log = sys.argv[1:4]
written = {}
for root, _, names in os.walk(out):
    for name in names:
        path = os.path.join(root, name)
        written[os.path.relpath(path, out)] = hashlib.md5(open(path, "rb").read()).hexdigest()
lines = open(log, encoding="utf-8", errors="replace").read().splitlines()
started = sum("FileRecovery: Recovering file:" in l for l in lines)
lost = sum(("recovery skipped" in l or "recovery cancelled" in l or "failed because file size == 0" in l) for l in lines)
ok = True
if len(written) != started - lost:
    print(f"walk: {len(written)} files on disk, the recoveries count {started - lost}")
    ok = False
for f in json.load(open(manifest))["files"]:
    folder, name = os.path.split(f["path"])
    # A deleted 8.3 name lost its first character on the card.
    found = [p for p, md5 in written.items() if md5 == f["md5"] and os.path.dirname(p) == folder
             and (os.path.basename(p) == name or (f["state"] == "deleted" and os.path.basename(p)[1:] == name[1:]))]
    if not found:
        print(f"walk: {f['state']} {f['path']} was not recovered byte-exact in its folder")
        ok = False
print(f"walk: {len(written)} files written, {len(json.load(open(manifest))['files'])} of the card among them")
sys.exit(0 if ok else 1)
PY

# The summary's "Explore Recovered Files" (its first control, which has the
# keyboard) with a desktop that fails: an error box, never silence.
xdotool windowfocus --sync "$sheet"
before="$(visible)"
keys space
box="$(new_window "$before" 10)"
settle
shot explore_failed
[ -n "$box" ] || fail "Explore Recovered Files with a failing desktop showed no error box"
xdotool windowfocus --sync "$box"
keys Return
echo "walk: passed; screenshots in $shots"
