#!/usr/bin/env bash
# Plays the real game binary on a new saved world under an X server of its own, breaks a cube, and
# kills the X server at once, before the world writer's half second has passed. The game must end
# promptly (within 4 s, under the 5 s shutdown deadline) with status 1 and exactly the line
# "zib: the connection to the display was lost" on standard error, and the world file must hold the
# broken cube: a chunk row (a new world has none until an edit) and the player row, read with the
# sqlite3 tool from the file and the log the game left.
#
# usage: display_loss_e2e.sh ZIB
#   run from the repository root (the game reads resource/texture/ from its working directory). Starts
#   its own Xvfb; DISPLAY is ignored.
set -euo pipefail

zib=$(realpath "$1")

test_name="display-loss-e2e"
# shellcheck source=game_driver.sh
source "$(dirname "$0")/game_driver.sh"

work=$(mktemp -d)
pid=
xvfb_pid=
cleanup() {
  kill_leftovers
  rm -rf "$work"
}
trap cleanup EXIT

start_own_x_server
say "own X server on $DISPLAY"

world="$work/world.zib"
start_game -- --world "$world"
wait_for_startup_lines
wait_for_landing
look_down_45

# The cube is broken at the centre of the screen; the server dies as soon as a screenshot shows it,
# well within the writer's half second.
say "breaking a cube, then killing the X server"
xdotool mousedown 1
deadline=$((SECONDS + 30))
crop_centre "$settled" "$work/before.png"
while true; do
  [ $SECONDS -lt $deadline ] || fail "the centre of the screen did not change within 30 s"
  import -window "$wid" -crop 21x21+390+290 +repage "$work/now.png"
  [ "$(differing_pixels "$work/before.png" "$work/now.png")" = 0 ] || break
done
kill_own_x_server KILL
now_ms() { echo $((${EPOCHREALTIME/[.,]/} / 1000)); }
killed_at=$(now_ms)

wait_for_exit 10
took=$(($(now_ms) - killed_at))
say "the game ended $took ms after the X server, with status $status"
[ "$status" = 1 ] || fail "exit status $status after the display was lost, expected 1"
[ "$(cat "$work/err")" = "zib: the connection to the display was lost" ] ||
  fail "standard error is not the one line about the lost display"
[ $took -lt 4000 ] || fail "the game took $took ms to end"

verdict=$(sqlite3 -batch -bail "$world" 'PRAGMA integrity_check' 2>&1 || true)
[ "$verdict" = ok ] || fail "the integrity check says: $verdict"
[ -n "$(sqlite3 -batch -bail "$world" 'SELECT * FROM player')" ] || fail "no player row"
chunks=$(sqlite3 -batch -bail "$world" 'SELECT count(*) FROM chunks')
[ "$chunks" -ge 1 ] || fail "the broken cube was lost: no chunk row in the world"
say "passed: $chunks chunk rows kept"
