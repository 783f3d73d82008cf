#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the game needs, skipping what is
# already there. Needs root only when something is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # libraries the game links
  libglfw3-dev libepoxy-dev libglm-dev libstb-dev libgl1-mesa-dri
  # text: glyphs rasterised by FreeType, UTF-8 shaped by HarfBuzz, in DejaVu Sans (fonts-dejavu-core below)
  libfreetype-dev libharfbuzz-dev
  # the menu's widgets (Dear ImGui with its GLFW and OpenGL 3 backends)
  libimgui-dev
  # the command line
  libcli11-dev
  # saved worlds, and the command-line tool the end-to-end test reads them with
  libsqlite3-dev sqlite3
  # playing together: TLS 1.3 (OpenSSL 3) and Argon2id password hashes (libsodium)
  libssl-dev libsodium-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzz targets: clang with its libFuzzer and sanitizer runtimes (only recommended by clang, so named)
  clang libclang-rt-14-dev
  # a headless X server with software OpenGL, and real X input and native handles for the window tests
  xvfb xauth xdotool libxtst-dev libx11-dev libxrandr-dev
  # backtraces of a game that does not end in time, in the end-to-end test
  gdb
  # texture generation and screenshots
  python3 imagemagick
  # the picture of scripts/bench-walk.sh: gnuplot without X, which has the pngcairo terminal; and DejaVu
  # Sans, its font and the one the game's text is drawn in
  gnuplot-nox fonts-dejavu-core
  # the picture of the layers in docs/ (scripts/draw-layers.sh)
  graphviz
  # the desktop entry's check
  desktop-file-utils
  # the Debian package: cpack finds the game's library dependencies through file and dpkg-shlibdeps
  file dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these Debian packages are missing: ${missing[*]}" >&2
  echo "install-deps: run this script as root (or: sudo apt-get install ${missing[*]})" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
