#!/usr/bin/env bash
# Builds Varnick (release configuration) and starts it with the given arguments. On a desktop (a
# display and a reachable audio session) it runs in the tray against the session's own audio server.
# Started without arguments where there is no desktop session (a fresh server, CI), it runs the
# demonstration instead: the self test against a tone player in a private session (scripts/demo.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release >&2
varnick=$root/build/release/bin/varnick

missing=()
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || missing+=("no display")
timeout 3 pw-cli info 0 > /dev/null 2>&1 || missing+=("no audio session")
if [ $# -eq 0 ] && [ ${#missing[@]} -gt 0 ]; then
  reason=$(printf '%s, ' "${missing[@]}")
  echo "No desktop session (${reason%, }): running the demonstration." >&2
  exec "$root/scripts/demo.sh" "$varnick"
fi
exec "$varnick" "$@"
