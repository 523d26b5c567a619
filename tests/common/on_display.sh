#!/bin/sh
# Runs a command on the X display around ctest, or on a virtual one of its own.
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 3000x1800x24" "$@"
