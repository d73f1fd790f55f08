#!/usr/bin/env bash
# Checks the formatting, builds both configurations and runs their tests: in the release build the
# tests against a real audio server, display or browser (their timing depends on the build), then every
# test under AddressSanitizer and UndefinedBehaviorSanitizer but those held to deadlines of a few tens
# of milliseconds. Installs missing Debian packages first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VARNICK_JOBS:-$(nproc)}

"$root/scripts/deps.sh"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

status=0
echo "== format"
"$root/scripts/check-format.sh" || status=1
for config in release asan; do
  echo "== build $config"
  "$root/scripts/build.sh" "$config"
done
# Tests against a real audio server, display or browser judge sound and windows in real time, where
# another test's server going down beside them can cost a cycle now and then: such a test that fails
# runs once more, and its first failure stays in the output. Every other test runs once.
real="integration|display"
for config in release asan; do
  echo "== test $config"
  (cd "$root/build/$config" &&
    ctest --output-on-failure --parallel "$jobs" --timeout 300 -LE "$real" &&
    ctest --output-on-failure --parallel "$jobs" --timeout 300 -L "$real" --repeat until-pass:2) || status=$?
done
exit $status
