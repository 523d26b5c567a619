#!/usr/bin/env bash
# Runs the built Corvane program on a virtual display with no audio device and
# a fresh home folder, the way a user meets it: it saves its state to a file
# through "Options" > "Save current state...", is closed with its window's
# close button, and leaves its settings file behind. A second start on those
# settings covers the program restoring its own saved state.
#
# usage: standalone_check.sh <Corvane program> <CorvaneTool>
set -euo pipefail

program="$1"
tool="$2"

# A display of its own: the check clicks at screen positions, so no other
# test's window may cover the program's.
if [ -z "${CORVANE_CHECK_DISPLAY:-}" ]; then
    export CORVANE_CHECK_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" "$@"
fi

source "$(dirname "$0")/../common/standalone_session.sh"
state_file="$HOME/saved-state.corvane"

# Prints the id of the program's visible window with this exact title, waiting
# for it up to the given number of tenths of a second (10 s by default).
find_window()
{
    local title="$1" tenths="${2:-100}" window=""
    for _ in $(seq 1 "$tenths"); do
        kill -0 "$pid" 2>/dev/null || return 1
        window="$(xdotool search --all --onlyvisible --pid "$pid" --name "^${title}\$" 2>/dev/null | head -n 1 || true)"
        if [ -n "$window" ]; then
            echo "$window"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Clicks at a position relative to a window's top left corner.
click_in()
{
    local window="$1" dx="$2" dy="$3"
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --sync $((X + dx)) $((Y + dy)) click 1
}

window_size()
{
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$WIDTH $HEIGHT"
}

# "Options" > "Save current state...", then a file name typed into JUCE's own
# file dialog (no desktop file chooser is installed). Positions follow JUCE's
# default look: the Options button at the title bar's left end, menu items
# 22 pixels high with 10-pixel separators inside a 2-pixel border.
# A menu ignores clicks for a moment after it opens, and on a busy machine that
# moment can outlast the pause below: then the menu is closed and tried again.
save_state_to_file()
{
    local main="$1" menu dialog="" attempt
    for attempt in 1 2 3; do
        click_in "$main" 30 12
        menu="$(find_window menu 50)" || continue
        sleep 0.5
        click_in "$menu" 60 45
        dialog="$(find_window 'Save current state' 50)" && break
        xdotool key Escape
        sleep 0.5
    done
    [ -n "$dialog" ] || fail "\"Save current state...\" opened no file dialog in $attempt tries"

    read -r width height < <(window_size "$dialog")
    click_in "$dialog" $((width / 2)) $((height - 63))
    xdotool key ctrl+a
    xdotool type --delay 10 "$(basename "$state_file")"
    xdotool key Return

    for _ in $(seq 1 100); do
        [ -s "$state_file" ] && return 0
        sleep 0.1
    done
    fail "\"Save current state...\" wrote no file at $state_file"
}

run_once()
{
    local label="$1" save="$2" main

    "$program" >"$work/program.log" 2>&1 &
    pid=$!

    main="$(find_window Corvane)" || fail "$label: the program showed no window titled Corvane"

    # Let it settle: the device set-up, the editor and its timers run meanwhile.
    sleep 2
    kill -0 "$pid" 2>/dev/null || fail "$label: the program ended after showing its window"

    if [ "$save" = save ]; then
        save_state_to_file "$main"
        sleep 0.5
    fi

    # The close button sits at the right end of JUCE's own title bar; pressing
    # it saves the plug-in state and quits, which then saves the device set-up.
    read -r width _ < <(window_size "$main")
    click_in "$main" $((width - 16)) 12

    for _ in $(seq 1 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$label: the program did not quit within 20 s of its close button being pressed"
    fi

    local status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" -eq 0 ] || fail "$label: the program exited with status $status"

    [ -f "$settings" ] || fail "$label: no settings file at $settings; files written: $(cd "$HOME" && find . -type f | tr '\n' ' ')"

    if [ "$save" = save ]; then
        "$tool" host standalone-settings "$settings" "$state_file" || fail "$label: the settings or the saved state fail their checks"
    else
        "$tool" host standalone-settings "$settings" || fail "$label: the settings file fails its checks"
    fi
}

run_once "first start" save
run_once "start on saved settings" no-save

echo "standalone check passed"
