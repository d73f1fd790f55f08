#!/usr/bin/env bash
# Builds Varnick (release configuration) and starts it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" release >&2
exec "$root/build/release/bin/varnick" "$@"
