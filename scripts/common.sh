# Shared by ./run and ./test: installs what the build needs and configures and builds a directory.
# Sourced, not run.

# What building the player and the renderer needs, and what only the tests and benchmarks use: GoogleTest,
# Google Benchmark, clang for the fuzzers, an X server with a window manager and its tools for the
# end-to-end tests, a sound server with its recorder for the tests through real sound, and a private
# session bus and playerctl for the media controls' test; numpy for the collection's measuring script
# (bench/measure_collection.py); ccache, which keeps ./test's compilations between runs. The player's
# media controls speak D-Bus through sd-bus (libsystemd). The renderer encodes FLAC, Ogg Vorbis, Opus
# and MP3 through libsndfile and converts Opus's sound to 48 kHz with libsamplerate; the tests check its
# FLAC files with libFLAC's decoder. Xlib (libx11-dev, which libsdl2-dev also brings) reads the
# desktop's scale, and drops files on the window in the tests. libasound is linked only to keep ALSA's
# own error lines off standard error.
HALVAREN_PACKAGES=(cmake make g++ pkg-config libsdl2-dev libopenmpt-dev libebur128-dev libsndfile1-dev
                   libsamplerate0-dev libsystemd-dev libx11-dev libasound2-dev)
HALVAREN_TEST_PACKAGES=(libflac-dev googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xfonts-base openbox
                        xdotool x11-utils imagemagick pulseaudio pulseaudio-utils dbus playerctl python3-numpy ccache)

# halvaren_install_packages [PACKAGE...]   (none given: those of the build)
halvaren_install_packages() {
    local missing=() wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${HALVAREN_PACKAGES[@]}")
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# halvaren_build DIR "TARGETS" [cmake options...]   (TARGETS empty: everything)
halvaren_build() {
    local dir=$1 targets=$2
    shift 2
    cmake -S . -B "$dir" "$@" >/dev/null
    if [ -n "$targets" ]; then
        cmake --build "$dir" -j "$(nproc)" --target $targets
    else
        cmake --build "$dir" -j "$(nproc)"
    fi
}
