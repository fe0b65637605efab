#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite with warnings as
# errors, again under AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests
# under ThreadSanitizer; the benchmarks are run once briefly, to show they work; then each
# parser of outside input is fuzzed for a short while. The plain lane includes the virtual
# machine's cases (tests/vm/: the utility against our emulated USB drive on Debian's own
# kernel). `scripts/test.sh vm` runs those cases alone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh vm

lane() {
  local preset=$1
  echo "==== $preset ===="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
}

if [ "${1:-}" = "vm" ]; then
  echo "==== ci: the virtual machine's cases ===="
  cmake --preset ci >/dev/null
  cmake --build --preset ci
  exec ctest --preset ci -L vm
fi

lane ci
echo "==== benchmarks run (figures not checked) ===="
ZT_BENCH_PRESET=ci ZT_BENCH_BUILD=build-ci scripts/bench.sh --quick
scripts/packages.sh
lane sanitize
lane tsan

# The password-memory scan in an -O3 build, where the compiler keeps the most copies in
# registers and on the stack: every case alone, ten times over.
echo "==== release (-O3): password memory ===="
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release

echo "==== fuzz ===="
scripts/fuzz.sh 20
