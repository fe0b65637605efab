#!/usr/bin/env bash
# Installs what is missing, builds, and runs the utility in this terminal on a fresh simulated
# drive (locked; its password is "zantrel"; an erase takes about a minute). Afterwards it says
# what happened to the drive. Arguments go to the utility: `scripts/run.sh --desktop` shows it
# in a window instead.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zantrel-unlock zantrel-drive-report >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|@WORK@|$work|g" demo/machine.json.in >"$work/machine.json"

status=0
ZANTREL_MACHINE="$work/machine.json" build/zantrel-unlock "$@" || status=$?
echo
build/zantrel-drive-report "$work/drives.json"
exit $status
