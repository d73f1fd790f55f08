#!/usr/bin/env bash
# Installs the Debian packages Varnick needs to build, run and test. Idempotent: when every package
# is already present it prints nothing and touches nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-qpa-plugins
  nlohmann-json3-dev
  libpipewire-0.3-dev libspa-0.2-dev pipewire pipewire-bin wireplumber pipewire-pulse
  pulseaudio-utils libpulse-dev sox lsof chromium iproute2 util-linux
  xvfb xauth dbus dbus-daemon fonts-dejavu-core trayer xdotool x11-utils
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# How long to wait for another package manager (unattended upgrades after boot) to let go of the
# package lock, and how often to look again.
lock_wait=${VARNICK_APT_LOCK_WAIT:-600}
lock_poll=${VARNICK_APT_LOCK_POLL:-5}

# Runs apt-get; while another package manager holds the lock it waits, bounded, and says so once.
apt_get() {
  local errors deadline=$((SECONDS + lock_wait)) told=
  errors=$(mktemp)
  while ! LC_ALL=C "${sudo_cmd[@]}" apt-get "$@" 2>"$errors"; do
    if ! grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$errors" \
      || [ "$SECONDS" -ge "$deadline" ]; then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    if [ -z "$told" ]; then
      echo "Another package manager holds the apt/dpkg lock; waiting up to ${lock_wait} s for it to finish…" >&2
      told=1
    fi
    sleep "$lock_poll"
  done
  cat "$errors" >&2
  rm -f "$errors"
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
