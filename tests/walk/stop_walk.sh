#!/usr/bin/env bash
# The wizard walked by X input events alone to a long sector pass, which the
# person then stops: the card image grown to 1 TiB of empty (sparse) space, so
# that its sector pass runs far longer than the walk takes, with the auto-pilot
# on. Its file-system pass finds nothing, so the auto-pilot goes on to the
# sector pass by itself. Then:
#   - Stop asks "Are you sure you want to stop scanning?" and the pass goes on
#     while the question is open (the counters behind it move); No (Escape)
#     closes it and the pass still goes on; nothing says it was aborted;
#   - Stop again and Yes (Return): the pass ends with "Operation aborted.
#     Incomplete drive analysis!" after its own last lines, the auto-pilot says
#     the scan was stopped and recovers nothing, and the page shows where the
#     pass stopped (screenshot).
# The texts checked are those the progress log shows (the program's standard
# output). Every step leaves a screenshot; a failure names the last one.
#
# Usage: stop_walk.sh PROGRAM CARD_IMAGE SCREENSHOT_DIR
set -uo pipefail

program="$1" image="$2" shots="$3"
prefix=stop
source "$(dirname "$0")/walk_lib.sh"

cp "$image" "$work/big.img"
truncate -s 1T "$work/big.img" || fail "no room for a sparse image"
start_to_destination_page "$work/big.img"
auto_pilot_into "$work/out/"
keys alt+n
wait_line 'Analyse volume sectors started' 120 || fail "the auto-pilot did not go on to the sector pass"
sleep 1
shot sector_pass

# Stop: the button right of Start, above the hint line, at its place in the sheet.
stop_button() {
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$sheet")"
  xdotool mousemove $((X + WIDTH - 64)) $((Y + HEIGHT - 103)) click 1
}
ask_stop() {
  stop_button
  question="$(find_window '^Confirmation$' 10)"
  [ -n "$question" ] || fail "Stop asked nothing"
}

ask_stop
shot stop_question
screen_moves 20 || fail "the pass did not go on while the question was open"
[ "$(count 'Operation aborted')" -eq 0 ] || fail "the pass was said aborted while the question was open"
xdotool windowfocus --sync "$question"
xdotool key Escape
sleep 0.5
[ -z "$(xdotool search --onlyvisible --name '^Confirmation$' 2>/dev/null)" ] || fail "No did not close the question"
screen_moves 20 || fail "the pass did not go on after No"
shot after_no
[ "$(count 'Operation aborted')" -eq 0 ] || fail "No was taken for a stop"
passes_before="$(count 'Analysis duration:')"

ask_stop
shot stop_question_again
xdotool windowfocus --sync "$question"
xdotool key Return
wait_line 'Operation aborted. Incomplete drive analysis!' 30 || fail "Yes did not stop the pass"
wait_line 'Auto pilot: the scan was stopped' 10 || fail "the auto-pilot did not say that the scan was stopped"
settle
shot stopped
[ "$(count 'Analysis duration:')" -gt "$passes_before" ] || fail "the pass did not end"
[ "$(last_line 'Operation aborted. Incomplete drive analysis!')" -gt "$(last_line 'Analysis duration:')" ] ||
  fail "the abort is not the pass's last line"
[ "$(count 'Operation aborted')" -eq 1 ] || fail "the abort was said more than once"
sleep 2
[ "$(count 'Recovery started.')" -eq 0 ] || fail "the auto-pilot recovered after a stopped scan"
echo "walk: passed; screenshots in $shots"
