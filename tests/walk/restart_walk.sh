#!/usr/bin/env bash
# The wizard started again from the sector pass's page, walked by X input events
# alone as a person walks it over the card image: its partition chosen, free space
# only, the auto-pilot off, a first folder typed; the file-system pass, Next past
# its results (the question answered Yes), the sector pass to its end. Then Back
# three times, the third asking "start recovery from begining?", Yes; Next, Next,
# the auto-pilot ticked and a new folder typed, Next. The new run must run both
# passes again (a second "Starting drive sector analysis" after the second
# file-system pass) and the auto-pilot must recover into the new folder what the
# new run found, the files on disk equal to its recoveries' count and every file
# of the card among them, byte-exact. Every step leaves a screenshot; a failure
# names the last one.
#
# Usage: restart_walk.sh PROGRAM CARD_IMAGE CARD_MANIFEST SCREENSHOT_DIR
set -uo pipefail

program="$1" image="$2" manifest="$3" shots="$4"
prefix=restart
source "$(dirname "$0")/walk_lib.sh"

# Answers the question box that appears after the keys "$@" with Return (Yes), and
# gives the keyboard back to the sheet; fails with $1 when none appears.
answer_yes() {
  local why="$1" before box
  shift
  before="$(visible)"
  xdotool key --delay 60 "$@"
  box="$(new_window "$before" 10)"
  [ -n "$box" ] || fail "$why"
  settle
  shot question
  xdotool windowfocus --sync "$box"
  keys Return
  xdotool windowfocus --sync "$sheet"
  settle
}
# Waits up to $2 seconds until the log holds $1 lines with "Analysis completed."
passes_done() {
  local i
  for i in $(seq $(($2 * 5))); do
    [ "$(count 'Analysis completed.')" -ge "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

cp "$image" "$work/card.img"
start_to_destination_page "$work/card.img" partition
# Step 4: the auto-pilot stays off; Tab to the folder.
keys Tab ctrl+a
xdotool type --delay 15 "$work/out/first/"
settle
shot first_folder
keys alt+n
passes_done 1 120 || fail "the file-system pass did not end"
settle
shot file_system_pass
keys alt+n
shot results
# Files were found and none recovered: Next asks first.
answer_yes "Next on the results page asked nothing" alt+n
passes_done 2 120 || fail "the sector pass did not end"
settle
shot sector_pass
[ "$(count 'Starting drive sector analysis')" -eq 1 ] || fail "the first run's sector pass did not run once"

# Back to the results, to the file-system pass, and Back again: the question.
keys alt+b
keys alt+b
shot file_system_pass_again
answer_yes "Back on the file-system pass's page asked nothing" alt+b
shot file_types
restart_line="$(wc -l <"$log")"
keys alt+n
keys alt+n
shot destination_again
# The auto-pilot's check box has the keyboard: ticked, then the new folder.
auto_pilot_into "$work/out/second/"
shot auto_pilot_on
keys alt+n

# The new run, by itself to the summary.
auto_pilot_to_summary "$restart_line"
settle
shot summary

[ "$(count 'Beginning file system analysis.')" -eq 2 ] || fail "the file-system pass did not run again"
[ "$(count 'Starting drive sector analysis')" -eq 2 ] || fail "the sector pass did not run again"
[ "$(last_line 'Starting drive sector analysis')" -gt "$(last_line 'Beginning file system analysis.')" ] ||
  fail "the new sector pass did not follow the new file-system pass"
# What the new run recovered is in the new folder: as many files as its
# recoveries wrote, every file of the card among them.
written_match_the_card "$manifest" "$work/out/second" "$restart_line"

# The sector pass's page of the new run: Back twice from the summary.
xdotool windowfocus --sync "$sheet"
keys alt+b
keys alt+b
shot sector_pass_of_the_new_run
echo "walk: passed; screenshots in $shots"
