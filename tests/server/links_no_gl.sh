#!/bin/sh
# Fails when the binary ($1) needs, directly or through another library, a GL or window-system library.
set -eu
needed=$(ldd "$1") || { echo "ldd failed on $1"; exit 1; }
if echo "$needed" | grep -E 'lib(GL|GLX|glfw|X11|epoxy)[.-]'; then
    echo "$1 links a GL or window-system library (above)"
    exit 1
fi
echo "$1: no GL, GLX, GLFW, X11 or epoxy"
