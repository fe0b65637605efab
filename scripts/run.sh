#!/usr/bin/env bash
# Installs what is missing, builds, and runs the utility in this terminal on a fresh simulated
# drive (locked; its password is "zantrel"; an erase takes about a minute). Afterwards it says
# what happened to the drive. Arguments go to the utility: `scripts/run.sh --desktop` shows it
# in a window instead. ZT_RUN_BUILD names the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZT_RUN_BUILD:-build}

# The build's step lines ("[ 42%] Building ...") on one status line, rewritten in place on a
# terminal (one line each elsewhere); whatever else it prints, a warning or an error, is shown
# whole.
show_progress() {
  if [ -t 1 ]; then
    awk -v width="$(($(tput cols 2>/dev/null || echo 80) - 1))" '
      /^(\[ *[0-9]+%\] )?(Building|Linking|Built target|Scanning|Consolidate|Copying|Automatic|Generating) |^\[ *[0-9]+%\]/ {
        printf "\r\033[K%s", substr($0, 1, width); fflush(); next
      }
      { printf "\r\033[K%s\n", $0; fflush() }
      END { printf "\r\033[K" }'
  else
    cat
  fi
}

scripts/install-deps.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "Configuring the build in $build/ (the first time only)..."
fi
cmake --preset default -B "$build" >/dev/null
echo "Building zantrel-unlock in $build/ (a few minutes the first time)..."
cmake --build "$build" -j2 --target zantrel-unlock zantrel-drive-report 2>&1 | show_progress

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|@WORK@|$work|g" demo/machine.json.in >"$work/machine.json"

echo "Starting zantrel-unlock on a simulated drive (its password is \"zantrel\")."
status=0
ZANTREL_MACHINE="$work/machine.json" "$build/zantrel-unlock" "$@" || status=$?
echo
"$build/zantrel-drive-report" "$work/drives.json"
exit $status
