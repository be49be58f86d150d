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
auto_pilot_to_summary 1
settle
shot summary
written_match_the_card "$manifest" "$work/out" 1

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
