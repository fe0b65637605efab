#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite with warnings as
# errors, again under AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests
# under ThreadSanitizer; the benchmarks are run once briefly, to show they work; then each
# parser of outside input is fuzzed for a short while. The Debian packages are built, checked
# with lintian and tried in a fresh Debian 12 root (scripts/packages.sh); the virtual machine's
# cases (tests/vm/: the utility against our emulated USB drive on Debian's own kernel) then run
# on those packages, installed in the machine. `scripts/test.sh vm` runs those cases alone, on
# the build folder's `cmake --install`.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh vm

lane() {
  local preset=$1
  echo "==== $preset ($(date +%T)) ===="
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

echo "==== ci ($(date +%T)) ===="
cmake --preset ci >/dev/null
cmake --build --preset ci
ctest --preset ci -LE vm
echo "==== benchmarks run, figures not checked ($(date +%T)) ===="
ZT_BENCH_PRESET=ci ZT_BENCH_BUILD=build-ci scripts/bench.sh --quick
echo "==== Debian packages ($(date +%T)) ===="
scripts/packages.sh
echo "==== ci: the virtual machine's cases, on the packages ($(date +%T)) ===="
ZT_VM_PACKAGES=$PWD/build-packages/debs ctest --preset ci -L vm
lane sanitize
lane tsan

# The password-memory scan in an -O3 build, where the compiler keeps the most copies in
# registers and on the stack: every case alone, ten times over.
echo "==== release (-O3): password memory ($(date +%T)) ===="
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release

echo "==== fuzz ($(date +%T)) ===="
scripts/fuzz.sh 20
