#!/usr/bin/env bash
# Uses the front panel of the built Corvane program the way a new user does:
# real X pointer events (xdotool) on a virtual display drag and double-click a
# knob, click levers, POWER, A/B and RESET, and resize the window by its
# corner. Each read-out is looked for on the screen, and what the actions did
# is read back from the settings file the program writes when it quits.
# Screenshots of the window at its first and its largest size go to the
# output folder.
#
# usage: editor_interaction.sh <Corvane program> <CorvaneTool> <output folder>
set -euo pipefail

program="$1"
tool="$2"
out="$3"

# A display of its own, large enough for the largest panel: the clicks land at
# screen positions, so no other test's window may cover the program's.
if [ -z "${CORVANE_INTERACTION_DISPLAY:-}" ]; then
    export CORVANE_INTERACTION_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 3000x1800x24 -nolisten tcp" "$0" "$@"
fi

mkdir -p "$out"
source "$(dirname "$0")/../common/standalone_session.sh"

# Design space of the panel: 5504 units across the editor's width.
readonly designWidth=5504

window=""
winX=0; winY=0         # the window's top left on the display
frame=0                # the window's border
chromeTop=0            # title bar and notice bar above the editor
editorX=0; editorY=0   # the editor's top left on the display
editorWidth=0; editorHeight=0

#-------------------------------------------------------------------------------
# Finds the editor inside the window: the panel fills the window's width inside
# its border and sits at its bottom, below JUCE's title bar and the notice bar.
locate_editor()
{
    local expectedWidth="$1" expectedHeight="$2"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    winX=$X; winY=$Y
    frame=$(( (WIDTH - expectedWidth) / 2 ))
    [ "$frame" -ge 0 ] && [ "$frame" -le 8 ] \
        || fail "a window of $WIDTH x $HEIGHT cannot hold a panel $expectedWidth wide"
    chromeTop=$(( HEIGHT - frame - expectedHeight ))
    [ "$chromeTop" -gt 0 ] || fail "a window of $WIDTH x $HEIGHT cannot hold a panel $expectedHeight high"
    editorX=$(( X + frame )); editorY=$(( Y + chromeTop ))
    editorWidth=$expectedWidth; editorHeight=$expectedHeight
}

# Display position of a panel point given in design units.
at()
{
    awk -v x="$1" -v y="$2" -v w="$editorWidth" -v d="$designWidth" -v ex="$editorX" -v ey="$editorY" \
        'BEGIN { s = w / d; printf "%d %d", ex + int(x * s + 0.5), ey + int(y * s + 0.5) }'
}

# A panel rectangle (design units) as an ImageMagick crop of a window shot.
crop_of()
{
    awk -v x="$1" -v y="$2" -v cw="$3" -v ch="$4" -v w="$editorWidth" -v d="$designWidth" \
        -v ox="$((editorX - winX))" -v oy="$((editorY - winY))" \
        'BEGIN { s = w / d; printf "%dx%d+%d+%d", int(cw * s + 0.5), int(ch * s + 0.5), ox + int(x * s + 0.5), oy + int(y * s + 0.5) }'
}

# The screen's message line: its bottom row of text, 24 + 64 design units of the
# screen's own 1832-unit width above the screen's bottom edge.
message_area()
{
    crop_of 520 2100 1800 104
}

power_lamp_area()
{
    crop_of 2760 1234 268 268
}

shoot()
{
    import -window "$window" "$1" 2>/dev/null || fail "could not take a screenshot"
}

shoot_area()
{
    import -window "$window" -crop "$1" +repage "$2" 2>/dev/null || fail "could not take a screenshot"
}

different_pixels()
{
    compare -metric AE -fuzz 8% "$1" "$2" null: 2>&1 | awk '{ print int($1) }' || true
}

# Checks that a read-out appears on the screen after an action and is gone once
# its 1.7 s are over.
expect_readout()
{
    local what="$1"
    sleep 0.3
    shoot_area "$(message_area)" "$work/message-on.png"
    sleep 2.2
    shoot_area "$(message_area)" "$work/message-off.png"
    local changed
    changed="$(different_pixels "$work/message-on.png" "$work/message-off.png")"
    [ "$changed" -ge 40 ] || fail "$what: no read-out on the screen ($changed pixels of its message line changed)"
    echo "  $what: read-out shown ($changed pixels)"
}

pointer_to()
{
    # shellcheck disable=SC2046
    xdotool mousemove --sync $(at "$1" "$2")
}

# Presses on a design point and moves the pointer vertically by the given pixels
# (negative is up) in 10-pixel steps before releasing.
drag_vertically()
{
    local x="$1" y="$2" pixels="$3"
    pointer_to "$x" "$y"
    xdotool mousedown 1
    local step=10
    [ "$pixels" -lt 0 ] && step=-10
    local moved=0
    while [ "$moved" -ne "$pixels" ]; do
        xdotool mousemove_relative --sync -- 0 "$step"
        moved=$((moved + step))
        sleep 0.01
    done
    xdotool mouseup 1
}

click_at()
{
    pointer_to "$1" "$2"
    xdotool click 1
}

start_program()
{
    "$program" >"$work/program.log" 2>&1 &
    pid=$!
    window=""
    for _ in $(seq 1 200); do
        kill -0 "$pid" 2>/dev/null || fail "the program ended while starting"
        window="$(xdotool search --onlyvisible --pid "$pid" --name '^Corvane$' 2>/dev/null | head -n 1 || true)"
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window titled Corvane appeared within 20 s"
    sleep 2
    locate_editor 1100 614
    echo "editor at $editorX,$editorY in a window at $winX,$winY (border $frame, $chromeTop above the panel)"
}

# Quits with the window's close button, which saves the state, and reads the
# saved values into the associative array `saved`.
declare -A saved
quit_program()
{
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --sync $((X + WIDTH - 16)) $((Y + 12)) click 1
    for _ in $(seq 1 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not quit within 20 s of its close button being pressed"
    local status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" -eq 0 ] || fail "the program exited with status $status"
    [ -f "$settings" ] || fail "no settings file at $settings"

    saved=()
    local line
    while IFS= read -r line; do
        saved["${line%%=*}"]="${line#*=}"
    done < <("$tool" settings-values "$settings" || fail "the saved settings cannot be read")
}

expect_value()
{
    local id="$1" want="$2" tolerance="$3"
    local got="${saved[$id]:-missing}"
    awk -v g="$got" -v w="$want" -v t="$tolerance" 'BEGIN { d = g - w; if (d < 0) d = -d; exit !(g != "missing" && d <= t) }' \
        || fail "saved $id is $got, expected $want"
    echo "  saved $id = $got"
}

#-------------------------------------------------------------------------------
echo "first start"
start_program
shoot "$out/standalone-initial.png"

# Decay knob: a long drag down leaves it at the bottom of its range, then
# 260 pixels up must reach the top exactly.
drag_vertically 3504 696 300
sleep 0.3
drag_vertically 3504 696 -260
expect_readout "decay drag"

click_at 4070 2067        # MODE lever to ROOM
expect_readout "mode lever"

click_at 4510 650         # SCALE lever to dB
expect_readout "scale lever"

shoot_area "$(power_lamp_area)" "$work/lamp-on.png"
click_at 2897 1690        # POWER off
sleep 1.2
shoot_area "$(power_lamp_area)" "$work/lamp-off.png"
[ "$(different_pixels "$work/lamp-on.png" "$work/lamp-off.png")" -ge 100 ] || fail "the power lamp did not go out"
echo "  power lamp went out"

pointer_to 100 100
quit_program
expect_value decay 30 0.001
expect_value mode 0 0
expect_value scale 1 0
expect_value power 0 0

#-------------------------------------------------------------------------------
echo "second start, on the saved settings"
start_program

# The screen is dark while the power is off, so the power comes first.
shoot_area "$(power_lamp_area)" "$work/lamp-off.png"
click_at 2897 1690        # POWER on
expect_readout "power button"
shoot_area "$(power_lamp_area)" "$work/lamp-on.png"
[ "$(different_pixels "$work/lamp-on.png" "$work/lamp-off.png")" -ge 100 ] || fail "the power lamp did not light"
echo "  power lamp lit"

# A double-click returns the knob to its default.
pointer_to 3504 696
xdotool click --repeat 2 --delay 80 1
expect_readout "decay double-click"

# The largest size: drag the editor's corner resizer far beyond its limit.
xdotool windowmove --sync "$window" 0 0 || xdotool windowmove "$window" 0 0
sleep 0.5
locate_editor 1100 614
corner_x=$((editorX + editorWidth - 6)); corner_y=$((editorY + editorHeight - 6))
xdotool mousemove --sync "$corner_x" "$corner_y" mousedown 1
for i in $(seq 1 8); do
    xdotool mousemove --sync $((corner_x + i * 225)) $((corner_y + i * 150))
done
xdotool mouseup 1
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
[ $((WIDTH - 2 * frame)) -eq 2752 ] && [ $((HEIGHT - chromeTop - frame)) -eq 1536 ] \
    || fail "dragged far out, the panel is $((WIDTH - 2 * frame)) x $((HEIGHT - chromeTop - frame)), expected 2752 x 1536"
locate_editor 2752 1536
echo "  resized to the largest panel, 2752 x 1536"
pointer_to 100 100
sleep 0.5
shoot "$out/standalone-largest.png"

click_at 4073 2718        # A/B, at the largest size
expect_readout "A/B button"

click_at 2897 2290        # RESET
expect_readout "reset button"

quit_program
expect_value decay 2.7 0.001
expect_value power 1 0
expect_value abActive 1 0
expect_value mode 2 0          # RESET brought back PLATE ...
expect_value scale 1 0         # ... and left the display alone

echo "editor interaction check passed"
