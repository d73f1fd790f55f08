#!/usr/bin/env bash
# build.sh CONFIG: configures (once) and builds one configuration under build/CONFIG.
#   release  optimised with debug info, warnings are errors; the program, the benchmarks and the tests
#            against a real audio server, display or browser, whose timing depends on the build
#   asan     AddressSanitizer and UndefinedBehaviorSanitizer at -O1 (their recommended level), warnings are
#            errors; every test
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-release}
dir="$root/build/$config"

case "$config" in
  # Line tables are enough for stack traces and profiles, and far quicker to build than full debug info.
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DVARNICK_WERROR=ON
                 -DVARNICK_UNIT_TESTS=OFF) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DVARNICK_WERROR=ON -DVARNICK_SANITIZE=ON -DVARNICK_BENCHMARKS=OFF) ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac

# Configure every time: it is quick, and it picks up folders that joined the build since.
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" --parallel "${VARNICK_JOBS:-$(nproc)}"
