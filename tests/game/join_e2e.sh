#!/usr/bin/env bash
# Real games joined to a real server on 127.0.0.1, each game under an X server of its own and played
# with real input (xdotool). What is checked:
#
# 1. Building together: A joins a new world and lands at its spawn; it looks down and places a red
#    cube. B joins, lands beside A (the server puts a joining player on the free cell nearest the spawn,
#    never inside another's body) and looks the same way: the red cube comes into its frame.
#    B walks a little forward: A, standing still, sees B's body (in the second player's colour) come into its
#    frame. Both end with Escape and status 0.
# 1b. A game killed: B ends with SIGKILL while A watches its body. Within the server's idle timeout (5 s
#    here) and a margin A's frame no longer shows B, and the server's log says B left. B joins again and
#    A sees it where it stood (the server keeps each name's place).
# 2. Kept by the server: after SIGTERM (status 0) the world file holds the red cube; the server started
#    again, a third game C joins later and sees the red cube at the centre of its screen after the same
#    look.
# 3. The server killed with SIGKILL while C plays: C ends within 5 s with status 1 and one line on
#    standard error.
# 4. Refusals before any window, each with status 1 within 5 s and one line: no server at the port; a
#    wrong password for a name that was claimed.
# 5. The host's console (the server's standard input, a FIFO here; before, /dev/null, which is no
#    command and no stop): C kicked while it plays ends within 5 s with status 1 and the host's words as
#    its one line; banned, its next join is refused before any window with the ban's reason; `stop`
#    stops the server with status 0.
#
# usage: join_e2e.sh ZIB ZIB_SERVER
#   run from the repository root (the game reads resource/texture/ from its working directory). Starts
#   its own X servers; DISPLAY is ignored.
set -euo pipefail

zib=$(realpath "$1")
zib_server=$(realpath "$2")

test_name="join-e2e"
# shellcheck source=game_driver.sh
source "$(dirname "$0")/game_driver.sh"

root=$(mktemp -d)
work=$root
pid=
xvfb_pid=
server_pid=
games="A B C"
cleanup() {
  local g p
  for g in $games; do
    p=$(eval echo "\${pid_$g:-}")
    [ -z "$p" ] || kill -KILL "$p" 2>/dev/null || true
    p=$(eval echo "\${xvfb_$g:-}")
    [ -z "$p" ] || kill "$p" 2>/dev/null || true
  done
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill -KILL "$server_pid" 2>/dev/null || true
  exec 9>&- 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "${ZIB_E2E_KEEP:-}" ] && echo "kept $root" >&2 || rm -rf "$root"
}
trap cleanup EXIT

now_ms() { echo $((${EPOCHREALTIME/[.,]/} / 1000)); }
sql() { sqlite3 -batch -bail "$@"; }
# The chunks holding a red cube: a blob is its version byte and runs of (u16 kind, u16 length), and the
# red cube is kind 1 (src/world/cube_kinds.hpp).
red_chunks() {
  sql "$1" "WITH RECURSIVE runs(x, y, z, cells, at) AS (SELECT x, y, z, cells, 2 FROM chunks
            UNION ALL SELECT x, y, z, cells, at + 4 FROM runs WHERE at + 4 <= length(cells))
            SELECT count(DISTINCT x || ',' || y || ',' || z) FROM runs WHERE substr(cells, at, 2) = x'0100'"
}

# The driver works on one game at a time: its pid, window, X server and scratch folder.
current=
use() {
  if [ -n "$current" ]; then
    eval "pid_$current=\$pid wid_$current=\$wid"
  fi
  current=$1
  eval "pid=\${pid_$1:-} wid=\${wid_$1:-}"
  work=$root/$1
  mkdir -p "$work"
  export DISPLAY
  DISPLAY=$(eval echo "\${display_$1:-}")
  if [ -z "$DISPLAY" ]; then
    start_own_x_server
    eval "display_$1=\$DISPLAY xvfb_$1=\$xvfb_pid"
    xvfb_pid=
  fi
}

world=$root/world.zib
starts=0
# Starts the server, with the options given, and a log of its own, from which its port is read.
start_server() {
  starts=$((starts + 1))
  server_log=$root/server-$starts.log
  : >"$server_log" # there before the server is, for the reads below
  "$zib_server" --world "$world" --bind 127.0.0.1 --port 0 "$@" <"${server_input:-/dev/null}" >"$server_log" 2>&1 &
  server_pid=$!
  local deadline=$((SECONDS + 30))
  port=
  until [ -n "$port" ]; do
    [ $SECONDS -lt $deadline ] || { cat "$server_log" >&2; fail "the server did not listen within 30 s"; }
    kill -0 "$server_pid" 2>/dev/null || { cat "$server_log" >&2; fail "the server ended at start"; }
    port=$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$server_log")
    [ -n "$port" ] || sleep 0.2
  done
  say "server listening on port $port"
}
# Ends the server with the signal $1, within 20 s; sets server_status.
stop_server() {
  kill -s "$1" "$server_pid"
  local deadline=$((SECONDS + 20))
  while kill -0 "$server_pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { tail -20 "$server_log" >&2; fail "the server did not end within 20 s of SIG$1"; }
    sleep 0.2
  done
  server_status=0
  wait "$server_pid" || server_status=$?
  server_pid=
}

printf 'password of A\n' >"$root/password-A"
printf 'password of B\n' >"$root/password-B"
printf 'password of C\n' >"$root/password-C"
# Without the chat's lines: "B left" and "B joined" coming and going would count as changes of the frame
# that B's body makes.
join() {
  start_game "XDG_DATA_HOME=$root/$1/data" -- --connect "127.0.0.1:$port" --name "$1" --password-file "$root/password-$1" \
    --chat-lines 0
  wait_for_startup_lines
  settle
  [ "$(convert "$settled" -format '%[fx:standard_deviation>0.02]' info:)" = 1 ] || fail "$1 sees no terrain"
}

# The same look down as place_red's: 45 degrees down, then a small turn with red chosen.
look_down_like_a() {
  look_down_45
  xdotool keydown 1
  turn_view 410 300 "$settled" "the view after a small turn"
  xdotool keyup 1
  settle
}

wait_for_red_centre() {
  local deadline=$((SECONDS + 30))
  shot
  until is_red "$last_shot"; do
    [ $SECONDS -lt $deadline ] || fail "$current: no red cube at the centre of the screen: $(centre_rgb "$last_shot")"
    sleep 0.3
    shot
  done
}

# Red (as is_red has it) on at least half a percent of the frame, within 30 s.
red='(r > g + 0.16 && r > b + 0.16) ? 1 : 0'
wait_for_red_in_frame() {
  local deadline=$((SECONDS + 30))
  shot
  until more_than "$(convert "$last_shot" -scale 50% -fx "$red" -format '%[fx:mean]' info:)" 0.005; do
    [ $SECONDS -lt $deadline ] || fail "$current: no red cube in the frame"
    sleep 0.3
    shot
  done
}

quit_with_escape() {
  xdotool keydown Escape
  wait_for_exit 30
  xdotool keyup Escape
  [ "$status" = 0 ] || fail "$current: exit status $status after Escape"
  ! grep -q "^zib:" "$work/err" || fail "$current reported a failure"
}

# The second player's body in a frame, by its colour (purple: blue more than red, little green): the
# share of the frame it covers (at half size: -fx takes seconds on a whole frame) and the box round it
# (WxH+X+Y).
purple='(b > 0.35 && b > r && g < 0.3) ? 1 : 0'
purple_share() { convert "$1" -scale 50% -fx "$purple" -format '%[fx:mean]' info:; }
purple_box() { convert "$1" -fx "$purple" -format '%@' info:; }
# What changed from frame $1 to frame $2: the share of the frame, and the box round it.
changed_share() { convert "$1" "$2" -compose difference -composite -colorspace gray -threshold 3% -format '%[fx:mean]' info:; }
changed_box() { convert "$1" "$2" -compose difference -composite -colorspace gray -threshold 3% -format '%@' info:; }
more_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
# Whether two boxes (WxH+X+Y) have their centres within 15 pixels and sizes within a fifth.
same_box() {
  awk -v a="$1" -v b="$2" 'function abs(v) { return v < 0 ? -v : v }
    BEGIN {
      split(a, p, /[x+]/); split(b, q, /[x+]/)
      exit !(abs(p[3] + p[1] / 2 - q[3] - q[1] / 2) <= 15 && abs(p[4] + p[2] / 2 - q[4] - q[2] / 2) <= 15 &&
             abs(p[1] - q[1]) <= p[1] / 5 + 2 && abs(p[2] - q[2]) <= p[2] / 5 + 2)
    }'
}

# --- 1. Building together.
idle_timeout=5
start_server --idle-timeout $idle_timeout
use A
join A
look_down_45
say "A places a red cube"
place_red
settle
a_with_red=$settled

use B
join B
say "B looks the way A looked"
look_down_like_a
wait_for_red_in_frame
say "B walks towards the cube"
# B came in on the free cell beside A (on the red cube, if A put it there): a short walk forward takes B
# a cell or two ahead of A, into A's downward view, where a longer one would take it past the top of it.
xdotool keydown w
sleep 0.2
xdotool keyup w

use A
wait_for_change "$a_with_red" "A's view of the red cube while B walks"
settle
# B is the second player: purple (blue more than red, little green), seen on at least 1% of A's frame.
share=$(purple_share "$settled")
say "B's body covers $share of A's frame"
more_than "$share" 0.01 || fail "B's body is not seen in A's frame"
b_box=$(purple_box "$settled")

# --- 1b. B killed while A watches it.
use B
say "killing B"
kill -KILL "$pid"
killed_at=$(now_ms)
wait "$pid" 2>/dev/null || true
pid=
use A
limit_ms=$(((idle_timeout + 3) * 1000))
while true; do
  shot_at=$(now_ms)
  shot
  more_than "$(purple_share "$last_shot")" 0.0005 || break
  [ $((shot_at - killed_at)) -lt $limit_ms ] || fail "B's body is still in A's frame $limit_ms ms after B was killed"
  sleep 0.3
done
say "B's body was gone from A's frame $((shot_at - killed_at)) ms after B was killed"
settle
without_b=$settled
grep -Eq " B \(127\.0\.0\.1\) (left \(connection closed\)|connection lost)" "$server_log" ||
  fail "the server's log does not say B left: $(tail -5 "$server_log")"

use B
join B
use A
deadline=$((SECONDS + 30))
until shot && more_than "$(changed_share "$without_b" "$last_shot")" 0.01; do
  [ $SECONDS -lt $deadline ] || fail "B's body did not come back into A's frame within 30 s"
  sleep 0.3
done
settle
back_box=$(changed_box "$without_b" "$settled")
say "B's body was at $b_box in A's frame, is back at $back_box"
same_box "$b_box" "$back_box" || fail "B came back elsewhere: $back_box, not $b_box"

quit_with_escape
use B
quit_with_escape

# --- 2. Kept by the server.
stop_server TERM
[ "$server_status" = 0 ] || fail "the server ended with status $server_status on SIGTERM, expected 0"
[ "$(sql "$world" 'PRAGMA integrity_check')" = ok ] || fail "the world file is damaged"
[ "$(red_chunks "$world")" -ge 1 ] || fail "the world file holds no red cube"
start_server
use C
join C
look_down_like_a
wait_for_red_centre

# --- 3. The server killed while C plays.
say "killing the server"
kill -KILL "$server_pid"
killed_at=$(now_ms)
wait "$server_pid" 2>/dev/null || true
server_pid=
wait_for_exit 10
took=$(($(now_ms) - killed_at))
say "C ended $took ms after the server, with status $status"
[ "$status" = 1 ] || fail "exit status $status after the server went away, expected 1"
[ "$(grep -c . "$work/err")" = 1 ] && grep -q "^zib: " "$work/err" || fail "not one line on standard error"
[ $took -lt 5000 ] || fail "C took $took ms to end"

# --- 4. Refusals before any window.
refused() {
  local expected=$1
  shift
  local started_at
  started_at=$(now_ms)
  status=0
  # A game let in would play on: it is ended after 10 s (SIGKILL 5 s later if SIGTERM does not end it).
  timeout -k 5 10 env "XDG_DATA_HOME=$root/$current/data" "$zib" "$@" >"$work/out" 2>"$work/err" || status=$?
  local took=$(($(now_ms) - started_at))
  [ "$status" != 124 ] && [ "$status" != 137 ] ||
    fail "the game was still running 10 s after it started, expected a refusal naming '$expected': $*"
  [ "$status" = 1 ] || fail "exit status $status, expected 1: $*"
  [ "$(grep -c . "$work/err")" = 1 ] && grep -q "^zib: .*$expected" "$work/err" ||
    fail "standard error is not one line naming '$expected': $(cat "$work/err")"
  ! grep -q "app took" "$work/out" || fail "a window was opened: $*"
  [ $took -lt 5000 ] || fail "the refusal took $took ms: $*"
}
say "joining a port where no server listens"
refused "cannot reach" --connect "127.0.0.1:$port" --name C --password-file "$root/password-C"
start_server
say "joining with a wrong password"
refused "wrong password" --connect "127.0.0.1:$port" --name A --password-file "$root/password-B"
stop_server TERM
[ "$server_status" = 0 ] || fail "the server ended with status $server_status on SIGTERM, expected 0"

# --- 5. The host's console.
console=$root/console
mkfifo "$console"
# Read and write: opening it does not wait for the server, and the server never reads its end.
exec 9<>"$console"
server_input=$console start_server
wait_for_log() {
  local deadline=$((SECONDS + 10))
  until grep -q "$1" "$server_log"; do
    [ $SECONDS -lt $deadline ] || fail "the server's log does not say '$1': $(tail -5 "$server_log")"
    sleep 0.1
  done
}
use C
join C
say "the host kicks C"
echo "kick C griefing the spawn" >&9
kicked_at=$(now_ms)
wait_for_exit 10
took=$(($(now_ms) - kicked_at))
say "C ended $took ms after the kick, with status $status"
[ "$status" = 1 ] || fail "exit status $status after a kick, expected 1"
[ "$(grep -c . "$work/err")" = 1 ] && grep -qx "zib: kicked from the server: griefing the spawn" "$work/err" ||
  fail "standard error is not the one line of the kick: $(cat "$work/err")"
[ $took -lt 5000 ] || fail "C took $took ms to end after the kick"
wait_for_log "console kicked C (127.0.0.1): griefing the spawn"
echo "ban C cheating" >&9
wait_for_log "console banned C: cheating"
say "joining when banned"
refused "banned from the server: cheating" --connect "127.0.0.1:$port" --name C --password-file "$root/password-C"
echo "stop" >&9
deadline=$((SECONDS + 20))
while kill -0 "$server_pid" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "the server did not stop within 20 s of the console's stop"
  sleep 0.2
done
server_status=0
wait "$server_pid" || server_status=$?
server_pid=
[ "$server_status" = 0 ] || fail "the server ended with status $server_status on the console's stop, expected 0"
grep -q "stopped, world saved" "$server_log" || fail "the server did not save the world on the console's stop"
exec 9>&-
say "passed"
