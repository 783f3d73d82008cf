#!/usr/bin/env bash
# Runs a command against an X display: the one in DISPLAY when set, otherwise a private Xvfb
# (screen 1024x768x24, GLX on) that lives exactly as long as the command.
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 +extension GLX +extension RANDR -nolisten tcp -noreset" "$@"
