#!/usr/bin/env bash
# Load time and peak memory of the real Linux program for one large script:
#   load_figures.sh [MEGABYTES] [BINARY]...
# Each binary (default build/linux/app/tavrel; give an older build beside it to
# compare) is started on a private Xvfb, loads the same script through its open
# dialog, and is timed from Enter in the dialog until its CPU time stops growing
# (the load has ended). Prints one line per binary: load ms and VmHWM.
set -euo pipefail
export LC_ALL=C.UTF-8
cd "$(dirname "$0")/.."
mb=${1:-50}
shift || true
binaries=("$@")
[ ${#binaries[@]} -gt 0 ] || binaries=(build/linux/app/tavrel)
. scripts/xvfb.sh
start_xvfb
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; kill $XVFB_PID 2>/dev/null || true; rm -rf "$work"' EXIT

# A script of left clicks and delays, mb megabytes ("$(...)" drops the last LF; yes adds it back).
line=$(printf '\xd7\xf3\xbc\xfc\xb5\xe3\xbb\xf7\xa3\xa8640\xa3\xac360\xa3\xa9\r\n\xd1\xd3\xca\xb1\xa3\xa81000\xa3\xa9\r')
yes "$line" | head -c $((mb << 20)) >"$work/script.txt" || true

# xdotool's name search does not match non-ASCII titles: compare them here.
visible_named() {
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && { echo "$w"; return 0; }
  done
  return 1
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

for binary in "${binaries[@]}"; do
  "$binary" >/dev/null 2>&1 & app=$!; pids+=("$app")
  win=""
  for _ in $(seq 100); do win=$(xdotool search --onlyvisible --name '^Tavrel' 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
  eval "$(xdotool getwindowgeometry --shell "$win")"
  sleep 0.5
  # The load button's centre, then the chooser's file name field.
  xdotool mousemove $((X + 24 + 32)) $((Y + 184 + 16)) click 1
  dialog=""
  for _ in $(seq 50); do dialog=$(visible_named 打开) && [ -n "$dialog" ] && break; sleep 0.1; done
  sleep 0.3
  [ -n "$dialog" ] || { echo "$binary: no open dialog" >&2; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove $((X + WIDTH - 190)) $((Y + HEIGHT - 58)) click 1
  printf '%s' "$work/script.txt" | timeout 10 xclip -selection clipboard -loops 1 -quiet >/dev/null 2>&1 &
  sleep 0.3
  xdotool key ctrl+a ctrl+v
  sleep 0.3
  before=$(cpu_ticks "$app")
  start=$(date +%s%N)
  xdotool key Return
  # Done when no CPU tick has been spent for 0.5 s; the last busy moment is the end.
  last=$start; quiet=0; prev=$before
  while [ $quiet -lt 10 ]; do
    sleep 0.05
    now=$(cpu_ticks "$app")
    if [ "$now" != "$prev" ]; then last=$(date +%s%N); quiet=0; prev=$now; else quiet=$((quiet + 1)); fi
  done
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$app/status")
  echo "$binary: $mb MB script loaded in about $(( (last - start) / 1000000 )) ms, peak resident (VmHWM) $((hwm / 1024)) MB"
  kill "$app"; wait "$app" 2>/dev/null || true
done
