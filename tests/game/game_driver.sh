# shellcheck shell=bash
# Drives the real game binary under X for the end-to-end tests: starts it and waits for its window,
# waits for it to end, explains a hang, takes screenshots of its window and waits on what they show.
# Sourced. The script sets before sourcing: test_name (the prefix of its messages), zib (the game),
# work (a scratch folder: the game's standard output and error go to out and err there) and pid (empty);
# start_game sets pid and wid, wait_for_exit sets status and empties pid.

started=$SECONDS
say() { echo "$test_name [$((SECONDS - started))s]: $*"; }
fail() {
  echo "$test_name: FAIL: $*" >&2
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

# At the end of a script: kills the game and the test's own X server, if they still run.
kill_leftovers() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}

# Starts an X server of the test's own on a free display number, for a game that is to lose it, and
# points DISPLAY at it; sets xvfb_pid. No reset when the readiness probe disconnects: a resetting server
# refuses the next client.
start_own_x_server() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 +extension GLX -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  local deadline=$((SECONDS + 30))
  until [ -s "$work/display" ] && DISPLAY=:$(cat "$work/display") xdotool getdisplaygeometry >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "the test's own X server did not start"
    sleep 0.2
  done
  export DISPLAY=:$(cat "$work/display")
}

# Ends the test's own X server with the signal $1.
kill_own_x_server() {
  kill -s "$1" "$xvfb_pid"
  # An X server that ignores the signal gets a KILL after 10 s, so the test ends and says so.
  local deadline=$((SECONDS + 10))
  while kill -0 "$xvfb_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
  done
  if kill -0 "$xvfb_pid" 2>/dev/null; then
    kill -s KILL "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    fail "the X server was still running 10 s after SIG$1"
  fi
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}

# Waits until the game has written its two start-up lines.
wait_for_startup_lines() {
  local deadline=$((SECONDS + 60))
  while [ "$(wc -l <"$work/out")" -lt 2 ]; do
    [ $SECONDS -lt $deadline ] || fail "the two start-up lines did not appear"
    sleep 0.2
  done
}

# Starts the game in the background, with the environment settings given and, after "--", its
# arguments, and waits for its window; sets pid and wid. SIGPIPE starts at its default action, as from
# a user's shell, whatever the test's caller ignores.
start_game() {
  local settings=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    settings+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  env --default-signal=PIPE "${settings[@]}" "$zib" "$@" >"$work/out" 2>"$work/err" &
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

# Lets go of every key and button the tests press, so that nothing stays pressed for the next game or
# whoever uses the display next.
release_input() { xdotool keyup w 1 2 3 space Escape mouseup 1 mouseup 3 2>/dev/null || true; }

# The steps of a game played by hand, each starting from the view at rest in $settled and leaving the
# next one there.

# A new world: waits until the player has fallen onto the terrain and the view has come to rest.
wait_for_landing() {
  shot
  local spawn=$last_shot
  settle
  [ "$(differing_pixels "$spawn" "$settled")" != 0 ] || fail "the view never changed while falling"
  [ "$(convert "$settled" -format '%[fx:standard_deviation>0.02]' info:)" = 1 ] ||
    fail "no terrain in sight after landing"
}

walk_forward() {
  xdotool keydown w
  wait_for_change "$settled" "the view while W is held"
  xdotool keyup w
  settle
}

look_down_45() {
  turn_view 400 750 "$settled" "the view after moving the mouse down"
  settle
}

# Breaks the cube at the centre of the screen, which must be in reach.
break_at_centre() {
  xdotool mousedown 1
  wait_for_change "$settled" "the centre of the screen"
  xdotool mouseup 1
  settle
}

# Chooses red with 1 and places a cube with a right click: the centre of the screen turns red. The
# wheel turned in between (two notches down, one up) chooses nothing in the classic land.
place_red() {
  # A small turn while 1 is held shows that a step has run with the key down.
  xdotool keydown 1
  turn_view 410 300 "$settled" "the view after a small turn"
  xdotool keyup 1
  settle
  xdotool click --repeat 2 5 click 4
  settle
  xdotool mousedown 3
  local deadline=$((SECONDS + 30))
  until is_red "$last_shot"; do
    [ $SECONDS -lt $deadline ] || fail "no red cube at the centre of the screen: $(centre_rgb "$last_shot")"
    sleep 0.3
    shot
  done
  xdotool mouseup 3
}
