# Shared by scripts/run and scripts/test: set up when needed, then configure and build.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${CORVANE_BUILD_DIR:-$root/build}"
jobs="${CORVANE_JOBS:-$(nproc)}"

bash "$root/scripts/setup"

# ccache makes rebuilds nearly free; JUCE stamps __DATE__/__TIME__, which it must ignore.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Configures the Release build, then builds the given targets, or every target when
# none is given. Both scripts share one build folder and one configuration, so
# naming targets, not switching options, keeps a run from undoing a test build.
configure_and_build()
{
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"

    if [ "$#" -gt 0 ]; then
        cmake --build "$build_dir" --parallel "$jobs" --target "$@"
    else
        cmake --build "$build_dir" --parallel "$jobs"
    fi
}

# Runs a command on the current display, or on a virtual one when there is none.
with_display()
{
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 3000x1800x24" "$@"
    fi
}
