#!/usr/bin/env bash
# Plays the real game binary on saved worlds (--world FILE) under X with real input (xdotool), and reads
# the world files with the sqlite3 tool. What is checked:
#
# 1. Kept across a quit: on a new world the player lands, walks, breaks a cube and places a red one
#    (seen red at the centre of the screen); Escape ends the game with status 0, no log (FILE-wal) is
#    left, and the file passes PRAGMA integrity_check with a player row and chunk rows, one of them
#    holding the red cube. A second game that does nothing starts on it, shows the red cube at the
#    centre again (chunks and view came back), and after SIGTERM (status 0) the player row is exactly
#    as it was.
# 2. A world open in another game: while game A plays the world, game B on the same file ends with
#    status 1 and a message naming the file within 2 s, and touches none of A's files; A then still
#    edits (it breaks the red cube), ends with status 0 on SIGTERM, and its file passes the integrity
#    check with the red cube gone from every chunk.
# 3. Refusals, one table: a text file, a PNG picture, another program's SQLite file, and, made from the
#    world the games above wrote, a world of a newer format, a world with a chunk that does not decode,
#    a world cut short and a world with a page overwritten (both failing the integrity check), a
#    read-only file and a world in a read-only folder; and a folder that does not exist. Each: status
#    1, standard error starting "zib: The world file F was not opened: " with the reason and what
#    became of the file, no window ("app took" is only printed once the window is open), and every
#    file's bytes and every name, type, size, mode and time below the file's folder unchanged (not the
#    folder's own time: opening a world makes its log, which the refusal removes again).
# 4. Crashes: 8 games in a row on one new world, each killed with SIGKILL at a random moment 1 to
#    5 s after it is ready, while this script plays: right and left clicks, W, small turns of the view,
#    and the keys 1, 2 and 3 (a key is held until the next one is chosen). After each kill, a copy of
#    the file and its log (nothing runs on them then) passes the integrity check; the player row is
#    there; no chunk row seen after an earlier kill is missing; and the next game starts on the file.
#    Freshness is checked on the chosen cube, which the player row keeps and which this script sets at
#    times it knows: the stored cube must be the one chosen last at least 1.2 s before the kill (1 s,
#    plus 0.2 s for the key to reach a step of the game), or one chosen after it. In every other
#    game the cube keys rest for the last 1.6 to 2.4 s, so that only one cube is allowed there. The
#    writer commits what the game hands it in order, all of it at once, so a fresh player row also
#    means the chunk edits handed over before it are in the file; that chunk edits at least 1 s old
#    survive a kill is proven on the storage layer (tests/saving/world_file_test.cpp). Last, a game
#    takes the file of the last kill and ends with status 0 on SIGTERM, leaving a whole file without a
#    log whose chunk rows and chosen cube are those read after the last kill.
# 5. A natural land: a new world made with --land natural --seed 5 says "the natural land, seed 5" first
#    and keeps land 1 and seed 5 in its meta table; --land classic on it ends with status 1 before the
#    window, naming both lands, the folder unchanged; opened again with no option, it is that land.
#
# usage: world_e2e.sh ZIB
#   run from the repository root (the game reads resource/texture/ from its working directory) with
#   DISPLAY set. ZIB_WORLD_E2E_SEED sets the random moments (the seed used is printed).
set -euo pipefail

zib=$(realpath "$1")
kills=8

test_name="world-e2e"
# shellcheck source=game_driver.sh
source "$(dirname "$0")/game_driver.sh"

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  release_input
  # The refusals leave read-only files and folders behind.
  chmod -R u+rwX "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

sql() { sqlite3 -batch -bail "$@"; }
integrity_of() { sql "$1" 'PRAGMA integrity_check' 2>&1 || true; }
expect_whole() {
  local verdict
  verdict=$(integrity_of "$1")
  [ "$verdict" = ok ] || fail "$2: the integrity check says: $verdict"
}
# Sets now to the time in microseconds.
now_us() {
  local t=$EPOCHREALTIME
  now=${t//[.,]/}
}
seconds() { printf '%d.%02d' $(($1 / 1000000)) $(($1 % 1000000 / 10000)); }
# Waits until the X server has let go of the window of a game that was killed, so that the next game's
# window is not mistaken for it.
wait_for_no_window() {
  local deadline=$((SECONDS + 10))
  while xdotool search --name '^ZIB V3$' >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || fail "the window of a killed game is still there"
    sleep 0.1
  done
}
# The coordinates of chunk rows "x|y|z|cells", sorted.
coordinates() { cut -d'|' -f1-3 | sort; }
# The chunks holding a red cube: a blob is its version byte and runs of (u16 kind, u16 length), and the
# red cube is kind 1 (src/world/cube_kinds.hpp).
red_chunks() {
  sql "$1" "WITH RECURSIVE runs(x, y, z, cells, at) AS (SELECT x, y, z, cells, 2 FROM chunks
            UNION ALL SELECT x, y, z, cells, at + 4 FROM runs WHERE at + 4 <= length(cells))
            SELECT count(DISTINCT x || ',' || y || ',' || z) FROM runs WHERE substr(cells, at, 2) = x'0100'"
}

mkdir "$work/kept"
world="$work/kept/world.zib"

# --- 1. Kept across a quit.
say "playing a new world: landing, walking, breaking a cube, placing a red one"
start_game -- --world "$world"
wait_for_startup_lines
wait_for_landing
walk_forward
look_down_45
break_at_centre
place_red
say "pressing Escape"
xdotool keydown Escape
wait_for_exit 30
xdotool keyup Escape
[ "$status" = 0 ] || fail "exit status $status after Escape"
[ ! -s "$work/err" ] || fail "the game wrote to standard error"
[ ! -e "$world-wal" ] || fail "the log was left beside the world after quitting"
expect_whole "$world" "the world after Escape"
player=$(sql "$world" 'SELECT * FROM player')
[ -n "$player" ] || fail "no player row after Escape"
[ "$(sql "$world" 'SELECT cube FROM player')" = red_cube ] || fail "the chosen cube was not kept: $player"
chunk_rows=$(sql "$world" 'SELECT count(*) FROM chunks')
[ "$chunk_rows" -ge 1 ] || fail "no chunk row after breaking and placing"
[ "$(red_chunks "$world")" -ge 1 ] || fail "no chunk holds the red cube"
say "kept: $chunk_rows chunk rows, the player at $player"

say "starting the world again, doing nothing"
start_game -- --world "$world"
wait_for_startup_lines
settle
is_red "$settled" || fail "the red cube is not at the centre of the screen again: $(centre_rgb "$settled")"
kill -TERM "$pid"
wait_for_exit 30
[ "$status" = 0 ] || fail "exit status $status after SIGTERM"
[ ! -s "$work/err" ] || fail "the game wrote to standard error"
again=$(sql "$world" 'SELECT * FROM player')
[ "$again" = "$player" ] || fail "the player moved in a game that did nothing: $player, then $again"
[ "$(sql "$world" 'SELECT count(*) FROM chunks')" = "$chunk_rows" ] || fail "the chunk rows changed"

# --- 2. A world open in another game.
say "game A plays the world; game B starts on it too"
start_game -- --world "$world"
wait_for_startup_lines
settle
files_before=$(ls -A "$work/kept")
now_us
b_start=$now
status=0
timeout 20 "$zib" --world "$world" >"$work/b.out" 2>"$work/b.err" || status=$?
now_us
b_took=$((now - b_start))
[ "$status" = 1 ] || fail "game B: exit status $status, expected 1; $(cat "$work/b.err")"
expected="zib: The world file $world was not opened: another running game (or another program) has it open. The file was left as it was."
[ "$(cat "$work/b.err")" = "$expected" ] || fail "game B said: $(cat "$work/b.err")"
[ $b_took -lt 2000000 ] || fail "game B took $(seconds $b_took) s to be refused"
! grep -q "app took" "$work/b.out" || fail "game B opened its window"
kill -0 "$pid" 2>/dev/null || fail "game A ended when game B started"
[ "$(ls -A "$work/kept")" = "$files_before" ] || fail "game B changed the files beside the world"
say "game B refused after $(seconds $b_took) s: $(cat "$work/b.err")"
say "game A breaks the red cube and ends"
break_at_centre
kill -TERM "$pid"
wait_for_exit 30
[ "$status" = 0 ] || fail "game A: exit status $status after SIGTERM"
[ ! -s "$work/err" ] || fail "game A wrote to standard error"
expect_whole "$world" "game A's world"
[ "$(red_chunks "$world")" = 0 ] || fail "game A's last edit was not kept: the red cube is still stored"

# --- 3. Refusals.
# A world the game made, with chunk rows and a player row.
good_world=$world
# Makes the bad file $2 of kind $1 (the file's folder exists).
make_bad() {
  local kind=$1 file=$2
  case $kind in
    text) echo "my world: a castle at 100, 20" >"$file" ;;
    picture) cp resource/texture/green_cube.png "$file" ;;
    other-program) sql "$file" "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('hi')" ;;
    newer)
      cp "$good_world" "$file"
      sql "$file" 'PRAGMA user_version=5'
      ;;
    bad-blob)
      cp "$good_world" "$file"
      sql "$file" 'UPDATE chunks SET cells = substr(cells, 1, length(cells) - 1)
                   WHERE (x, y, z) = (SELECT x, y, z FROM chunks LIMIT 1)'
      ;;
    cut-short)
      cp "$good_world" "$file"
      truncate -s $(($(stat -c %s "$file") / 2)) "$file"
      ;;
    overwritten)
      cp "$good_world" "$file"
      # The chunks table's first page, every byte 0xff.
      local page page_size
      page=$(sql "$file" "SELECT rootpage FROM sqlite_schema WHERE name = 'chunks'")
      page_size=$(sql "$file" 'PRAGMA page_size')
      head -c "$page_size" /dev/zero | tr '\0' '\377' |
        dd of="$file" bs="$page_size" seek=$((page - 1)) conv=notrunc status=none
      ;;
    read-only)
      cp "$good_world" "$file"
      chmod 444 "$file"
      ;;
    read-only-folder)
      mkdir "$(dirname "$file")"
      cp "$good_world" "$file"
      chmod 555 "$(dirname "$file")"
      ;;
    missing) ;;
  esac
}
# Every name below the folder with its type, size, mode and time of change, and every file's checksum.
# Not the folder's own time: opening a world in WAL mode makes its log, which a refusal removes again.
folder_state() {
  (
    cd "$1"
    find . -mindepth 1 -printf '%p %y %s %m %T@\n' | sort
    find . -type f -exec sha256sum {} + | sort
  )
}
# what | the file, below the case's own folder | how it is made | the reason the message gives (a
# pattern) | what became of the file
refusals=(
  "a text file|notes.zib|text|it is not an SQLite database|The file was left as it was."
  "a PNG picture|picture.zib|picture|it is not an SQLite database|The file was left as it was."
  "another program's SQLite file|notes.db|other-program|it is an SQLite database of another program, not a ZIB world (application_id 0, *)|The file was left as it was."
  "a world of a newer format|newer.zib|newer|it has world format version 5, newer than this game's version 4: it needs a newer game|The file was left as it was."
  "a chunk that does not decode|blob.zib|bad-blob|it is damaged (the chunk at * does not decode: *)|The file was left as it was."
  "a world cut short|short.zib|cut-short|it is damaged*|The file was left as it was."
  "a world with a page overwritten|page.zib|overwritten|it is damaged*|The file was left as it was."
  "a read-only file|read-only.zib|read-only|it is read-only|The file was left as it was."
  "a read-only folder|kept/world.zib|read-only-folder|its folder */kept is read-only|The file was left as it was."
  "a folder that does not exist|missing/world.zib|missing|its folder */missing does not exist|Nothing was created."
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r what name kind reason outcome <<<"$refusal"
  folder="$work/refused/$kind"
  file="$folder/$name"
  mkdir -p "$folder"
  make_bad "$kind" "$file"
  if [ "$kind" = cut-short ] || [ "$kind" = overwritten ]; then
    # On a copy: the check must not be what changes the file.
    mkdir "$work/check"
    cp "$file" "$work/check/"
    [ "$(integrity_of "$work/check/$name")" != ok ] || fail "$what: the made file passes the integrity check"
    rm -rf "$work/check"
  fi
  before=$(folder_state "$folder")
  status=0
  timeout 20 "$zib" --world "$file" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "$what: exit status $status, expected 1"
  message=$(head -1 "$work/err")
  # shellcheck disable=SC2027 # the reason is a pattern
  [[ $message == "zib: The world file $file was not opened: "$reason". $outcome" ]] ||
    fail "$what: the message is: $message"
  ! grep -q "app took" "$work/out" || fail "$what: the game opened its window"
  [ "$(folder_state "$folder")" = "$before" ] || fail "$what: the folder changed"
  say "$what: ${message#"zib: The world file $file was not opened: "}"
done

# --- 4. Crashes.
seed=${ZIB_WORLD_E2E_SEED:-$((RANDOM * 32768 + RANDOM))}
RANDOM=$seed
mkdir "$work/crash"
world="$work/crash/world.zib"
cube_of=([1]=red_cube [2]=green_cube [3]=white_cube)
stored_cube=white_cube # a new world's
# The view's angle below the horizontal, in degrees, as the game will take it from the file (a new
# world's view first). Clicks only edit what is within reach, so each game first turns the view towards
# 55 degrees down, at the game's 10 pixels a degree.
pitch=-34
stored_chunks=
exact=0
say "crash test: $kills games on one world, each killed with SIGKILL 1 to 5 s after it is ready (seed $seed)"
for ((run = 1; run <= kills; run++)); do
  start_game -- --world "$world"
  wait_for_startup_lines
  now_us
  ready=$now
  kill_at=$((ready + 1000000 + RANDOM % 4001 * 1000))
  # Every other game stops choosing cubes 1.6 to 2.4 s before its kill.
  if ((run % 2)); then
    last_change=$((kill_at - 1600000 - RANDOM % 801 * 1000))
  else
    last_change=$kill_at
  fi
  # When each cube was chosen; the first is the one the game took from the file.
  change_at=(0)
  change_cube=("$stored_cube")
  held=()
  turn=$(((pitch + 55) * 10))
  turn=$((turn > 250 ? 250 : turn < -250 ? -250 : turn))
  xdotool mousemove --window "$wid" 400 $((300 + turn))
  next_change=$((now + 200000 + RANDOM % 1301 * 1000))
  while now_us && [ $now -lt $kill_at ]; do
    if [ $now -ge $next_change ] && [ $now -lt $last_change ]; then
      # Another cube than the one chosen now.
      key=$((RANDOM % 3 + 1))
      [ "${cube_of[key]}" != "${change_cube[-1]}" ] || key=$((key % 3 + 1))
      xdotool "${held[@]}" keydown $key
      now_us
      held=(keyup "$key")
      change_at+=("$now")
      change_cube+=("${cube_of[key]}")
      next_change=$((now + 200000 + RANDOM % 1301 * 1000))
      continue
    fi
    case $((RANDOM % 4)) in
      0) xdotool mousedown 3 sleep 0.1 mouseup 3 ;;
      1) xdotool mousedown 1 sleep 0.1 mouseup 1 ;;
      2) xdotool keydown w sleep 0.2 keyup w ;;
      3) xdotool mousemove --window "$wid" $((370 + RANDOM % 61)) $((280 + RANDOM % 41)) ;;
    esac
    sleep 0.05
  done
  now_us
  killed_at=$now
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  release_input
  wait_for_no_window

  # The kill left the file and its log for the next game; a copy of both is read here.
  rm -rf "$work/copy"
  mkdir "$work/copy"
  cp "$world" "$work/copy/"
  [ ! -e "$world-wal" ] || cp "$world-wal" "$work/copy/"
  copy="$work/copy/world.zib"
  expect_whole "$copy" "after kill $run"
  cube=$(sql "$copy" 'SELECT cube FROM player')
  [ -n "$cube" ] || fail "after kill $run: no player row"
  pitch=$(sql "$copy" 'SELECT CAST(round(degrees(asin(view_y / sqrt(view_x * view_x + view_y * view_y +
                                                                  view_z * view_z)))) AS INTEGER) FROM player')
  chunks=$(sql "$copy" 'SELECT x, y, z, hex(cells) FROM chunks ORDER BY x, y, z')
  lost=$(comm -23 <(coordinates <<<"$stored_chunks") <(coordinates <<<"$chunks"))
  [ -z "$lost" ] || fail "after kill $run: chunk rows of an earlier game are gone: $lost"
  changed=$(comm -13 <(sort <<<"$stored_chunks") <(sort <<<"$chunks") | grep -c . || true)

  # The cube chosen last at least 1.2 s before the kill, or any chosen after it.
  oldest=0
  for i in "${!change_at[@]}"; do
    [ "${change_at[i]}" -gt $((killed_at - 1200000)) ] || oldest=$i
  done
  allowed=" ${change_cube[*]:oldest} "
  [[ $allowed == *" $cube "* ]] ||
    fail "after kill $run: the stored cube is $cube; chosen since 1.2 s before the kill:$allowed"
  if [ "$oldest" = $((${#change_at[@]} - 1)) ]; then
    exact=$((exact + 1))
    freshness="the one chosen last"
  else
    freshness="one of:$allowed"
  fi
  say "kill $run/$kills, $(seconds $((killed_at - ready))) s after the game was ready: whole," \
    "$(grep -c . <<<"$chunks" || true) chunk rows ($changed new or changed), cube $cube ($freshness)"
  stored_cube=$cube
  stored_chunks=$chunks
done
say "$exact of $kills kills allowed a single cube"
[ -n "$stored_chunks" ] || fail "no chunk row after $kills games of clicks"

say "a last game takes the world of the last kill and ends with SIGTERM"
start_game -- --world "$world"
wait_for_startup_lines
kill -TERM "$pid"
wait_for_exit 30
[ "$status" = 0 ] || fail "exit status $status after SIGTERM"
[ ! -s "$work/err" ] || fail "the game wrote to standard error"
[ ! -e "$world-wal" ] || fail "the log was left beside the world after quitting"
expect_whole "$world" "the world after the last game"
chunks=$(sql "$world" 'SELECT x, y, z, hex(cells) FROM chunks ORDER BY x, y, z')
[ "$chunks" = "$stored_chunks" ] || fail "the chunk rows changed in a game that did nothing"
[ "$(sql "$world" 'SELECT cube FROM player')" = "$stored_cube" ] || fail "the last game changed the chosen cube"

# --- 5. A natural land: made by --land and --seed, told on the first line, kept in the file, and a
# contradicting --land refused before the window, naming both; no option needed to open it again.
mkdir "$work/natural"
world="$work/natural/world.zib"
say "a new world of the natural land, seed 5"
start_game -- --world "$world" --land natural --seed 5
wait_for_startup_lines
kill -TERM "$pid"
wait_for_exit 30
[ "$status" = 0 ] || fail "natural land: exit status $status after SIGTERM"
[ "$(head -1 "$work/out")" = "the natural land, seed 5" ] || fail "natural land: the first line is: $(head -1 "$work/out")"
[ "$(sql "$world" "SELECT group_concat(key || '=' || value, ' ') FROM (SELECT * FROM meta ORDER BY key)")" = \
  "format=4 land=1 seed=5 terrain=$(sql "$world" "SELECT value FROM meta WHERE key = 'terrain'")" ] ||
  fail "natural land: the meta rows are $(sql "$world" 'SELECT * FROM meta')"
before=$(folder_state "$work/natural")
status=0
timeout 20 "$zib" --world "$world" --land classic >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "a contradicting --land: exit status $status, expected 1"
message=$(head -1 "$work/err")
[ "$message" = "zib: The world file $world was not opened: it is the natural land with seed 5; --land classic asks for another. The file was left as it was." ] ||
  fail "a contradicting --land: the message is: $message"
! grep -q "app took" "$work/out" || fail "a contradicting --land: the game opened its window"
[ "$(folder_state "$work/natural")" = "$before" ] || fail "a contradicting --land: the folder changed"
start_game -- --world "$world"
wait_for_startup_lines
kill -TERM "$pid"
wait_for_exit 30
[ "$status" = 0 ] || fail "natural land reopened: exit status $status after SIGTERM"
[ "$(head -1 "$work/out")" = "the natural land, seed 5" ] || fail "natural land reopened: the first line is: $(head -1 "$work/out")"
say "natural land: kept, told, and a contradicting --land refused"

say "passed"
