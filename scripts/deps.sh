# Debian packages the build and the tests need; sourced by scripts/test and scripts/run.
# The desktop tests run the program under Xvfb with openbox, drive it with xdotool, read
# windows with x11-utils and check pictures with imagemagick.
PELORIN_BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-websockets-dev qt6-5compat-dev
    qt6-httpserver-dev libsecret-1-dev
    qt6-l10n-tools qt6-tools-dev qt6-translations-l10n libgl-dev liblua5.4-dev libbenchmark-dev zlib1g-dev
)
# Only for scripts/fuzz (the optional libFuzzer build), never for the ordinary build.
PELORIN_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
PELORIN_TEST_PACKAGES=(
    socat ser2net lrzsz iproute2 python3 python3-serial python3-serial-asyncio python3-pymodbus python3-crccheck unzip zip jq curl xvfb xauth openbox xdotool x11-utils imagemagick tzdata fonts-noto-cjk fonts-dejavu-core
    gnome-keyring libsecret-tools dbus-daemon dbus-bin openssl
)

# Installs the named packages that are missing; runs apt-get update only when one is.
pelorin_ensure_packages()
{
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing Debian packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
