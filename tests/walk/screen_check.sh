#!/usr/bin/env bash
# The walks' screen: a walk makes sure its screen answers before it starts the
# program, and takes another when it does not. A screen that stopped answering
# (its server halted: connections wait, nothing replies) and one that is gone are
# each given up for a new one, which answers (the halted one's under another
# number); the one given up is ended. A screen that answers is kept.
#
# Usage: screen_check.sh SCREENSHOT_DIR
set -uo pipefail

shots="$1"
prefix=screen
screen_wait=3
source "$(dirname "$0")/walk_lib.sh"

failed=0
check() {  # what, condition...
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failed=1; fi
}
differs() { [ "$1" != "$2" ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }

check "the first screen answers" screen_answers
kept_display="$DISPLAY" kept_pid="$xvfb"
ensure_screen
check "a screen that answers is kept" test "$DISPLAY/$xvfb" = "$kept_display/$kept_pid"

for how in halted gone; do
  old_display="$DISPLAY" old_pid="$xvfb"
  case "$how" in
    halted) kill -STOP "$old_pid" ;;
    gone) kill -KILL "$old_pid" && wait "$old_pid" 2>/dev/null ;;
  esac
  check "a $how screen does not answer" eval '! screen_answers'
  ensure_screen
  check "a $how screen is given up for another that answers" screen_answers
  # The halted one still holds its number while the new one starts.
  [ "$how" = halted ] && check "the new screen has its own number ($old_display, then $DISPLAY)" differs "$DISPLAY" "$old_display"
  check "the $how screen is ended" gone "$old_pid"
done
exit "$failed"
