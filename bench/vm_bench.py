#!/usr/bin/python3
"""Times the utility on the real kernel path against hdparm doing the same, in one boot of the
test machine (tests/vm/vm.py) with our emulated USB drive, alternating the two sides round by
round. Each round plugs the locked drive in afresh (a power cycle: locked again), waits for
udev to finish with it, then times from exec to exit, in the machine's own clock:

  mounted  the utility run headless as the test user (its helper through pkexec, the rescan and
           the mount asked of udisks2), next to what a person types with hdparm as root:
           `hdparm --security-unlock`, `blockdev --rereadpt`, `udevadm settle`,
           `udisksctl mount`;
  unlock   the utility run headless as root with --device and no system bus (the unlock
           alone), next to `hdparm --security-unlock` alone.

Writes OUT (JSON): the machine's boot time to the first round, and for each measure the list of
milliseconds of each side. Usage: vm_bench.py BUILD_DIR ROUNDS OUT
"""
import json
import os
import shutil
import sys
import tempfile

TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "vm")
sys.path.insert(0, TESTS)
import vm  # noqa: E402
import vm_test  # noqa: E402

GUEST = r"""
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# timed MEASURE SIDE COMMAND...: the drive plugged in afresh, COMMAND timed, its status kept.
timed() {
    local measure=$1 side=$2 start end status
    shift 2
    plug_drive
    start=$(now_ms)
    "$@"
    status=$?
    end=$(now_ms)
    echo "{\"measure\": \"$measure\", \"side\": \"$side\", \"ms\": $((end - start)), \"status\": $status}" >>bench.jsonl
}
utility_mounted() {
    local status
    run_headless unlock /zt-share/unlock.script user
    read -r status <unlock.status
    return "$status"
}
hdparm_mounted() {
    hdparm --user-master u --security-unlock "$PASSWORD" /dev/sda >/dev/null 2>&1 &&
        blockdev --rereadpt /dev/sda && udevadm settle &&
        udisksctl mount --no-user-interaction -b /dev/sda1 >/dev/null 2>&1
}
utility_unlock() {
    env DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/no-bus ZANTREL_SCRIPT=/zt-share/unlock.script \
        ZANTREL_TRANSCRIPT=/dev/null "$ZT_UTILITY" --device /dev/sda >/dev/null 2>&1
}
hdparm_unlock() {
    hdparm --user-master u --security-unlock "$PASSWORD" /dev/sda >/dev/null 2>&1
}
echo "{\"booted_s\": $(cut -d' ' -f1 /proc/uptime)}" >boot.json
for round in $(seq $ROUNDS); do
    timed mounted zantrel-unlock utility_mounted
    # Its exit status alone does not say the file system is mounted: a row that fails if not.
    grep -q ' /media/zttest/ZDRIVE ' /proc/mounts ||
        echo '{"measure": "mounted", "side": "zantrel-unlock", "ms": 0, "status": 1}' >>bench.jsonl
    as_user udisksctl unmount --no-user-interaction -b /dev/sda1 >/dev/null 2>&1
    unplug_drive
    timed mounted hdparm hdparm_mounted
    udisksctl unmount --no-user-interaction -b /dev/sda1 >/dev/null 2>&1
    unplug_drive
    timed unlock zantrel-unlock utility_unlock
    unplug_drive
    timed unlock hdparm hdparm_unlock
    unplug_drive
done
"""


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: vm_bench.py BUILD_DIR ROUNDS OUT")
    build_dir, rounds, out = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    missing = vm.missing_tools()
    if missing or os.geteuid() != 0:
        json.dump({"skipped": "no " + ", ".join(missing) if missing else "not root"},
                  open(out, "w"))
        return
    share = tempfile.mkdtemp(prefix="zt-vm-bench-")
    os.chmod(share, 0o777)
    try:
        with open(os.path.join(share, "disks.json"), "w") as f:
            json.dump({"disks": [vm_test.drive()]}, f)
        vm_test.make_data(os.path.join(share, "data.img"), tempfile.mkdtemp(dir=share))
        with open(os.path.join(share, "unlock.script"), "w") as f:
            f.write(vm_test.UNLOCK)
        with open(os.path.join(share, "case.sh"), "w") as f:
            f.write("ROUNDS=%d\nPASSWORD='%s'\n%s" % (rounds, vm_test.PASSWORD, GUEST))
        status = vm.run(build_dir, share, timeout=300 + 120 * rounds)
        if status != 0:
            sys.exit("vm_bench.py: the machine's rounds failed\n" + vm.tails(share))
        with open(os.path.join(share, "boot.json")) as f:
            result = json.load(f)
        samples = {}
        with open(os.path.join(share, "bench.jsonl")) as f:
            for line in f:
                row = json.loads(line)
                if row["status"] != 0:
                    sys.exit("vm_bench.py: %s by %s failed (status %d)\n%s" %
                             (row["measure"], row["side"], row["status"], vm.tails(share)))
                samples.setdefault(row["measure"], {}).setdefault(row["side"], []).append(row["ms"])
        result["samples"] = samples
        with open(out, "w") as f:
            json.dump(result, f)
    finally:
        shutil.rmtree(share, True)


if __name__ == "__main__":
    main()
