#!/usr/bin/env bash
# Installs the .deb with apt-get, which must bring every dependency from the
# archive, then starts the command of the installed desktop entry's Exec line on
# a private Xvfb and checks that its window appears and shows something.
#   check_install.sh [build/linux/packages/tavrel_<version>_amd64.deb]
# It changes the system, so it runs only where TAVREL_FRESH_ROOT=1 (the
# throwaway root of scripts/fresh-root.sh). TAVREL_INSTALL_PREFIX=DIR instead
# unpacks the .deb into DIR with dpkg-deb and runs it from there, installing
# nothing: a way to try this script's steps on a machine that must stay as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "check_install: $*" >&2; exit 1; }
deb=${1:-$(ls build/linux/packages/tavrel_*_amd64.deb 2>/dev/null | tail -n 1)}
[ -f "$deb" ] || fail "no .deb; make it with cpack in build/linux first"
prefix=${TAVREL_INSTALL_PREFIX:-}
shot=$PWD/build/install-check-screenshot.png

if [ -n "$prefix" ]; then
  echo "== unpacking $deb into $prefix (nothing is installed)"
  dpkg-deb -x "$deb" "$prefix"
  export PATH=$prefix/usr/bin:$PATH
elif [ "${TAVREL_FRESH_ROOT:-0}" = 1 ]; then
  echo "== apt-get install $deb"
  export DEBIAN_FRONTEND=noninteractive
  # A fresh root may not have read the archive's package lists yet.
  compgen -G '/var/lib/apt/lists/*Packages*' >/dev/null || apt-get update -qq
  # apt-get takes a local .deb only by a path with a slash in it.
  apt-get install -y -q "$(realpath "$deb")" || fail "apt-get could not install the .deb"
  dpkg-query -W -f='${Status}\n' tavrel | grep -x 'install ok installed' >/dev/null || fail "tavrel is not installed"
  missing=$(ldd /usr/bin/tavrel | grep 'not found' || true)
  [ -z "$missing" ] || fail "libraries missing after installing: $missing"
else
  fail "this installs the .deb: run it in a throwaway root (TAVREL_FRESH_ROOT=1, scripts/fresh-root.sh), or with TAVREL_INSTALL_PREFIX=DIR to unpack instead"
fi

desktop=$prefix/usr/share/applications/org.example.tavrel.desktop
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | head -n 1)
# Field codes (%f, %U, ...) stand for files and URLs; none are passed here.
read -ra cmd <<<"${exec_line//%[a-zA-Z]/}"
[ ${#cmd[@]} -gt 0 ] || fail "the desktop entry has no Exec line"
command -v "${cmd[0]}" >/dev/null || fail "the desktop entry's command '${cmd[0]}' is not on PATH"
echo "== starting '${cmd[*]}' ($(command -v "${cmd[0]}")) from the desktop entry"

. scripts/xvfb.sh
app=""
XVFB_PID=""
stop() {
  # (wait returns the killed process's status; set -e must not take it as ours.)
  local pid
  for pid in $app $XVFB_PID; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop EXIT
start_xvfb
log=$(mktemp)
"${cmd[@]}" >"$log" 2>&1 &
app=$!

window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^Tavrel' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || { cat "$log"; fail "the program exited before showing its window"; }
  sleep 0.2
done
[ -n "$window" ] || { cat "$log"; fail "no window named Tavrel after 20 s"; }
sleep 1 # let the window draw its widgets
wm_class=$(xprop -id "$window" WM_CLASS 2>/dev/null || true)
echo "window $window: $(xdotool getwindowname "$window"), $wm_class"
[[ $wm_class == *'"Tavrel"'* ]] ||
  echo "note: the window's WM_CLASS does not name Tavrel, so desktops cannot match it to StartupWMClass=Tavrel"

mkdir -p "$(dirname "$shot")"
import -window root "$shot"
colours=$(convert "$shot" -format %k info:)
echo "screenshot $shot: $colours distinct colours"
[ "$colours" -gt 16 ] || fail "the screenshot is nearly blank ($colours colours)"
rm -f "$log"
echo "install check: ok"
