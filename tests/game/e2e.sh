#!/usr/bin/env bash
# Plays the real game binary under X the way a user would, with real X input (xdotool, through XTest)
# and screenshots of its window (ImageMagick), then checks how it ends: Escape, a close request from
# the window manager, SIGINT and SIGTERM, a teardown that hangs, a lost X server, and start-up
# failures; and that the options' features are in the game. A game that does not end in time is
# explained: its threads' states and backtraces (gdb).
#
# usage: e2e.sh ZIB WM_CLOSE TEARDOWN_HANG [--screenshot FILE]
#   run from the repository root (the game reads resource/texture/ from its working directory) with
#   DISPLAY set; TEARDOWN_HANG is a module preloaded into the game whose teardown never returns;
#   --screenshot keeps a picture of the game after landing and walking.
set -euo pipefail

zib=$(realpath "$1")
wm_close=$(realpath "$2")
teardown_hang=$(realpath "$3")
keep_screenshot=
if [ "${4:-}" = --screenshot ]; then
  keep_screenshot=$(realpath -m "$5")
fi

test_name=e2e
# shellcheck source=game_driver.sh
source "$(dirname "$0")/game_driver.sh"

work=$(mktemp -d)
pid=
xvfb_pid=
cleanup() {
  kill_leftovers
  release_input
  rm -rf "$work"
}
trap cleanup EXIT

# --- A game played to the end with Escape.
say "starting the game"
start_game
wait_for_startup_lines
line1=$(sed -n 1p "$work/out")
line2=$(sed -n 2p "$work/out")
[[ $line1 =~ ^app\ took\ [0-9.e+-]+\ milliseconds\ to\ start\.$ ]] || fail "first line: \"$line1\""
[ "$line2" = "physics_step set to: 33.3333" ] || fail "second line: \"$line2\""
say "$line1"

say "waiting for the player to land"
wait_for_landing

say "walking forward"
walk_forward
if [ -n "$keep_screenshot" ]; then
  mkdir -p "$(dirname "$keep_screenshot")"
  cp "$settled" "$keep_screenshot"
fi

say "looking 45 degrees down"
look_down_45

say "breaking the cube at the centre of the screen"
break_at_centre

say "choosing red with 1, turning the wheel (which chooses nothing here), then placing with a right click"
place_red

say "looking straight down, choosing green with 2 and placing: the body's own cell stays free"
settle
turn_view 400 1000 "$settled" "the view after looking straight down"
xdotool keydown 2
settle
xdotool keyup 2
xdotool mousedown 3
sleep 1
xdotool mouseup 3
settle
# Had the cube gone into the cell of the feet, the body could never move again.
xdotool keydown space
wait_for_change "$settled" "the view while Space is held"
xdotool keyup space
settle

say "pressing Escape"
xdotool keydown Escape
wait_for_exit 30
xdotool keyup Escape
[ "$status" = 0 ] || fail "exit status $status after Escape"
! grep -q "^zib:" "$work/err" || fail "the game reported a failure"

# --- A game closed through the window manager's protocol.
say "starting the game again, to close its window"
start_game
wait_for_startup_lines
"$wm_close" "$wid"
wait_for_exit 30
[ "$status" = 0 ] || fail "exit status $status after a close request"

# --- SIGINT and SIGTERM end the game as Escape does: the loop ends, teardown runs, status 0.
for signal in INT TERM; do
  say "starting the game again, to end it with SIG$signal"
  start_game
  wait_for_startup_lines
  kill -s "$signal" "$pid"
  wait_for_exit 30
  [ "$status" = 0 ] || fail "exit status $status after SIG$signal"
  [ ! -s "$work/err" ] || fail "SIG$signal: the game wrote to standard error"
done

# --- The options add their features to the real game: --hud draws its black crosshair at the centre
# (the sky behind it is white); all options at once run and end as the plain game does.
expect_crosshair() {
  local what=$1
  wait_for_startup_lines
  settle
  centre_3x3=$(convert "$settled" -crop 3x3+399+299 +repage -scale '1x1!' \
    -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
  read -r r g b <<<"$centre_3x3"
  [ "$r" -lt 100 ] && [ "$g" -lt 100 ] && [ "$b" -lt 100 ] || fail "$what: no crosshair at the centre: $centre_3x3"
  kill -TERM "$pid"
  wait_for_exit 30
  [ "$status" = 0 ] || fail "$what: exit status $status after SIGTERM"
}
say "starting the game with --hud"
start_game -- --hud
expect_crosshair "--hud"

# --- The settings file in the user's config folder: a kept option works as on the command line, and a
# broken line is named by file and line, with status 2, before any window opens.
mkdir -p "$work/config/zib"
printf '# kept between games\nhud = true\n' >"$work/config/zib/settings.ini"
say "starting the game with hud kept in its settings file"
start_game XDG_CONFIG_HOME="$work/config"
expect_crosshair "hud in the settings file"
printf 'hud = true\nview-distance = 99\n' >"$work/config/zib/settings.ini"
status=0
XDG_CONFIG_HOME="$work/config" timeout 20 "$zib" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "a broken settings file: exit status $status, expected 2"
grep -qF "zib: settings file $work/config/zib/settings.ini, line 2: " "$work/err" ||
  fail "a broken settings file: not named with its line: $(cat "$work/err")"
say "starting the game with every option"
start_game -- --hud --smooth --shading --view-distance 3 --worker-threads 2 --world "$work/options.zib"
wait_for_startup_lines
settle
kill -TERM "$pid"
wait_for_exit 30
[ "$status" = 0 ] || fail "every option: exit status $status after SIGTERM"
[ ! -s "$work/err" ] || fail "every option: the game wrote to standard error"

# --- Shutdown ends within its deadline whatever teardown runs into, and says where it was stuck.
expect_stuck_shutdown() {
  local what=$1 stage=$2
  wait_for_exit 20
  [ "$status" = 1 ] || fail "$what: exit status $status, expected 1"
  grep -qF "zib: the game did not finish shutting down within 5 seconds (stuck $stage)" "$work/err" ||
    fail "$what: no report of the stuck shutdown"
  say "$what: $(grep -F "zib:" "$work/err")"
}

say "starting the game with a teardown that never returns, then SIGTERM"
# The sanitizer runtime would refuse to start behind a preloaded module.
start_game LD_PRELOAD="$teardown_hang" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
wait_for_startup_lines
kill -s TERM "$pid"
expect_stuck_shutdown "a teardown that never returns" "tearing the game down"

say "starting the game on an X server that then goes away"
test_display=$DISPLAY
start_own_x_server
start_game
wait_for_startup_lines
kill_own_x_server TERM
wait_for_exit 20
export DISPLAY=$test_display
# The game reports the lost connection and ends with status 1 (tests/game/display_loss_e2e.sh checks
# the message and the saved world).
[ "$status" = 1 ] || fail "a lost X server: exit status $status, expected 1"
[ -s "$work/err" ] || fail "a lost X server: nothing on standard error"
say "a lost X server: $(head -1 "$work/err")"

# --- Start-up failures: a message on standard error, status 1, no crash.
expect_failure() {
  local what=$1 message=$2
  shift 2
  status=0
  timeout 20 "$@" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "$what: exit status $status, expected 1"
  grep -qF "$message" "$work/err" || fail "$what: \"$message\" not on standard error"
  say "$what: $(grep -F "$message" "$work/err")"
}

mkdir -p "$work/no_resources" "$work/broken/resource/texture"
echo "not a picture" >"$work/broken/resource/texture/reference_cube.png"
expect_failure "no resource directory" \
  "zib: The file resource/texture/reference_cube.png could not be loaded by STB_image." env -C "$work/no_resources" "$zib"
expect_failure "a broken texture file" \
  "zib: The file resource/texture/reference_cube.png could not be loaded by STB_image." env -C "$work/broken" "$zib"
expect_failure "no DISPLAY" "zib: glfwInit failed" env -u DISPLAY "$zib"
grep -q "GLFW error" "$work/err" || fail "no DISPLAY: GLFW's own description is missing"
# Mesa's software renderer can be told to offer less than 3.3; other drivers ignore this.
status=0
MESA_GL_VERSION_OVERRIDE=3.2 timeout 20 "$zib" >"$work/out" 2>"$work/err" || status=$?
if [ "$status" = 124 ]; then
  say "no OpenGL 3.3: skipped, the driver ignores MESA_GL_VERSION_OVERRIDE"
else
  [ "$status" = 1 ] && grep -qF "zib: glfwOpenWindow failed" "$work/err" ||
    fail "no OpenGL 3.3: exit status $status, $(cat "$work/err")"
  say "no OpenGL 3.3: $(grep -F "zib:" "$work/err")"
fi

say "passed"
