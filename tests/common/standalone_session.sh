# Sourced by the scripts that drive the built Corvane program: a scratch folder
# that is removed on exit (with the program, if it still runs), a failure
# report that shows the program's output, and a fresh home with headless audio.
work="$(mktemp -d)"
pid=""

cleanup()
{
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail()
{
    echo "FAIL: $*" >&2
    if [ -f "$work/program.log" ]; then
        echo "--- program output ---" >&2
        cat "$work/program.log" >&2
    fi
    exit 1
}

# No sound card here, and JACK must not be started on demand.
export HOME="$work/home"
export JACK_NO_START_SERVER=1
unset XDG_CONFIG_HOME
mkdir -p "$HOME"

# JUCE's standalone client keeps its properties in ~/.config/<name>.settings on
# Linux (a folder named after the program is the Windows and macOS layout).
settings="$HOME/.config/Corvane.settings"
