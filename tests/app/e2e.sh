#!/usr/bin/env bash
# Plays the real game binary under X the way a user would, with real X input (xdotool, through XTest)
# and screenshots of its window (ImageMagick), then checks how it ends: Escape, a close request from
# the window manager, SIGINT and SIGTERM, a teardown that hangs, a lost X server, and start-up
# failures. A game that does not end in time is explained: its threads' states and backtraces (gdb).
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

work=$(mktemp -d)
pid=
xvfb_pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  # Nothing may stay pressed for whoever uses the display next.
  xdotool keyup w 1 2 space Escape mouseup 1 mouseup 3 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

started=$SECONDS
say() { echo "e2e [$((SECONDS - started))s]: $*"; }
fail() {
  echo "e2e: FAIL: $*" >&2
  if [ -n "$pid" ]; then
    kill -0 "$pid" 2>/dev/null && echo "--- the game is still running" >&2 || echo "--- the game has ended" >&2
  fi
  for f in out err; do
    if [ -s "$work/$f" ]; then
      echo "--- game standard ${f/err/error}:" >&2
      tail -20 "$work/$f" >&2
    fi
  done
  exit 1
}

# Says why the game is still running: the state of each of its threads and every thread's backtrace.
explain_hang() {
  local task
  {
    echo "--- the game (pid $pid) is still running:"
    grep -E '^(State|Threads|VmRSS):' "/proc/$pid/status" || true
    for task in /proc/"$pid"/task/*; do
      echo "  thread ${task##*/} ($(cat "$task/comm" 2>/dev/null)): state $(sed 's/.*) //' "$task/stat" 2>/dev/null | cut -d' ' -f1), waiting in $(cat "$task/wchan" 2>/dev/null)"
    done
    echo "--- backtraces of its threads:"
    timeout 120 gdb -p "$pid" -batch -nx -ex 'set pagination off' -ex 'info threads' -ex 'thread apply all bt' 2>&1 ||
      echo "(gdb could not show them)"
  } >&2
}

# Waits until the game has written its two start-up lines.
wait_for_startup_lines() {
  local deadline=$((SECONDS + 60))
  while [ "$(wc -l <"$work/out")" -lt 2 ]; do
    [ $SECONDS -lt $deadline ] || fail "the two start-up lines did not appear"
    sleep 0.2
  done
}

# Starts the game in the background, with the environment settings given, and waits for its window;
# sets pid and wid.
start_game() {
  env "$@" "$zib" >"$work/out" 2>"$work/err" &
  pid=$!
  wid=
  local deadline=$((SECONDS + 60))
  while [ -z "$wid" ]; do
    [ $SECONDS -lt $deadline ] || fail "no window titled \"ZIB V3\" within 60 s"
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || true
      pid=
      fail "the game ended during start-up"
    fi
    wid=$(xdotool search --name '^ZIB V3$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] || sleep 0.2
  done
}

# Waits for the game to end by itself; sets status.
wait_for_exit() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$pid" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      explain_hang
      fail "the game did not end within $1 s"
    fi
    sleep 0.2
  done
  status=0
  wait "$pid" || status=$?
  pid=
}

shots=0
shot() {
  shots=$((shots + 1))
  last_shot="$work/shot$shots.png"
  import -window "$wid" "$last_shot"
}
differing_pixels() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
crop_centre() { convert "$1" -crop 21x21+390+290 +repage "$2"; }
centre_rgb() {
  convert "$1" -crop 9x9+396+296 +repage -scale '1x1!' -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}

# Screenshots a second apart until three in a row are identical: the view has come to rest.
settle() {
  local deadline=$((SECONDS + 90)) same=0 previous
  shot
  previous=$last_shot
  while [ $same -lt 2 ]; do
    [ $SECONDS -lt $deadline ] || fail "the view did not come to rest within 90 s"
    sleep 1
    shot
    if [ "$(differing_pixels "$previous" "$last_shot")" = 0 ]; then
      same=$((same + 1))
    else
      same=0
    fi
    previous=$last_shot
  done
  settled=$last_shot
}

# Screenshots until the picture (or, with --centre, its centre) differs from $1.
wait_for_change() {
  local reference=$1 deadline=$((SECONDS + 30))
  while true; do
    [ $SECONDS -lt $deadline ] || fail "${2:-the picture} did not change within 30 s"
    sleep 0.3
    shot
    if [ "${2:-}" = "the centre of the screen" ]; then
      crop_centre "$reference" "$work/a.png"
      crop_centre "$last_shot" "$work/b.png"
      [ "$(differing_pixels "$work/a.png" "$work/b.png")" = 0 ] || return 0
    else
      [ "$(differing_pixels "$reference" "$last_shot")" = 0 ] || return 0
    fi
  done
}

# Moves the cursor to ($1, $2) in the window and waits until the view turns. The game puts the cursor
# back at the centre every step, so a move that lands between its reading of the cursor and that warp
# is overwritten unseen, as with any centring mouse look; the move is sent again after 5 quiet seconds.
turn_view() {
  local x=$1 y=$2 reference=$3 what=$4 deadline=$((SECONDS + 30)) resend
  while true; do
    xdotool mousemove --window "$wid" "$x" "$y"
    resend=$((SECONDS + 5))
    while [ $SECONDS -lt $resend ]; do
      [ $SECONDS -lt $deadline ] || fail "$what did not change within 30 s"
      sleep 0.3
      shot
      [ "$(differing_pixels "$reference" "$last_shot")" = 0 ] || return 0
    done
  done
}

is_red() {
  local r g b
  read -r r g b <<<"$(centre_rgb "$1")"
  [ "$r" -gt $((g + 40)) ] && [ "$r" -gt $((b + 40)) ]
}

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
shot
spawn=$last_shot
settle
[ "$(differing_pixels "$spawn" "$settled")" != 0 ] || fail "the view never changed while falling"
[ "$(convert "$settled" -format '%[fx:standard_deviation>0.02]' info:)" = 1 ] ||
  fail "no terrain in sight after landing"
landed=$settled

say "walking forward"
xdotool keydown w
wait_for_change "$landed" "the view while W is held"
xdotool keyup w
settle
walked=$settled
if [ -n "$keep_screenshot" ]; then
  mkdir -p "$(dirname "$keep_screenshot")"
  cp "$walked" "$keep_screenshot"
fi

say "looking 45 degrees down"
turn_view 400 750 "$walked" "the view after moving the mouse down"
settle
aimed=$settled

say "breaking the cube at the centre of the screen"
xdotool mousedown 1
wait_for_change "$aimed" "the centre of the screen"
xdotool mouseup 1
settle
broken=$settled

say "choosing red with 1, then placing with a right click"
# A small turn while 1 is held shows that a step has run with the key down.
xdotool keydown 1
turn_view 410 300 "$broken" "the view after a small turn"
xdotool keyup 1
settle
xdotool mousedown 3
deadline=$((SECONDS + 30))
until is_red "$last_shot"; do
  [ $SECONDS -lt $deadline ] || fail "no red cube at the centre of the screen: $(centre_rgb "$last_shot")"
  sleep 0.3
  shot
done
xdotool mouseup 3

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
# No reset when the readiness probe below disconnects: a resetting server refuses the next client.
Xvfb -displayfd 3 -screen 0 1024x768x24 +extension GLX -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
deadline=$((SECONDS + 30))
until [ -s "$work/display" ] && DISPLAY=:$(cat "$work/display") xdotool getdisplaygeometry >/dev/null 2>&1; do
  [ $SECONDS -lt $deadline ] || fail "the second X server did not start"
  sleep 0.2
done
test_display=$DISPLAY
export DISPLAY=:$(cat "$work/display")
start_game
wait_for_startup_lines
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
wait_for_exit 20
export DISPLAY=$test_display
# Xlib reports the lost connection and ends the program with status 1.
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
