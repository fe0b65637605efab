#!/usr/bin/env python3
"""Turns the measurements of scripts/bench.sh into the README's Performance table."""
import json
import os
import platform
import statistics
import subprocess
import sys

work = sys.argv[1]


def load(name):
    with open(os.path.join(work, name)) as f:
        return json.load(f)


def lines(name):
    with open(os.path.join(work, name)) as f:
        return [json.loads(line) for line in f if line.strip()]


def benchmark_medians(name):
    """Median real time in ns of each benchmark, over its repetitions."""
    runs = {}
    for b in load(name)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        runs.setdefault(b["run_name"], []).append(b["real_time"] * scale)
    return {k: statistics.median(v) for k, v in runs.items()}


def median(rows, key):
    return statistics.median(r[key] for r in rows)


def check(ok):
    return "yes" if ok else "**no**"


machine = "{}, {} cores, {}".format(
    subprocess.run(["sh", "-c", "grep -m1 'model name' /proc/cpuinfo | cut -d: -f2"],
                   capture_output=True, text=True).stdout.strip() or platform.machine(),
    os.cpu_count(), platform.platform(terse=True))

device = benchmark_medians("device_bench.json")
flow = benchmark_medians("flow_bench.json")
bare = device["BareMethodCall"]

print("Measured on: " + machine)
print()
print("| What | zantrel-unlock | Limit or reference | Ratio | Target | Met |")
print("|---|---|---|---|---|---|")
for op in ("Discovery", "Status", "Unlock", "Mount"):
    per = {n: device["{}/{}".format(op, n)] / n for n in (1, 16, 256)}
    ratio = per[256] / bare
    print("| {} per device, 1 / 16 / 256 devices | {:.0f} / {:.0f} / {:.0f} ns | bare method call {:.0f} ns "
          "| {:.1f}x | <= 2 us and <= 10x | {} |".format(
              op, per[1], per[16], per[256], bare, ratio, check(per[256] <= 2000 and ratio <= 10)))
print("| One progress update | {:.2f} us | | | | |".format(flow["ProgressUpdate"] / 1e3))
print("| Password to Mac OS Roman block | {:.0f} ns | | | | |".format(flow["MacRomanConversion"]))

headless, terminal, dialog = lines("headless.jsonl"), lines("terminal.jsonl"), lines("dialog.jsonl")
for rows in (headless, terminal, dialog):
    bad = [r for r in rows if r["status"] != 0]
    if bad:
        sys.exit("a measured run failed: {}".format(bad[0]))
hyper = {r["command"]: r for r in load("hyperfine.json")["results"]}
h, d = hyper["zantrel-unlock-headless"], hyper["dialog-passwordbox"]
print("| Headless unlock, exec to exit (hyperfine) | {:.1f} ms | dialog --passwordbox {:.1f} ms "
      "| {:.2f}x | | |".format(h["median"] * 1e3, d["median"] * 1e3, h["median"] / d["median"]))
# The first settled frame: exec to the last byte written before 200 ms of quiet (80x24).
frame_ratio = median(terminal, "settled_ms") / median(dialog, "settled_ms")
print("| Terminal, exec to first settled frame | {:.1f} ms | dialog --passwordbox {:.1f} ms | {:.2f}x "
      "| <= 1x | {} |".format(median(terminal, "settled_ms"), median(dialog, "settled_ms"),
                              frame_ratio, check(frame_ratio <= 1)))
for name, rows in (("Headless unlock", headless), ("Terminal unlock", terminal)):
    ratio = median(rows, "maxrss_kb") / median(dialog, "maxrss_kb")
    print("| {}, peak memory | {:.0f} KiB | dialog --passwordbox {:.0f} KiB | {:.2f}x | <= 1x | {} |".format(
        name, median(rows, "maxrss_kb"), median(dialog, "maxrss_kb"), ratio, check(ratio <= 1)))

idle, gauge = load("idle-utility.json"), load("idle-dialog.json")
if idle["status"] != 5:  # quit, confirmed, while the drive was still erasing
    sys.exit("the erase run failed: {}".format(idle))


def per_minute(run):
    return run["cpu_ms"] / (run["exit_ms"] / 60000)


share = per_minute(idle) / 60000 * 100
print("| Erase under way, processor time | {:.1f} ms per minute ({:.3f} % of a core) "
      "| dialog --gauge, 1 update/s: {:.1f} ms per minute | {:.2f}x | <= 0.1 % | {} |".format(
          per_minute(idle), share, per_minute(gauge), per_minute(idle) / max(per_minute(gauge), 1e-9),
          check(share <= 0.1)))

# The desktop front-end under Xvfb, when the build has it, next to zenity.
if os.path.exists(os.path.join(work, "desktop.jsonl")):
    desktop, zenity = lines("desktop.jsonl"), lines("zenity.jsonl")
    for rows in (desktop, zenity):
        bad = [r for r in rows if r["status"] != 0]
        if bad:
            sys.exit("a measured desktop run failed: {}".format(bad[0]))
    ratio = median(desktop, "drawn_ms") / median(zenity, "drawn_ms")
    print("| Desktop, exec to first drawn window (Xvfb) | {:.0f} ms ({:.0f} ms processor) "
          "| zenity --password {:.0f} ms ({:.0f} ms processor) | {:.2f}x | | |".format(
              median(desktop, "drawn_ms"), median(desktop, "drawn_cpu_ms"),
              median(zenity, "drawn_ms"), median(zenity, "drawn_cpu_ms"), ratio))
    ratio = median(desktop, "maxrss_kb") / median(zenity, "maxrss_kb")
    print("| Desktop unlock, peak memory | {:.0f} KiB | zenity --password {:.0f} KiB | {:.2f}x "
          "| | |".format(median(desktop, "maxrss_kb"), median(zenity, "maxrss_kb"), ratio))
    idle_desktop, idle_zenity = load("idle-desktop.json"), load("idle-zenity.json")
    for run in (idle_desktop, idle_zenity):
        if run["hold_ms"] <= 0:
            sys.exit("a desktop erase run failed: {}".format(run))

    def held_per_minute(run):
        return run["hold_cpu_ms"] / (run["hold_ms"] / 60000)

    print("| Desktop erase under way, processor time (after start-up) | {:.1f} ms per minute "
          "({:.3f} % of a core) | zenity --progress, 1 update/s: {:.1f} ms per minute "
          "| {:.2f}x | | |".format(
              held_per_minute(idle_desktop), held_per_minute(idle_desktop) / 600,
              held_per_minute(idle_zenity),
              held_per_minute(idle_desktop) / max(held_per_minute(idle_zenity), 1e-9)))

# The real kernel path, in the test machine, when it could run here.
vm_run = load("vm.json")
if "skipped" in vm_run:
    print()
    print("The virtual machine's rows were skipped: " + vm_run["skipped"])
else:
    samples = vm_run["samples"]
    for measure, what, peer in (
            ("mounted", "Unlock to mounted, as the person (kernel, udisks2, pkexec)",
             "hdparm --security-unlock, blockdev --rereadpt, udevadm settle, udisksctl mount"),
            ("unlock", "Unlock alone, as root with --device (kernel)",
             "hdparm --security-unlock")):
        ours = statistics.median(samples[measure]["zantrel-unlock"])
        theirs = statistics.median(samples[measure]["hdparm"])
        print("| {}, median of {} | {:.0f} ms | {} {:.0f} ms | {:.2f}x | <= 1x | {} |".format(
            what, len(samples[measure]["zantrel-unlock"]), ours, peer, theirs, ours / theirs,
            check(ours <= theirs)))
    print("| Test machine, boot to its first case | {:.1f} s | | | | |".format(vm_run["booted_s"]))
