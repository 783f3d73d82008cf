#!/usr/bin/env bash
# The real game with one texture file replaced by a bad one: it must say which file and why on standard
# error, "zib: The file ... could not be loaded by STB_image. <reason>", and end with status 1 rather
# than crash or hang.
#
# usage: bad_texture.sh ZIB
#   run from the repository root (the shipped textures are copied from resource/texture/) with DISPLAY
#   set: the game opens its window before it loads the textures.
set -euo pipefail

zib=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "bad_texture: FAIL: $*" >&2
  [ ! -s "$work/err" ] || { echo "--- game standard error:" >&2; tail -20 "$work/err" >&2; }
  exit 1
}

# Runs the game with green_cube.png replaced by the bytes on standard input; expects `reason`.
expect_refusal() {
  local what=$1 reason=$2 game=$work/game status=0
  rm -rf "$game"
  mkdir -p "$game/resource"
  cp -r resource/texture "$game/resource/"
  cat >"$game/resource/texture/green_cube.png"
  (cd "$game" && timeout 60 "$zib") >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "$what: exit status $status, expected 1"
  local expected="zib: The file resource/texture/green_cube.png could not be loaded by STB_image. $reason"
  grep -qxF "$expected" "$work/err" || fail "$what: no line \"$expected\" on standard error"
  echo "bad_texture: $what: $expected"
}

# Signature and a header claiming 100000 x 1 pixels; the checksum is never read.
printf '\211PNG\r\n\032\n\0\0\0\015IHDR\0\001\206\240\0\0\0\001\010\006\0\0\0\0\0\0\0' |
  expect_refusal "a picture too wide" "It is 100000x1 pixels; at most 4096 on a side are accepted."
head -c 100 resource/texture/green_cube.png |
  expect_refusal "a cut-off file" "It is a damaged or unsupported PNG: outofdata."
printf 'GIF89a\001\000\001\000\000\000\000;' |
  expect_refusal "a GIF" "It is not a PNG file."
echo "bad_texture: passed"
