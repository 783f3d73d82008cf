#!/usr/bin/env bash
# The real game started with --menu, driven under X with real input (xdotool): every click lands on a
# widget by the menu's fixed rows (src/menu/menu_pages.hpp, page_layout). What is checked:
#
# 1. Play alone: a new world (a name typed, the natural land, seed 7) is made in the data folder and
#    played ("the natural land, seed 7" first, terrain on the screen, the meta rows hold land 1 and
#    seed 7); Escape opens the pause menu (the frame changes, the game goes on), Escape again plays on
#    with the view as it was, though the cursor moved over the paused game,
#    Escape and "Leave to the menu" close the world: no log (FILE-wal) left, the file whole. Opened
#    again from the list it is the same land.
# 2. A second world; the list has the newest first; deleting asks, "Keep it" keeps the file, "Delete it"
#    removes the world and its list row.
# 3. A world another program holds: opening it shows the refusal in the menu (the message row appears)
#    and says it on standard error in the words a game without the menu ends with; the game goes on.
# 4. Settings: the HUD's checkbox and the view distance's "+" are kept in the settings file (written on a
#    thread of their own, soon after the click). With a file where the settings' folder should be,
#    ticking Shading is refused: the reason is shown and the box goes back.
# 5. Join: against a real zib-server on 127.0.0.1, the address, name and password typed; the frame
#    after typing the password is the frame before it, pixel for pixel; the game joins and plays, and
#    paused twice as long as the server's idle timeout, the player is not cut (the body still steps);
#    leaving comes back to the join page, which lists the pinned server. A wrong password is shown in
#    the menu and said on standard error as "the server refused: wrong password for ann".
# 6. Quit ends the game with status 0.
#
# usage: menu_e2e.sh ZIB ZIB_SERVER   (from the repository root, under a display: scripts/with-display.sh)
set -euo pipefail

zib=$(realpath "$1")
zib_server=$(realpath "$2")

test_name="menu-e2e"
# shellcheck source=../game/game_driver.sh
source "$(dirname "$0")/../game/game_driver.sh"

root=$(mktemp -d)
work=$root
pid=
server_pid=
holder_pid=
cleanup() {
  release_input
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill -KILL "$server_pid" 2>/dev/null || true
  [ -z "$holder_pid" ] || kill -KILL "$holder_pid" 2>/dev/null || true
  exec 8>&- 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "${ZIB_E2E_KEEP:-}" ] && echo "kept $root" >&2 || rm -rf "$root"
}
trap cleanup EXIT

sql() { sqlite3 -batch -bail "$@"; }
worlds=$root/data/zib/worlds
settings=$root/config/zib/settings.ini

# The menu's rows (page_layout): a row's centre, and the columns of its widgets.
row() { echo $((46 + 42 * $1)); }
button_x=400 field_x=450 open_x=530 delete_x=640 checkbox_x=313 plus_x=647

# Clicks at ($1, $2) in the window.
click_only() {
  xdotool mousemove --window "$wid" "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
}
# Clicks at ($1, $2) in the window and waits until the frame changes.
click() {
  shot
  local before=$last_shot
  click_only "$1" "$2"
  wait_for_change "$before" "${3:-the frame after a click at $1,$2}"
}
# Types $2 into the password field of row $1, which shows nothing of it (and no focus either).
type_password() {
  click_only $field_x "$(row "$1")"
  sleep 0.3
  xdotool type --delay 50 "$2"
  sleep 0.3
}
# Clicks the button of row $1 (full width, in the middle).
press() { click $button_x "$(row "$1")" "the frame after pressing the button of row $1"; }
# Types $2 into the field of row $1.
type_into() {
  click $field_x "$(row "$1")"
  xdotool type --delay 50 "$2"
  sleep 0.3
}
# The cursor off every widget, so that no hover colours the frame.
rest_mouse() {
  xdotool mousemove --window "$wid" 790 590
  sleep 0.3
}
tap_escape() {
  xdotool keydown Escape
  sleep 0.2
  xdotool keyup Escape
}
# Waits until the settings file holds the line $1.
wait_for_setting() {
  local deadline=$((SECONDS + 10))
  until grep -qx "$1" "$settings" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the settings file lacks '$1': $(cat "$settings" 2>/dev/null)"
    sleep 0.1
  done
}
# The settings page's Shading checkbox of the frame $1, into the file $2.
crop_shading() { convert "$1" -crop 30x30+299+114 +repage "$2"; }
# Pixels of the menu's message colour (255, 140, 115) in the window: a failure is shown.
message_pixels() {
  convert "$1" -fuzz 3% -fill black +opaque 'rgb(255,140,115)' -fill white -opaque 'rgb(255,140,115)' \
    -colorspace Gray -format '%[fx:int(mean*w*h+0.5)]' info:
}
# The game's standard output from now on: first_line_after reads the first line it writes after the mark.
mark_out() { out_mark=$(wc -l <"$work/out"); }
# Waits for the two start-up lines after the mark.
wait_for_startup_lines_after_mark() {
  local deadline=$((SECONDS + 60))
  while [ "$(wc -l <"$work/out")" -lt $((out_mark + 2)) ]; do
    [ $SECONDS -lt $deadline ] || fail "the two start-up lines did not appear"
    sleep 0.2
  done
}
first_line_after_mark() { tail -n +$((out_mark + 1)) "$work/out" | head -1; }
# The game's standard error from now on: errors_after_mark is what it wrote since.
mark_err() { err_mark=$(wc -c <"$work/err"); }
errors_after_mark() { tail -c +$((err_mark + 1)) "$work/err"; }
wait_for_error() {
  local deadline=$((SECONDS + 30))
  until [ -n "$(errors_after_mark)" ]; do
    [ $SECONDS -lt $deadline ] || fail "nothing on standard error within 30 s"
    sleep 0.2
  done
  sleep 0.3
}
no_log_left() {
  local deadline=$((SECONDS + 10))
  while [ -e "$1-wal" ]; do
    [ $SECONDS -lt $deadline ] || fail "$1-wal is still there 10 s after leaving the world"
    sleep 0.2
  done
  [ "$(sql "$1" 'PRAGMA integrity_check')" = ok ] || fail "$1 is not whole"
}
# Waits until the file $1 is gone: the menu deletes a world on a thread of its own, soon after the click.
wait_for_gone() {
  local deadline=$((SECONDS + 10))
  while [ -e "$1" ]; do
    [ $SECONDS -lt $deadline ] || fail "$2"
    sleep 0.1
  done
}
# Escape, the pause menu, "Leave to the menu": back on a page of the menu.
leave_world() {
  settle
  local playing=$settled
  tap_escape
  wait_for_change "$playing" "the frame after Escape"
  kill -0 "$pid" 2>/dev/null || fail "Escape ended the game"
  press 3
}

# --- 1. A new world, played, paused, left, opened again.
start_game "XDG_DATA_HOME=$root/data" "XDG_CONFIG_HOME=$root/config" -- --menu --worker-threads 2
settle
title=$settled
say "the title page; play alone, make a new world"
press 1
press 1
type_into 1 "First"
click 408 "$(row 2)" "the frame after choosing the natural land" # the radio button "natural"
type_into 3 "7"
press 4
wait_for_startup_lines
[ "$(head -1 "$work/out")" = "the natural land, seed 7" ] || fail "the first line is: $(head -1 "$work/out")"
[ -f "$worlds/First.zib" ] || fail "no world file $worlds/First.zib"
settle
[ "$(convert "$settled" -format '%[fx:standard_deviation>0.02]' info:)" = 1 ] || fail "no terrain on the screen"
playing=$settled
say "Escape pauses, Escape plays on"
tap_escape
wait_for_change "$playing" "the frame after Escape"
paused=$last_shot
sleep 1
kill -0 "$pid" 2>/dev/null || fail "Escape ended the game"
# The cursor is the menu's while paused: moving it must not turn the view once play goes on.
xdotool mousemove --window "$wid" 200 150
sleep 0.3
xdotool mousemove --window "$wid" 700 500
sleep 0.3
tap_escape
wait_for_change "$paused" "the frame after the second Escape"
settle
[ "$(differing_pixels "$playing" "$settled")" = 0 ] || fail "the frame after playing on is not the one before the pause"
say "leaving the world"
leave_world
no_log_left "$worlds/First.zib"
[ "$(sql "$worlds/First.zib" "SELECT value FROM meta WHERE key = 'land'") $(sql "$worlds/First.zib" "SELECT value FROM meta WHERE key = 'seed'")" = "1 7" ] ||
  fail "the meta rows are $(sql "$worlds/First.zib" 'SELECT * FROM meta')"
say "opening it again from the list"
# The list is read on a thread of its own: it is there once the page has come to rest.
rest_mouse
settle
mark_out
click $open_x "$(row 4)"
wait_for_startup_lines_after_mark
[ "$(first_line_after_mark)" = "the natural land, seed 7" ] || fail "opened again, the first line is: $(first_line_after_mark)"
leave_world
no_log_left "$worlds/First.zib"

# --- 2. A second world, and deleting the first after the question.
say "a second world, of the classic land"
press 1
type_into 1 "Second"
mark_out
press 4
wait_for_startup_lines_after_mark
[ "$(first_line_after_mark)" != "the natural land, seed 7" ] || fail "the classic world says it is natural"
leave_world
no_log_left "$worlds/Second.zib"
rest_mouse
settle
list=$settled
say "deleting the older one, First, in the second row: kept, then deleted"
click $delete_x "$(row 5)"
press 2
[ -f "$worlds/First.zib" ] || fail "Keep it deleted the world"
rest_mouse
settle
[ "$(differing_pixels "$list" "$settled")" = 0 ] || fail "the list after Keep it is not the list before"
click $delete_x "$(row 5)"
press 1
wait_for_gone "$worlds/First.zib" "Delete it left $worlds/First.zib"
[ -f "$worlds/Second.zib" ] || fail "deleting First took Second too"
rest_mouse
settle
[ "$(differing_pixels "$list" "$settled")" != 0 ] || fail "the list still shows the deleted world"

# --- 3. A world another program holds.
say "opening a world another program holds"
mkfifo "$root/holder"
sqlite3 "$worlds/Second.zib" <"$root/holder" >/dev/null 2>&1 &
holder_pid=$!
exec 8>"$root/holder"
echo "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT 1;" >&8
sleep 1
mark_err
click $open_x "$(row 4)"
wait_for_error
expected="zib: The world file $worlds/Second.zib was not opened: another running game (or another program) has it open. The file was left as it was."
[ "$(errors_after_mark)" = "$expected" ] || fail "the refusal said: $(errors_after_mark)"
settle
[ "$(message_pixels "$settled")" -gt 100 ] || fail "the refusal is not shown in the menu"
kill -0 "$pid" 2>/dev/null || fail "the refusal ended the game"
exec 8>&-
wait "$holder_pid" 2>/dev/null || true
holder_pid=
press 2 # Back to the title

# --- 4. Settings.
say "settings: HUD on, view distance up by one"
press 3
click $checkbox_x "$(row 4)" "the frame after ticking the HUD"
click $plus_x 85 "the frame after the view distance's +"
wait_for_setting "hud = true"
wait_for_setting "view-distance = 3"
say "settings: a file where their folder should be, Shading ticked, refused"
rest_mouse
settle
crop_shading "$settled" "$root/shading-before.png"
mv "$root/config/zib" "$root/config/zib.away"
echo "not a folder" >"$root/config/zib"
click $checkbox_x "$(row 2)" "the frame after ticking Shading"
rest_mouse
settle
[ "$(message_pixels "$settled")" -gt 100 ] || fail "the refused settings are not shown in the menu"
crop_shading "$settled" "$root/shading-after.png"
[ "$(differing_pixels "$root/shading-before.png" "$root/shading-after.png")" = 0 ] ||
  fail "Shading's box stays ticked, though it was not kept"
rm "$root/config/zib"
mv "$root/config/zib.away" "$root/config/zib"
grep -qx "shading = false" "$settings" || fail "the settings file changed: $(cat "$settings")"
press 5

# --- 5. Joining a real server.
server_log=$root/server.log
: >"$server_log"
"$zib_server" --world "$root/shared.zib" --bind 127.0.0.1 --port 0 --idle-timeout 2 </dev/null >"$server_log" 2>&1 &
server_pid=$!
deadline=$((SECONDS + 30))
port=
until [ -n "$port" ]; do
  [ $SECONDS -lt $deadline ] || { cat "$server_log" >&2; fail "the server did not listen within 30 s"; }
  port=$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$server_log")
  [ -n "$port" ] || sleep 0.2
done
say "joining the server on port $port"
press 2
type_into 1 "127.0.0.1:$port"
type_into 2 "ann"
click_only $field_x "$(row 3)"
settle
before_password=$settled
xdotool type --delay 50 "hunter2 is long"
sleep 0.5
shot
[ "$(differing_pixels "$before_password" "$last_shot")" = 0 ] || fail "typing the password changed the frame"
mark_out
press 4
wait_for_startup_lines_after_mark
settle
[ "$(convert "$settled" -format '%[fx:standard_deviation>0.02]' info:)" = 1 ] || fail "joined, no terrain on the screen"
say "paused twice as long as the server keeps a silent player"
mark_err
tap_escape
wait_for_change "$settled" "the frame after Escape"
sleep 4
tap_escape
sleep 1
[ -z "$(errors_after_mark)" ] || fail "paused, the game was cut: $(errors_after_mark)"
! grep -Eq " ann \(127\.0\.0\.1\) (left|connection lost)|no message for" "$server_log" ||
  fail "paused, the server let the player go: $(tail -3 "$server_log")"
leave_world
grep -q "^127.0.0.1:$port SHA256:" "$root/data/zib/known_servers" || fail "the server was not pinned"
settle
[ "$(message_pixels "$settled")" = 0 ] || fail "leaving the server shows a failure"
say "a wrong password"
mark_err
type_password 3 "not the password"
press 4
wait_for_error
[ "$(errors_after_mark)" = "zib: the server refused: wrong password for ann" ] || fail "the refusal said: $(errors_after_mark)"
settle
[ "$(message_pixels "$settled")" -gt 100 ] || fail "the refused join is not shown in the menu"
kill -0 "$pid" 2>/dev/null || fail "the refused join ended the game"
press 5

# --- 6. Quit.
xdotool mousemove --window "$wid" $button_x "$(row 4)"
sleep 0.2
xdotool mousedown 1
sleep 0.1
xdotool mouseup 1
wait_for_exit 20
[ "$status" = 0 ] || fail "Quit: exit status $status"
say "PASS"
