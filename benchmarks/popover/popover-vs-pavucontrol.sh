#!/usr/bin/env bash
# Varnick's popover against pavucontrol-qt, side by side: a private headless audio session with twelve
# players (each an application of its own), one virtual display with a tray host, Varnick in the tray
# with its popover open (its meters move at 20 Hz while it shows) and pavucontrol-qt on its playback
# page showing the same twelve streams with their own meters. Both processes' CPU time is sampled over
# the same window.
#
#   benchmarks/popover/popover-vs-pavucontrol.sh [SECONDS]   (default 30; builds the release configuration)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ "${1:-}" != "--inside" ]; then
  seconds=${1:-30}
  "$root/scripts/deps.sh"
  if ! dpkg-query -W -f='${Status}' pavucontrol-qt 2>/dev/null | grep -q 'install ok installed'; then
    sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      pavucontrol-qt >/dev/null
  fi
  "$root/scripts/build.sh" release >/dev/null
  work=$(mktemp -d)
  trap '"$root/tests/integration/audio-session.sh" stop "$work/audio" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  eval "$("$root/tests/integration/audio-session.sh" start "$work/audio")"
  "$root/tests/App/display-session.sh" "$0" --inside "$seconds" "$work"
  exit
fi

seconds=$2
work=$3
players=12
varnick="$root/build/release/bin/varnick"
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT

# Twelve applications: pw-cat under twelve names, each playing a tone of its own.
mkdir -p "$work/players"
for i in $(seq -w 1 $players); do
  cp /usr/bin/pw-cat "$work/players/player$i"
  sox -q -n -r 48000 -c 2 -b 16 "$work/players/tone$i.wav" synth 600 sine $((300 + 10#$i * 40)) vol 0.3
  "$work/players/player$i" --playback "$work/players/tone$i.wav" >/dev/null 2>&1 &
  pids+=($!)
done

"$varnick" >"$work/varnick.log" 2>&1 &
mine=$!
pids+=($mine)
sleep 4
"$varnick" >/dev/null 2>&1 # a second start opens the running one's popover
pavucontrol-qt --tab 1 >/dev/null 2>&1 &
pavu=$!
pids+=($pavu)
sleep 8
# what shows of ours: the tray icon and the popover
for w in $(xdotool search --onlyvisible --pid "$mine" 2>/dev/null); do
  echo "shown: $(xdotool getwindowname "$w") $(xwininfo -id "$w" | awk '/Width|Height/ { printf "%s ", $2 }')"
done

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
a0=$(cpu_ticks "$mine"); b0=$(cpu_ticks "$pavu"); t0=$(date +%s.%N)
sleep "$seconds"
a1=$(cpu_ticks "$mine"); b1=$(cpu_ticks "$pavu"); t1=$(date +%s.%N)

awk -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" -v n=$players 'BEGIN {
  wall = t1 - t0
  printf "%d players, %.1f s side by side\n", n, wall
  printf "varnick, popover open          %.2f %% of a core\n", 100 * a / hz / wall
  printf "pavucontrol-qt, playback page  %.2f %% of a core\n", 100 * b / hz / wall
}'
