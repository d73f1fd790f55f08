#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark; each reports its own figures.
# Extra arguments go to every benchmark (e.g. --benchmark_repetitions=5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release >/dev/null
for bench in "$root"/build/release/benchmarks/*[Bb]ench*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
