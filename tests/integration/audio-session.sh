#!/usr/bin/env bash
# A private, headless audio session for the integration tests: pipewire, wireplumber and
# pipewire-pulse in a state folder of their own, with a null speaker "test-speakers" (the default
# output) and a null microphone "test-mic" (the default input). Needs no sound card, no D-Bus and no
# systemd. Every daemon dies by itself after VARNICK_AUDIO_SESSION_SECONDS (default 1800), so a
# crashed test run never leaves it behind for long.
#
#   audio-session.sh start DIR   prints the environment lines that reach the session (eval them)
#   audio-session.sh stop DIR    stops the daemons; safe to call twice
set -u
command=${1:?start|stop}
dir=${2:?state folder}
lifetime=${VARNICK_AUDIO_SESSION_SECONDS:-1800}

environment() {
  echo "export XDG_RUNTIME_DIR=$dir/run PIPEWIRE_RUNTIME_DIR=$dir/run PULSE_RUNTIME_PATH=$dir/run/pulse"
  echo "export XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state HOME=$dir/home"
  echo "unset PULSE_SERVER PIPEWIRE_REMOTE DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS"
}

write_config() {
  mkdir -p "$dir/run" "$dir/state" "$dir/home" "$dir/config/pipewire/pipewire.conf.d" \
           "$dir/config/wireplumber/main.lua.d" "$dir/config/wireplumber/bluetooth.lua.d"
  chmod 700 "$dir/run"
  cat > "$dir/config/pipewire/pipewire.conf.d/10-test-devices.conf" <<'CONF'
context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink  node.name = "test-speakers"
             node.description = "Test Speakers"  media.class = "Audio/Sink"
             audio.position = "FL,FR"  monitor.channel-volumes = true } }
  { factory = adapter
    args = { factory.name = support.null-audio-sink  node.name = "test-mic"
             node.description = "Test Microphone"  media.class = "Audio/Source/Virtual"
             audio.position = "FL,FR" } }
]
CONF
  # One fixed quantum: a recorder or player that asks for a lower latency would otherwise switch the
  # graph's quantum while a measurement runs, and a switch can drop one quantum of sound.
  cat > "$dir/config/pipewire/pipewire.conf.d/20-fixed-quantum.conf" <<'CONF'
context.properties = {
  default.clock.quantum = 1024
  default.clock.min-quantum = 1024
  default.clock.max-quantum = 1024
}
CONF
  # Without these monitors wireplumber needs no session bus.
  cat > "$dir/config/wireplumber/main.lua.d/51-headless.lua" <<'CONF'
alsa_monitor.enabled = false
alsa_monitor.properties["alsa.reserve"] = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
CONF
  echo 'bluez_monitor.enabled = false' > "$dir/config/wireplumber/bluetooth.lua.d/51-headless.lua"
}

start_daemon() {
  local name=$1
  timeout "$lifetime" "$name" > "$dir/$name.log" 2>&1 &
  echo $! > "$dir/$name.pid"
}

ready() {
  timeout 2 pw-metadata -n default 0 default.audio.sink 2>/dev/null | grep -q test-speakers &&
    timeout 2 pactl info 2>/dev/null | grep -q 'Default Sink: test-speakers'
}

stop_daemon() {
  local name=$1 pid state
  [ -f "$dir/$name.pid" ] || return 0
  pid=$(cat "$dir/$name.pid")
  kill "$pid" 2>/dev/null
  for _ in $(seq 40); do
    state=$(ps -o stat= -p "$pid" 2>/dev/null)
    case "$state" in ""|Z*) break ;; esac
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null
  rm -f "$dir/$name.pid"
}

case "$command" in
start)
  write_config
  eval "$(environment)"
  environment > "$dir/env"
  (
    start_daemon pipewire
    for _ in $(seq 100); do [ -S "$dir/run/pipewire-0" ] && break; sleep 0.05; done
    start_daemon wireplumber
    start_daemon pipewire-pulse
  ) < /dev/null
  for _ in $(seq 200); do
    if ready; then cat "$dir/env"; exit 0; fi
    sleep 0.05
  done
  echo "audio-session: the session did not come up; logs in $dir" >&2
  "$0" stop "$dir"
  exit 1
  ;;
stop)
  for name in pipewire-pulse wireplumber pipewire; do stop_daemon "$name"; done
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
