#!/usr/bin/env bash
# Plays the real game binary on a new saved world under an X server of its own, breaks a cube, and loses
# the display at once, before the world writer's half second has passed, in two ways: the X server is
# killed, or the game's writes to it are cut while its reads still wait (a relay between the two shuts
# the game's connection for reading at its end, as when the X server ends between the game's poll and
# its write: the game's next write fails with EPIPE, which kills a game that does not ignore SIGPIPE
# with status 141). Either way the game must end promptly (within 4 s, under the 5 s shutdown deadline)
# with status 1 and exactly the line "zib: the connection to the display was lost" on standard error,
# and the world file must hold the broken cube: a chunk row (a new world has none until an edit) and the
# player row, read with the sqlite3 tool from the file and the log the game left.
#
# usage: display_loss_e2e.sh ZIB
#   run from the repository root (the game reads resource/texture/ from its working directory). Starts
#   its own Xvfb; DISPLAY is ignored.
set -euo pipefail

zib=$(realpath "$1")
write_cut=$(dirname "$(realpath "$0")")/x_write_cut.py

test_name="display-loss-e2e"
# shellcheck source=game_driver.sh
source "$(dirname "$0")/game_driver.sh"

work=$(mktemp -d)
pid=
xvfb_pid=
relay_pid=
stop_relay() {
  if [ -n "$relay_pid" ]; then
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
    relay_pid=
  fi
}
cleanup() {
  kill_leftovers
  stop_relay
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $((${EPOCHREALTIME/[.,]/} / 1000)); }

# Plays a new world, breaks a cube and loses the display by $1: "kill" the X server or "cut" the game's
# writes.
lose_display_after_an_edit() {
  local how=$1 game_display
  start_own_x_server
  say "$how: own X server on $DISPLAY"
  game_display=$DISPLAY
  if [ "$how" = cut ]; then
    # The game goes through the relay; the test's own tools talk to the X server directly.
    python3 "$write_cut" "/tmp/.X11-unix/X${DISPLAY#:}" >"$work/relay" &
    relay_pid=$!
    local deadline=$((SECONDS + 30))
    until [ -s "$work/relay" ]; do
      [ $SECONDS -lt $deadline ] || fail "the relay did not start"
      sleep 0.1
    done
    game_display=:$(cat "$work/relay")
  fi

  world="$work/$how.zib"
  start_game DISPLAY="$game_display" -- --world "$world"
  wait_for_startup_lines
  wait_for_landing
  look_down_45

  # The cube is broken at the centre of the screen; the display goes as soon as a screenshot shows it,
  # well within the writer's half second.
  say "$how: breaking a cube, then losing the display"
  xdotool mousedown 1
  local deadline=$((SECONDS + 30))
  crop_centre "$settled" "$work/before.png"
  while true; do
    [ $SECONDS -lt $deadline ] || fail "the centre of the screen did not change within 30 s"
    import -window "$wid" -crop 21x21+390+290 +repage "$work/now.png"
    [ "$(differing_pixels "$work/before.png" "$work/now.png")" = 0 ] || break
  done
  if [ "$how" = cut ]; then
    kill -USR1 "$relay_pid"
  else
    kill_own_x_server KILL
  fi
  local lost_at took
  lost_at=$(now_ms)

  wait_for_exit 10
  took=$(($(now_ms) - lost_at))
  say "$how: the game ended $took ms after the display was lost, with status $status"
  [ "$status" = 1 ] || fail "$how: exit status $status after the display was lost, expected 1"
  [ "$(cat "$work/err")" = "zib: the connection to the display was lost" ] ||
    fail "$how: standard error is not the one line about the lost display"
  [ $took -lt 4000 ] || fail "$how: the game took $took ms to end"

  local verdict chunks
  verdict=$(sqlite3 -batch -bail "$world" 'PRAGMA integrity_check' 2>&1 || true)
  [ "$verdict" = ok ] || fail "$how: the integrity check says: $verdict"
  [ -n "$(sqlite3 -batch -bail "$world" 'SELECT * FROM player')" ] || fail "$how: no player row"
  chunks=$(sqlite3 -batch -bail "$world" 'SELECT count(*) FROM chunks')
  [ "$chunks" -ge 1 ] || fail "$how: the broken cube was lost: no chunk row in the world"
  say "$how: passed: $chunks chunk rows kept"

  stop_relay
  [ -z "$xvfb_pid" ] || kill_own_x_server TERM
}

lose_display_after_an_edit kill
lose_display_after_an_edit cut
