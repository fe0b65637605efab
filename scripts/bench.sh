#!/usr/bin/env bash
# Measures what the utility costs and prints the README's Performance table:
#   - its own stack per device, against the bare cost of one method call (Google Benchmark);
#   - a whole headless unlock run, and the terminal front-end's first settled frame, each next
#     to `dialog --passwordbox` doing the same (wall time, peak memory). The first settled
#     frame is the time from exec to the last byte written before the output goes quiet for
#     200 ms, in an 80x24 pseudo-terminal;
#   - the processor time a long erase costs under the terminal front-end, next to
#     `dialog --gauge` fed one update a second;
#   - the desktop front-end in a virtual X server (Xvfb), next to zenity: exec to the first
#     drawn window and peak memory of an unlock against `zenity --password`, and the processor
#     time of a long erase against `zenity --progress` fed one update a second. The first drawn
#     window is the time from exec until a top-level window is mapped and its pixels show at
#     least three colours (bench/x_session.cpp), the same test for both;
#   - the real kernel path, in one boot of the test machine (bench/vm_bench.py, as root): a
#     headless unlock as the person until the file system is mounted, next to hdparm,
#     blockdev and udisksctl in a row, and the unlock alone next to hdparm's alone.
# --quick runs everything briefly, only to show that it works (CI).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

scripts/install-deps.sh bench vm
build=${ZT_BENCH_BUILD:-build}
preset=${ZT_BENCH_PRESET:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target zantrel-unlock zantrel-unlock-helper zt-usb-drive \
  device_bench flow_bench pty_session x_session >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $quick -eq 1 ]; then
  min_time=0.01 repetitions=1 rounds=2 idle_seconds=2 vm_rounds=1
else
  min_time=0.5 repetitions=5 rounds=30 idle_seconds=60 vm_rounds=10
fi

utility=$PWD/$build/zantrel-unlock
pty=$PWD/$build/bench/pty_session

# 1. The stack per device, the progress update and the conversion.
for bench in device_bench flow_bench; do
  "$build/bench/$bench" --benchmark_min_time="$min_time" --benchmark_repetitions="$repetitions" \
    --benchmark_out="$work/$bench.json" --benchmark_out_format=json >/dev/null 2>"$work/$bench.log"
done

# The demo drive, locked, without state file or bus log: every run finds it as the first did.
cat >"$work/machine.json" <<'JSON'
{"bridges": [{"name": "demo-drive", "password": "zantrel", "security": "locked",
              "eraseTime": 1, "eraseSeconds": 36000}]}
JSON
printf 'text 128 "zantrel"\ncommand "ok  "\n' >"$work/unlock.txt"

# 2. Whole runs, alternating so that both sides see the same machine.
headless_unlock() {
  ZANTREL_MACHINE=$work/machine.json ZANTREL_SCRIPT=$work/unlock.txt ZANTREL_TRANSCRIPT=/dev/null \
    "$pty" -- "$utility"
}
settle_ms=200
terminal_unlock() {
  ZANTREL_MACHINE=$work/machine.json "$pty" --size 80x24 --wait-for "Unlock Drive" \
    --settle "$settle_ms" --keys 'zantrel\r' -- "$utility"
}
dialog_frame() {
  "$pty" --size 80x24 --wait-for "Drive password" --settle "$settle_ms" --keys 'zantrel\r' -- \
    dialog --passwordbox "Drive password" 8 40
}
# Exec to exit, for hyperfine: without the wait for quiet.
dialog_unlock() {
  "$pty" --wait-for "Drive password" --keys 'zantrel\r' -- dialog --passwordbox "Drive password" 8 40
}
for _ in $(seq "$rounds"); do
  headless_unlock >>"$work/headless.jsonl"
  terminal_unlock >>"$work/terminal.jsonl"
  dialog_frame >>"$work/dialog.jsonl"
done
export -f headless_unlock dialog_unlock
export work utility pty
hyperfine --shell bash --style none --warmup 3 --runs "$rounds" --export-json "$work/hyperfine.json" \
  -n zantrel-unlock-headless headless_unlock -n dialog-passwordbox dialog_unlock >/dev/null

# 3. A ten-hour erase under the terminal front-end: start it from the main window (Tab to the
# erase button, Space; on the warning, Tab from Cancel to Erase and Space), let it run, quit
# (and confirm: the drive goes on erasing); dialog's gauge gets one update a second for as long.
ZANTREL_MACHINE=$work/machine.json "$pty" --timeout $((idle_seconds + 30)) \
  --wait-for "Unlock Drive" --keys '\t\t ' --wait-for "Cancel" --keys '\t ' \
  --wait-for "Erasing Drive" --hold "$idle_seconds" --keys '\x11' \
  --wait-for "Quit while" --keys '\r' -- "$utility" >"$work/idle-utility.json"
mkfifo "$work/gauge"
(for i in $(seq 0 "$idle_seconds"); do echo $((i * 100 / idle_seconds)); sleep 1; done >"$work/gauge") &
"$pty" --timeout $((idle_seconds + 30)) -- sh -c "exec dialog --gauge Erasing 10 60 0 <'$work/gauge'" \
  >"$work/idle-dialog.json"
wait

# 4. The desktop front-end, when the build has it, on a virtual X server and a session bus of
# its own, next to zenity doing the same. Neither has an accessibility bus to talk to.
if "$utility" --help | grep -q -- --desktop; then
  xs=$PWD/$build/bench/x_session
  # -noreset: a server that resets when its last client goes refuses the next one meanwhile.
  Xvfb -displayfd 3 -br -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb=$!
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" &
  bus=$!
  trap 'kill $xvfb $bus 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 100); do [ -s "$work/display" ] && [ -S "$work/bus" ] && break; sleep 0.1; done
  mkdir -m 700 "$work/runtime"
  export DISPLAY=:$(cat "$work/display") DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus NO_AT_BRIDGE=1 \
    XDG_RUNTIME_DIR=$work/runtime
  # Unlock: the window drawn, the password typed, Enter.
  keys='xdotool type --delay 0 zantrel; xdotool key Return'
  for _ in $(seq "$rounds"); do
    ZANTREL_MACHINE=$work/machine.json "$xs" --timeout 30 --drawn --run "$keys" -- \
      "$utility" --desktop >>"$work/desktop.jsonl"
    "$xs" --timeout 30 --drawn --run "$keys" -- zenity --password --title "Drive password" \
      >>"$work/zenity.jsonl"
  done
  # A ten-hour erase: Forgot Password (the second Tab from the field), the warning confirmed
  # with Tab from Cancel to Erase and Space, then the progress window held for the measured
  # time; zenity's progress window gets one update a second for as long.
  # Its bus log shows that the erase began.
  sed 's|^{|{"commandLog": "'"$work"'/erase.log", |' "$work/machine.json" >"$work/erase.json"
  ZANTREL_MACHINE=$work/erase.json "$xs" --timeout $((idle_seconds + 60)) --drawn \
    --run 'xdotool key Tab Tab space' --drawn --run 'xdotool key Tab space' --drawn \
    --hold "$idle_seconds" --terminate -- "$utility" --desktop >"$work/idle-desktop.json"
  grep -q '^cmd demo-drive 7 .*-> 0x00000000$' "$work/erase.log" ||
    { echo "bench.sh: the desktop erase did not begin" >&2; exit 1; }
  mkfifo "$work/progress"
  (for i in $(seq 0 $((idle_seconds + 30))); do echo $((i * 100 / (idle_seconds + 30))); sleep 1; done \
    >"$work/progress") &
  feeder=$!
  "$xs" --timeout $((idle_seconds + 60)) --drawn --hold "$idle_seconds" --terminate -- \
    sh -c "exec zenity --progress --text Erasing <'$work/progress'" >"$work/idle-zenity.json"
  wait $feeder 2>/dev/null || true  # it ends on the closed pipe
fi

# 5. The real kernel path: one boot of the test machine, the two sides alternating.
python3 bench/vm_bench.py "$build" "$vm_rounds" "$work/vm.json"

python3 bench/report.py "$work"
