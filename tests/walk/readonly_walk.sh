#!/usr/bin/env bash
# The wizard walked by X input events alone into destinations that can't take
# files, with the card image and the auto-pilot on:
#   1. a destination folder no file can be written into (a read-only mount when
#      root, else a folder without write permission): the destination page
#      refuses it with a box that says why, and stays;
#   2. a destination whose folder "DCIM" can't take files: the file-system pass's
#      recovery writes the other files, names each DCIM file as failed, says in a
#      box how many could not be recovered and why, never says "Recovery
#      completed.", and the auto-pilot halts there: the sector pass does not begin.
# The texts checked are those the progress log shows (the program's standard
# output). Every step leaves a screenshot; a failure names the last one.
#
# Usage: readonly_walk.sh PROGRAM CARD_IMAGE CARD_MANIFEST SCREENSHOT_DIR
set -uo pipefail

program="$1" image="$2" manifest="$3" shots="$4"
prefix=readonly
source "$(dirname "$0")/walk_lib.sh"

if ! lock_folder "$work/locked"; then
  echo "walk: skipped: this user can neither mount a folder read-only nor take away its write permission"
  exit 77
fi
how="$locked_how"
lock_folder "$work/out/DCIM" || fail "the second folder could not be locked"
case "$how" in
  "read-only mount") reason="Read-only file system" ;;
  *) reason="Permission denied" ;;
esac
echo "walk: destinations locked by a $how"

cp "$image" "$work/card.img"
start_to_destination_page "$work/card.img" partition

# 1. The locked folder: refused on the page, with a box.
auto_pilot_into "$work/locked/"
keys alt+n
box="$(find_window '^Error$' 10)"
shot refused
[ -n "$box" ] || fail "a destination that takes no file was accepted without a word"
wait_line "Can't write into folder:" 5 || fail "the log does not say the folder can't be written"
[ "$(count "$reason")" -gt 0 ] || fail "the refusal does not give the reason ($reason)"
[ "$(count 'Beginning file system analysis.')" -eq 0 ] || fail "the pass began with a destination that takes no file"
xdotool windowfocus --sync "$box"
keys Return
xdotool windowfocus --sync "$sheet"

# 2. A destination whose DCIM folder can't take files.
destination_again "$work/out/"
shot destination_with_locked_folder
keys alt+n
wait_line 'files could not be recovered:' 120 || fail "the recovery's end does not say that files could not be written"
box="$(find_window '^Error$' 20)"
settle
shot failed_files_box
[ -n "$box" ] || fail "the recovery's end showed no box about the files that could not be written"

python3 - "$manifest" "$work/out" "$log" "$reason" <<'PY' || fail "the recovery's texts or files are not what a person must read and find"
import json, os, sys
manifest, out, log, reason = sys.argv[1:5]
lines = open(log, encoding="utf-8", errors="replace").read().splitlines()
files = json.load(open(manifest))["files"]
total = len(files)
in_dcim = sum(f["path"].startswith("DCIM/") for f in files)
written = [os.path.relpath(os.path.join(r, n), out) for r, _, ns in os.walk(out) for n in ns]
ok = True
def need(cond, what):
    global ok
    if not cond:
        print("walk: " + what)
        ok = False
need(len(written) == total - in_dcim, f"{len(written)} files written, {total - in_dcim} expected")
need(not any(w.startswith("DCIM/") for w in written), "a file was written into the locked folder")
failed = [l for l in lines if "' failed: " + reason in l]
need(len(failed) == in_dcim, f"{len(failed)} files named as failed, {in_dcim} expected")
need(f"Recovery: {total - in_dcim} of {total} files recovered." in lines, "no line counts the files written")
need(any(l.endswith(f"Recovery: {in_dcim} of {total} files could not be recovered: {reason}") for l in lines),
     "no line says how many files could not be recovered and why")
need(not any("Recovery completed." in l for l in lines), "the recovery said it completed")
print(f"walk: {len(written)} files written, {len(failed)} named as failed ({reason})")
sys.exit(0 if ok else 1)
PY

xdotool windowfocus --sync "$box"
keys Return
# The auto-pilot halts on the file-system pass's page: no sector pass follows.
sleep 2
settle
shot halted
[ "$(count 'Starting drive sector analysis')" -eq 0 ] || fail "the auto-pilot went on after files failed"
echo "walk: passed; screenshots in $shots"
