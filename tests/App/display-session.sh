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

# Whether a client can open the display.
display_answers() {
  xwininfo -root >/dev/null 2>&1
}

# Starts Xvfb on a free display number, which it writes to the descriptor, and exports DISPLAY. Two
# servers that start at once can take the same number, and the one that then finds the number locked
# removes the other's socket as it exits, leaving a display no client reaches: starts are taken one at
# a time under a lock, and a display that no client can open is started again.
start_display() {
  local attempt pid
  exec 4>"${TMPDIR:-/tmp}/varnick-display-session.lock"
  flock 4
  for attempt in 1 2 3; do
    : >"$dir/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" 4>&- &
    pid=$!
    for _ in $(seq 200); do [ -s "$dir/display" ] && break; sleep 0.05; done
    if [ -s "$dir/display" ]; then
      export DISPLAY=":$(head -n1 "$dir/display")"
      for _ in $(seq 100); do display_answers && break; sleep 0.05; done
      if display_answers; then
        pids+=("$pid")
        exec 4>&-
        return 0
      fi
    fi
    echo "Xvfb attempt $attempt gave no display that answers" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  exec 4>&-
  cat "$dir/xvfb.log" >&2
  return 1
}

start_display || { echo "Xvfb did not start" >&2; exit 1; }
unset WAYLAND_DISPLAY

trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$dir/trayer.log" 2>&1 &
pids+=($!)
for _ in $(seq 400); do
  xwininfo -root -tree 2>/dev/null | grep -qi 'panel' && break
  sleep 0.05
done
xwininfo -root -tree 2>/dev/null | grep -qi 'panel' || {
  echo "the tray host did not start" >&2
  cat "$dir/trayer.log" >&2
  exit 1
}

export QT_QPA_PLATFORM=xcb
# libxkbcommon-x11 copies the server's keymap names with strndup from buffers that hold no terminating
# zero, which the sanitizer's strict string checks take for an overflow in Qt's own start-up
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
"$@"
