#!/usr/bin/env bash
# display-session.sh COMMAND...: runs the command on a virtual display of its own (Xvfb) with a tray
# host (trayer) on it, inside a private session bus, and takes all of it down afterwards.
set -euo pipefail

if [ -z "${VARNICK_DISPLAY_BUS:-}" ]; then
  export VARNICK_DISPLAY_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

dir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the descriptor
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"
unset WAYLAND_DISPLAY

trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$dir/trayer.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xwininfo -root -tree 2>/dev/null | grep -qi 'panel' && break
  sleep 0.05
done

export QT_QPA_PLATFORM=xcb
# libxkbcommon-x11 copies the server's keymap names with strndup from buffers that hold no terminating
# zero, which the sanitizer's strict string checks take for an overflow in Qt's own start-up
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
"$@"
