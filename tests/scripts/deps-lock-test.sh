#!/usr/bin/env bash
# deps-lock-test.sh DEPS: runs the setup script against stand-ins for dpkg-query, apt-get and sudo, with
# the package lock held for a number of apt-get runs, and checks that it waits, says so once, and gives
# up after its bound.
set -euo pipefail
deps=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"

# Every package is missing.
cat >"$dir/bin/dpkg-query" <<'STAND_IN'
#!/usr/bin/env bash
exit 1
STAND_IN
cat >"$dir/bin/sudo" <<'STAND_IN'
#!/usr/bin/env bash
exec "$@"
STAND_IN
# Fails as apt-get does while the lock is held, for the first $LOCKED runs; then succeeds. Each run
# leaves its arguments in the log.
cat >"$dir/bin/apt-get" <<'STAND_IN'
#!/usr/bin/env bash
echo "$*" >>"$STATE/runs"
runs=$(wc -l <"$STATE/runs")
if [ "${FAIL_OTHERWISE:-}" ]; then
  echo "E: Unable to locate package nothing" >&2
  exit 100
fi
if [ "$runs" -le "$LOCKED" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  exit 100
fi
STAND_IN
chmod +x "$dir/bin/"*

failures=0
check() {
  local name=$1
  shift
  if ! "$@"; then
    echo "FAILED: $name" >&2
    failures=$((failures + 1))
  fi
}

# run LOCKED WAIT [env...]: runs the script; leaves its status, its error output and the apt-get runs.
run() {
  local locked=$1 wait=$2
  shift 2
  rm -f "$dir/runs"
  : >"$dir/runs"
  status=0
  env PATH="$dir/bin:$PATH" STATE="$dir" LOCKED="$locked" VARNICK_APT_LOCK_WAIT="$wait" VARNICK_APT_LOCK_POLL=0 \
    "$@" bash "$deps" 2>"$dir/err" || status=$?
  runs=$(wc -l <"$dir/runs")
  waits=$(grep -c "waiting up to" "$dir/err" || true)
}

# The lock is held for three runs: the script waits, says so once, then updates and installs.
run 3 60
check "goes on once the lock is free" [ "$status" -eq 0 ]
check "one line about the wait" [ "$waits" -eq 1 ]
check "update tried until it ran, then install" [ "$runs" -eq 5 ]
check "install ran last" grep -q '^install ' <(tail -n1 "$dir/runs")

# The lock is never free: after its bound the script fails with apt's own message.
run 1000 0
check "gives up after its bound" [ "$status" -ne 0 ]
check "shows apt's lock error" grep -q "Could not get lock" "$dir/err"

# Any other failure ends it at once, without waiting.
run 0 60 FAIL_OTHERWISE=1
check "other failures end it at once" [ "$status" -ne 0 ]
check "no wait for other failures" [ "$waits" -eq 0 ]
check "tried once" [ "$runs" -eq 1 ]

[ "$failures" -eq 0 ] && echo "all passed"
exit "$failures"
