# Debian 12 packages the build, the tests and the program need. Sourced by ./run and ./test.
ORRILA_PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config clang-format clang libclang-rt-14-dev llvm
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
    qt6-tools-dev qt6-l10n-tools
    qcoro-qt6-dev libicu-dev libcurl4-openssl-dev libssl-dev libjpeg62-turbo-dev libavahi-client-dev libavahi-compat-libdnssd-dev libgtest-dev libgmock-dev libbenchmark-dev libgl-dev
    libxkbcommon-dev libxcb1-dev libxcb-xtest0-dev libsecret-1-dev
    qt6-base-private-dev qt6-declarative-private-dev libwayland-dev wayland-protocols qt6-wayland
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript
    qml6-module-qttest qml6-module-qtquick-dialogs qml6-module-qt-labs-platform qml6-module-qtqml
    qt6-qpa-plugins libqt6svg6 adwaita-icon-theme
    avahi-daemon avahi-utils libnss-mdns dbus iproute2 nftables gnome-keyring libsecret-tools
    xvfb xauth xdotool xclip pcmanfm imagemagick curl openssl fonts-dejavu-core
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0 orca speech-dispatcher python3-speechd
    sway mutter kwin-wayland wtype wl-clipboard nautilus
    gdb lintian appstream desktop-file-utils dpkg-dev fakeroot file librsvg2-bin python3
)

ensure_packages() {
    local missing=()
    local p
    for p in "${ORRILA_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
