#!/usr/bin/env bash
# Takes the README's pictures of the desktop front-end (docs/images/desktop-*.png): the main
# window, the erase warning and the progress window, on a simulated drive in a virtual X
# server of its own (tests/desktop/take_screenshots.py).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${ZT_BUILD:-build}
preset=${ZT_PRESET:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target zantrel-unlock >/dev/null
/usr/bin/python3 tests/desktop/take_screenshots.py "$PWD/$build/zantrel-unlock" "$PWD" docs/images
