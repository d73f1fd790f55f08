#!/usr/bin/env bash
# The demonstration for a machine without a desktop session (a fresh server, CI): a private headless
# audio session with a tone player, Varnick on a virtual display (Xvfb, with a tray host) inside a
# private session bus (tests/App/display-session.sh), and its self test against that player. Prints
# the self test's report and the player's level on the speakers' monitor before and after each step.
# Runs with the default settings (moving icon on), under which the player's tap stays at 100 % and the
# final tap-removal check is the report's one failure. Exit status 0 when every step passed.
#   demo.sh [VARNICK]   the executable to run (default: the release build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
varnick=${1:-$root/build/release/bin/varnick}
report=/tmp/varnick-selftest.txt
rate=48000
bytes_per_second=$((rate * 2 * 4)) # stereo 32-bit float

dir=$(mktemp -d "${TMPDIR:-/tmp}/varnick-demo.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  "$root/tests/integration/audio-session.sh" stop "$dir/audio"
  rm -rf "$dir"
}
trap cleanup EXIT

say() { printf '%s\n' "$*" >&2; }

# --- the private audio session: its own runtime, config and home folders, so Varnick's settings are
# the demonstration's own and the user's are never touched
mkdir -p "$dir/audio"
eval "$("$root/tests/integration/audio-session.sh" start "$dir/audio")"
say "audio session: private, headless (speakers \"Test Speakers\")"

# the settings of the run are the defaults, as a user first starts Varnick: the moving icon is on
# --- the player: a 440 Hz tone of peak 0.5 for ten minutes
sox -n -r "$rate" -c 2 -b 16 "$dir/tone.wav" synth 600 sine 440 vol 0.5
pw-play "$dir/tone.wav" &
player=$!
pids+=("$player")

# its bundle identifier, as Varnick's own process listing names it
target=
for _ in $(seq 50); do
  target=$("$varnick" --list 2>/dev/null | awk -v pid="$player" '$1 == "pid" && $2 == pid { print $3; exit }')
  [ -n "$target" ] && [ "$target" != "-" ] && break
  target=
  sleep 0.1
done
[ -n "$target" ] || { say "demo: the player did not show up in the audio session"; exit 1; }
say "player: pw-play, pid $player, bundle identifier $target"

# --- the speakers' monitor, recorded for the whole run
parecord --raw --latency-msec=20 --device=test-speakers.monitor --format=float32le --rate="$rate" --channels=2 \
  "$dir/monitor.f32" &
pids+=("$!")
sleep 1
# the wall time at which the recording began, from how much it holds now
size=$(stat -c %s "$dir/monitor.f32")
began=$(awk -v now="$EPOCHREALTIME" -v size="$size" -v bps="$bytes_per_second" 'BEGIN { printf "%.3f", now - size / bps }')

# --- Varnick and its self test; every log line is stamped with the time it came
rm -f "$report" 2>/dev/null || true
say "running: varnick --selftest $target (about half a minute)"
status=0
# on a virtual display of its own with a tray host, inside a private session bus
timeout 120 "$root/tests/App/display-session.sh" "$varnick" --selftest "$target" 2>&1 \
  | while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done > "$dir/varnick.log" || status=$?
if [ "$status" -ne 0 ]; then
  say "demo: varnick ended with status $status; its output:"
  cut -d' ' -f2- "$dir/varnick.log" >&2
fi

# a report left by an earlier run is not this run's
if [ ! "$report" -nt "$dir/tone.wav" ]; then
  say "demo: no report was written ($report)"
  exit 1
fi
printf '\nSelf test report (%s):\n' "$report"
sed 's/^/  /' "$report"

# --- the player's level (RMS amplitude on the speakers' monitor) just before each step's change and
# at the end of the step's measuring window: 0.4 s ending 50 ms before the log line, so that a few
# tens of milliseconds between the log's and the recording's clocks do not reach into the next change
level_until() {
  local from
  from=$(awk -v t="$1" -v b="$began" 'BEGIN { printf "%.3f", t - b - 0.45 }')
  awk -v from="$from" 'BEGIN { exit !(from >= 0) }' || { echo "-"; return; }
  sox -t raw -r "$rate" -e floating-point -b 32 -c 2 "$dir/monitor.f32" -n trim "$from" 0.4 stat 2>&1 \
    | awk '/^RMS +amplitude/ { printf "%.3f", $3 }'
}
printf '\nPlayer level on the speakers (RMS amplitude; the untouched tone is about 0.354):\n'
printf '  %8s %8s  %s\n' before after step
previous=
while IFS=' ' read -r when rest; do
  line=${rest#Varnick selftest: }
  if [ "$line" = "target playing" ]; then
    previous=$when
    continue
  fi
  case "$line" in
  "PASS tap removed"* | "FAIL tap still"*) break ;;
  PASS* | FAIL*) ;;
  *) continue ;;
  esac
  [ -n "$previous" ] || continue
  name=${line#PASS }
  name=${name#FAIL }
  name=${name%%:*}
  printf '  %8s %8s  %s\n' "$(level_until "$previous")" "$(level_until "$when")" "$name"
  previous=$when
done < <(grep ' Varnick selftest: ' "$dir/varnick.log")

# With the moving icon on, its meters keep the player's tap at 100 %, so the final check finds the tap
# still there: every measured step passed when that is the one failure.
steps=$(sed -n '3,11p' "$report")
if [ "$(grep -c '^PASS ' <<<"$steps")" -ne 9 ] || [ "$(tail -n 2 "$report")" != $'FAIL tap still present at 100% after 8s\n1 FAILED' ]; then
  say "demo: a step failed"
  exit 1
fi
printf '\nEvery step passed; the tap stays at 100 %% because the moving icon (on by default) meters the player.\n'

