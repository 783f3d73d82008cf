#!/usr/bin/env bash
# The game as a user gets it: installed into a prefix with cmake --install, started from a folder without
# resources, started again after the prefix has been moved, refused with the places it looked in once its
# textures are gone; then the Debian package built from the same build, its version, dependencies and
# contents.
#
# usage: install.sh CMAKE CPACK BUILD_DIR VERSION INSTALLED_DATA_DIR
#   run from the repository root with DISPLAY set; INSTALLED_DATA_DIR is the data folder compiled into
#   the game.
set -euo pipefail

cmake=$1
cpack=$2
build=$3
version=$4
installed_data=$5

work=$(realpath "$(mktemp -d)")
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "install: FAIL: $*" >&2
  for f in out err; do
    [ ! -s "$work/$f" ] || { echo "--- game standard ${f/err/error}:" >&2; tail -20 "$work/$f" >&2; }
  done
  exit 1
}

# Every texture the repository holds, each a kind's face.
textures=()
for f in resource/texture/*.png; do textures+=("$(basename "$f")"); done

# --- cmake --install: the game, the server, the game's textures, its desktop entry and its icon in
# the theme's sizes, nothing else.
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install"; }
expected=(bin/zib bin/zib-server share/applications/zib.desktop)
for size in 128 256 48 64; do expected+=("share/icons/hicolor/${size}x${size}/apps/zib.png"); done
for t in "${textures[@]}"; do expected+=("share/zib/resource/texture/$t"); done
installed=$(cd "$work/prefix" && find . -type f -printf '%P\n' | sort)
[ "$installed" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || fail "installed files: $(echo $installed)"
for t in "${textures[@]}"; do
  cmp -s "resource/texture/$t" "$work/prefix/share/zib/resource/texture/$t" || fail "installed $t differs"
done
[ -x "$work/prefix/bin/zib" ] || fail "bin/zib is not executable"
[ -x "$work/prefix/bin/zib-server" ] || fail "bin/zib-server is not executable"
cmp -s resource/desktop/zib.desktop "$work/prefix/share/applications/zib.desktop" || fail "installed zib.desktop differs"
desktop-file-validate "$work/prefix/share/applications/zib.desktop" || fail "the installed desktop entry is not valid"
echo "install: installed ${expected[*]}"

mkdir "$work/empty"
shown=$(cd "$work/empty" && env -u DISPLAY "$work/prefix/bin/zib" --version) || fail "--version failed"
[ "$shown" = "zib $version" ] || fail "--version printed \"$shown\", expected \"zib $version\""
echo "install: --version without a display: $shown"

# Starts the installed game from the empty folder, waits for its two start-up lines, which follow the
# texture loading, and ends it with SIGTERM.
start_and_stop() {
  local what=$1 zib=$2 status=0
  (cd "$work/empty" && exec "$zib") >"$work/out" 2>"$work/err" &
  pid=$!
  local deadline=$((SECONDS + 60))
  while [ "$(wc -l <"$work/out")" -lt 2 ]; do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || status=$?; pid=; fail "$what: ended during start-up with status $status"; }
    [ $SECONDS -lt $deadline ] || fail "$what: the two start-up lines did not appear within 60 s"
    sleep 0.2
  done
  grep -qE '^app took [0-9.e+-]+ milliseconds to start\.$' "$work/out" || fail "$what: no start-up time"
  grep -qxF 'physics_step set to: 33.3333' "$work/out" || fail "$what: no physics step"
  kill -TERM "$pid"
  local ends=$((SECONDS + 30))
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -lt $ends ] || fail "$what: still running 30 s after SIGTERM"
    sleep 0.2
  done
  wait "$pid" || status=$?
  pid=
  [ "$status" = 0 ] || fail "$what: status $status after SIGTERM, expected 0"
  echo "install: $what: started from an empty folder, ended by SIGTERM with status 0"
}

if [ -d "$installed_data/resource/texture" ]; then
  # The compiled-in folder would be found first and hide a failure of the other places.
  echo "install: SKIP the runs: $installed_data holds textures on this machine (an installed game)"
else
  start_and_stop "installed" "$work/prefix/bin/zib"
  mv "$work/prefix" "$work/moved"
  start_and_stop "moved prefix" "$work/moved/bin/zib"

  rm -r "$work/moved/share/zib/resource"
  status=0
  (cd "$work/empty" && timeout 60 "$work/moved/bin/zib") >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "no textures anywhere: status $status, expected 1"
  message="zib: The file resource/texture/reference_cube.png could not be loaded by STB_image. It cannot be"
  message+=" opened: No such file or directory. Looked in: $work/empty, $installed_data, $work/moved/bin,"
  message+=" $work/moved/share/zib"
  grep -qxF "$message" "$work/err" || fail "no textures anywhere: no line \"$message\""
  echo "install: no textures anywhere: $message"
fi

# --- The Debian package of the same build.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
deb="$work/deb/zib_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$work/deb")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libglfw3 libepoxy0 libgl1 libssl3 libsodium23; do
  [[ ", $depends," =~ ", $lib"[\ ,] ]] || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected_contents=$(printf './usr/%s\n' "${expected[@]}" | sort)
[ "$contents" = "$expected_contents" ] || fail "package files: $(echo $contents)"
echo "install: $(basename "$deb"): Depends: $depends"
echo "install: passed"
