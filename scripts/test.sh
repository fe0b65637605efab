#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite with warnings as
# errors, again under AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests
# under ThreadSanitizer; then each parser of outside input is fuzzed for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

lane() {
  local preset=$1
  echo "==== $preset ===="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
}

lane ci
lane sanitize
lane tsan

echo "==== fuzz ===="
scripts/fuzz.sh 20
