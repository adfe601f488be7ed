# Installs the Debian packages the build, the tests and the demo need, when any is missing.
# Sourced by ./run and ./test; works as root without sudo, and non-interactively.

VELLICOR_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
    fonts-wqy-microhei
    libmodbus-dev mbpoll socat
    xvfb xauth
    clang-format clang-tidy
    clang libclang-rt-14-dev
    desktop-file-utils appstream groff-base dpkg-dev
    # The Windows program: the MinGW-w64 cross compilers, GoogleTest's sources to build for
    # them, and Wine to run its tests (scripts/windows-tests.sh).
    mingw-w64 googletest wine wine64
    # The 32-bit Windows program's tests: Debian's 32-bit Wine beside the 64-bit one.
    wine32:i386
    # The Windows package: the MSI builder and its readers, the icon tools.
    wixl msitools icoutils
    # The unattended service: its config reader, its MQTT client, and a real broker with
    # certificates made by the tests.
    libtomlplusplus-dev libmosquitto-dev mosquitto mosquitto-clients openssl
    # The Linux package's checker, screen-level tests, and a compiler cache for rebuilds.
    lintian xdotool at-spi2-core python3-pyatspi ccache
)

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "${VELLICOR_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "error: packages missing (${missing[*]}) and neither root nor sudo is available" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    # wine32 is an i386 package: the architecture is added once.
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo[@]}" dpkg --add-architecture i386
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
