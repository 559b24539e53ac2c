#!/usr/bin/env bash
# Installs from Debian's archive whatever the build, the tests, the run command
# and the packaging need and is not yet on this machine (Debian 12; a minimal
# root is enough). Packages already present are left alone.
set -euo pipefail

packages=(
  # build: both compilers, CMake, GoogleTest and Google Benchmark from source packages
  cmake make g++ pkg-config googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  # the Linux program: FLTK's headers and library (found without fluid or OpenGL),
  # X11 with XTest and XInput2, and the font its window and package use
  libfltk1.3-dev libx11-dev libxtst-dev libxi-dev fonts-wqy-microhei
  # its input through the desktop portal in a Wayland session: sd-bus and PipeWire
  libsystemd-dev libpipewire-0.3-dev libspa-0.2-dev
  # tests: a private X server and the tools that drive the program from outside;
  # Xorg's dummy driver for the Windows program on monitors at negative coordinates
  xvfb x11-utils x11-xserver-utils xdotool xclip imagemagick procps libxfixes-dev
  xserver-xorg-core xserver-xorg-video-dummy
  # a GBK locale made by a test, for the program's console messages
  locales
  # headless Wayland desktops for the portal tests (tests/wayland): KDE's KWin and
  # GNOME Shell, each with Xwayland, PipeWire, the desktop portal and its backend;
  # a GTK 4 target window, AT-SPI to answer GNOME's consent dialog, python3-gi
  kwin-wayland xdg-desktop-portal-kde qtwayland5
  gnome-shell mutter xdg-desktop-portal-gnome gsettings-desktop-schemas at-spi2-core gir1.2-atspi-2.0
  xwayland xdg-desktop-portal pipewire pipewire-bin wireplumber dbus dbus-x11 libgl1-mesa-dri
  python3 python3-gi gir1.2-gtk-4.0
  # the Windows program under Wine
  wine wine64
  # sanitizer builds and fuzzing
  clang-14 libclang-rt-14-dev
  # release packages and their checks
  dpkg-dev file unzip lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "setup: some packages are missing and this user cannot install them; as root, run: apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
