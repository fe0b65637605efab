#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, ASan+UBSan) and runs each parser's fuzz target for
# a bounded time: scripts/fuzz.sh [seconds per target, default 30]. Each run starts from a
# copy of the committed corpus in fuzz/corpus/<target>/, so the corpus in the repository does
# not grow. A crash, a sanitizer report or a hang fails the script; the input that caused it
# is kept in build-fuzz/findings/<target>/ and the run's log in build-fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [seconds per target]" >&2; exit 2; }

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=()
for target in interface strings_table machine script sense helper_protocol; do
  corpus="$work/$target"
  findings="build-fuzz/findings/$target"
  log="build-fuzz/logs/$target.log"
  mkdir -p "$findings" "$(dirname "$log")"
  cp -R "fuzz/corpus/$target" "$corpus"
  echo "==== ${target}_fuzz: $seconds s ===="
  if build-fuzz/fuzz/"${target}_fuzz" "$corpus" -max_total_time="$seconds" -timeout=10 \
      -max_len=8192 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1; then
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  else
    echo "${target}_fuzz FAILED: see $log and $findings/"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5 || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}"
  exit 1
fi
echo "fuzzing found no problems"
