#!/usr/bin/env bash
# Runs a Windows test program under Wine on three monitors: a private Xorg whose
# dummy driver has the primary (1280x1024), one left of it and one above it
# (1024x768 each), which Windows programs see at -1024,0 and 0,-768. Xvfb cannot
# show Wine a second monitor. Wine keeps the monitors it first saw in its server,
# so the program gets a Wine prefix and a wineserver of its own. Everything
# started here is ended here, by pid.
#   run_on_monitors.sh FOLDER PROGRAM.exe [ARGUMENTS...]
# FOLDER is emptied and holds the server's files and the prefix. The prefix is
# copied from $WINEPREFIX when that is one (the tests' own), else made afresh.
# Exit code: the program's; 77 (skipped) when not run as root, as Xorg needs.
set -euo pipefail
folder=$1
shift
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: Xorg with the dummy driver runs only as root here"
  exit 77
fi
for tool in Xorg xrandr wine wineserver; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done

xorg_pid='' server_pid=''
source_prefix=${WINEPREFIX:-}
export WINEPREFIX="$folder/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  set +e  # every step, whatever the one before did
  # wineserver -k ends every Wine process of this prefix (and no other), then the servers by pid.
  wineserver -k >/dev/null 2>&1
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -n "$xorg_pid" ] && kill "$xorg_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
rm -rf "$folder"
mkdir -p "$folder"
started=$(date +%s%N)
elapsed() { echo "$(( ($(date +%s%N) - started) / 1000000 )) ms"; }

cat >"$folder/xorg.conf" <<'EOF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
EOF
fifo="$folder/displayfd"
mkfifo "$fifo"
Xorg -displayfd 3 -noreset -nolisten tcp -config "$folder/xorg.conf" -logfile "$folder/xorg.log" \
  3>"$fifo" </dev/null >"$folder/xorg.out" 2>&1 &
xorg_pid=$!
read -r -t 30 n <"$fifo" || { echo "Xorg did not start (see $folder/xorg.log)" >&2; exit 1; }
export DISPLAY=":$n"
# Outputs in X's coordinates: the left monitor at 0,768, the primary at
# 1024,768, the upper one at 1024,0; Windows puts the primary's corner at 0,0.
xrandr --addmode DUMMY1 1024x768
xrandr --addmode DUMMY2 1024x768
xrandr --output DUMMY1 --mode 1024x768 --output DUMMY2 --mode 1024x768 --output DUMMY0 --mode 1280x1024 --primary
xrandr --fb 2304x1792 --output DUMMY0 --pos 1024x768 --output DUMMY1 --pos 0x768 --output DUMMY2 --pos 1024x0
# A full probe, so that the layout is what the server reports as current, which
# is all Wine asks for (without it Wine saw a single monitor).
xrandr --query >/dev/null
echo "Xorg on $DISPLAY with three monitors after $(elapsed)"

# Most of a prefix is the placeholder DLLs Wine only reads: linked, not copied.
if [ -n "$source_prefix" ] && [ -f "$source_prefix/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (cd "$source_prefix" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a {} "$WINEPREFIX/" \;)
  mkdir -p "$WINEPREFIX/drive_c"
  (cd "$source_prefix/drive_c" && find . -mindepth 1 -maxdepth 1 ! -name windows -exec cp -a {} "$WINEPREFIX/drive_c/" \;)
  mkdir -p "$WINEPREFIX/drive_c/windows"
  for entry in "$source_prefix"/drive_c/windows/* "$source_prefix"/drive_c/windows/.[!.]*; do
    [ -e "$entry" ] || continue
    case "${entry##*/}" in
      system32 | syswow64 | winsxs) cp -al "$entry" "$WINEPREFIX/drive_c/windows/" ;;
      *) cp -a "$entry" "$WINEPREFIX/drive_c/windows/" ;;
    esac
  done
  echo "prefix copied from $source_prefix after $(elapsed)"
else
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
  echo "prefix made after $(elapsed)"
fi
wineserver -f -p </dev/null >/dev/null 2>&1 &
server_pid=$!
wine cmd /c exit </dev/null >/dev/null 2>&1
echo "wineserver up after $(elapsed)"

status=0
wine "$@" || status=$?
echo "program ended with $status after $(elapsed)"
exit "$status"
