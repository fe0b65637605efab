#!/usr/bin/python3
"""The real kernel in the loop: each case boots the test machine (vm.py), plugs our emulated
USB drive into Linux's own USB storage, SCSI and block layers, and runs the installed utility
there against the real udev, polkit, pkexec and udisks2. Each case is judged by what the
machine shows: the drive's state file, the mounts, the files on the drive, the utility's
transcript and exit status, and the kernel log. A failed case prints the machine's logs.

Usage: vm_test.py BUILD_DIR CASE  (CASE as VmCase.test_name). Exit status 77: this host has
no QEMU or no Debian kernel to boot (scripts/install-deps.sh installs both).
"""
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vm  # noqa: E402

BUILD_DIR = None
SKIPPED = 77

PASSWORD = "secret"
MASTER_PASSWORD = "master of disks"
FILE_CONTENT = "written at setup\n"


def drive(**fields):
    """A locked drive with a password, 64 MiB, as the emulated disks describe it."""
    description = {"path": "/dev/zt-emulated/disk0", "stateFile": "/zt-share/disk0.json",
                   "model": "SATEMU DISK", "serial": "SE0001", "sectors": 131072,
                   "password": PASSWORD, "masterPassword": MASTER_PASSWORD,
                   "security": "locked", "eraseSeconds": 3, "eraseTimeWord": 1}
    description.update(fields)
    return {key: value for key, value in description.items() if value is not None}


def make_data(path, content_dir):
    """The drive's data: a DOS partition table with one ext4 partition labelled ZDRIVE that
    holds hello.txt, made with the file system tools on an ordinary sparse file."""
    with open(os.path.join(content_dir, "hello.txt"), "w") as f:
        f.write(FILE_CONTENT)
    with open(path, "wb") as f:
        f.truncate(64 << 20)
    subprocess.run(["sfdisk", "-q", path], input=b"label: dos\nstart=2048, type=83\n",
                   check=True)
    subprocess.run(["mkfs.ext4", "-q", "-F", "-L", "ZDRIVE", "-d", content_dir,
                    "-E", "offset=1048576", path, "64512"], check=True)


def damaged_file_system(path):
    """Zeros over the partition's ext4 group descriptors (after the superblock, whatever the
    block size), so the file system is still told as ext4 and cannot be mounted."""
    with open(path, "r+b") as f:
        f.seek((1 << 20) + 2048)
        f.write(bytes(6144))


def script(*actions):
    """A headless script, one action a line."""
    return "".join(action + "\n" for action in actions)


UNLOCK = script('text 128 "%s"' % PASSWORD, 'command "ok  "')
WRONG_UNLOCK = script('text 128 "Secret"', 'command "ok  "', "alert 1")
RIGHT_UNLOCK_OR_ALERT = script('text 128 "%s"' % PASSWORD, 'command "ok  "', "alert 1")
# A drive no password can help is told as the window opens; the person still tries.
TOLD_AT_ONCE_THEN_UNLOCK = script("alert 1", 'text 128 "%s"' % PASSWORD, 'command "ok  "',
                                  "alert 1")
UNLOCK_AND_REMOVE = script('text 128 "%s"' % PASSWORD, "value 129 1", 'command "ok  "')
# The Set Password window: a new password at level maximum, its alert, then Quit; and the unlock
# with it.
NEW_PASSWORD = "n3w Pass"
SET_PASSWORD = script('command "setp"', 'text 401 "%s"' % NEW_PASSWORD,
                      'text 402 "%s"' % NEW_PASSWORD, "value 403 1", 'command "spwd"', "alert 1",
                      'command "quit"')
UNLOCK_NEW = script('text 128 "%s"' % NEW_PASSWORD, 'command "ok  "')
ERASE = script('command "fgot"', "alert 1", "wait 1", "alert 1")
# The erase warning's third button, where the drive offers the enhanced erase.
ENHANCED_ERASE = script('command "fgot"', "alert 3", "wait 1", "alert 1")

# The made-up path the preload library serves, and the kernel's name for the plugged drive.
EMULATED_PATH = "/dev/zt-emulated/disk0"
KERNEL_PATH = "/dev/sda"


def strings(language="en"):
    """The strings table of a language: key -> text."""
    path = os.path.join(vm.SOURCE_DIR, "resources", language + ".lproj", "Localizable.strings")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    quoted = r'"((?:[^"\\]|\\.)*)"'
    return {key: re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m[1], m[1]), value)
            for key, value in re.findall(quoted + r"\s*=\s*" + quoted + r"\s*;", text)}


def on_preload_library(description, script_text, options=()):
    """The same run on the preload library, in this process's machine: the utility headless
    with --device on the made-up path, the drive described as in the test machine. Returns
    (transcript, standard output, exit status, the drive's state)."""
    if os.path.exists(EMULATED_PATH):
        raise AssertionError(EMULATED_PATH + " exists on this machine: not run")
    with tempfile.TemporaryDirectory() as folder:
        disk = dict(description, path=EMULATED_PATH,
                    stateFile=os.path.join(folder, "state.json"))
        with open(os.path.join(folder, "disks.json"), "w") as f:
            json.dump({"disks": [disk]}, f)
        with open(os.path.join(folder, "script.txt"), "w") as f:
            f.write(script_text)
        environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
            "LD_PRELOAD": os.path.join(BUILD_DIR, "libzt-emulated-disk.so"),
            "ZT_EMULATED_DISKS": os.path.join(folder, "disks.json"),
            "ZANTREL_SCRIPT": os.path.join(folder, "script.txt"),
            "ZANTREL_TRANSCRIPT": os.path.join(folder, "transcript.txt"),
            # No system bus: the mount after an unlock is the rescan alone.
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(folder, "no-bus"),
        }
        run = subprocess.run([os.path.join(BUILD_DIR, "zantrel-unlock"), "--device",
                              EMULATED_PATH, *options], env=environment, capture_output=True,
                             timeout=120, stdin=subprocess.DEVNULL)
        with open(os.path.join(folder, "transcript.txt")) as f:
            transcript = f.read()
        with open(disk["stateFile"]) as f:
            state = json.load(f)
    return transcript, run.stdout.decode(errors="replace"), run.returncode, state


def listed_on_preload_library(description):
    """`--list --json` on the preload library for one drive described as in the test machine:
    (the parsed list, exit status)."""
    if os.path.exists(EMULATED_PATH):
        raise AssertionError(EMULATED_PATH + " exists on this machine: not run")
    with tempfile.TemporaryDirectory() as folder:
        disk = dict(description, path=EMULATED_PATH,
                    stateFile=os.path.join(folder, "state.json"))
        with open(os.path.join(folder, "disks.json"), "w") as f:
            json.dump({"disks": [disk]}, f)
        environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
            "LD_PRELOAD": os.path.join(BUILD_DIR, "libzt-emulated-disk.so"),
            "ZT_EMULATED_DISKS": os.path.join(folder, "disks.json"),
        }
        run = subprocess.run([os.path.join(BUILD_DIR, "zantrel-unlock"), "--list", "--json",
                              "--device", EMULATED_PATH], env=environment, capture_output=True,
                             timeout=60, stdin=subprocess.DEVNULL)
    return json.loads(run.stdout.decode() or "null"), run.returncode


def one_drive_at_a_time(cases):
    """For cases of (drive fields, guest lines to run while that drive is plugged in): the files
    with each case's drive (its state in disk<i>.json), and the guest script that plugs each in
    turn, runs its lines, unmounts what they mounted and unplugs it."""
    files, steps = {}, []
    for i, (fields, lines) in enumerate(cases):
        files["disks-%d.json" % i] = json.dumps(
            {"disks": [drive(stateFile="/zt-share/disk%d.json" % i, **fields)]})
        steps.append("plug_drive /zt-share/disks-%d.json\n%s\numount /dev/sda1 2>/dev/null\n"
                     "unplug_drive" % (i, lines))
    return files, "\n".join(steps)


def alert(title, message):
    """A transcript's alert line for two strings-table keys."""
    table = strings()
    return 'alert "%s" "%s"' % (table[title], table[message])


class Machine:
    """One boot of the test machine for a case: its share, and what the case left there."""

    def __init__(self, test, guest, disks=None, files=None, timeout=300, data=None):
        self.share = tempfile.mkdtemp(prefix="zt-vm-")
        os.chmod(self.share, 0o777)  # the test user writes there too
        if os.environ.get("ZT_VM_KEEP"):
            print("the case's share: " + self.share, file=sys.stderr)
        else:
            test.addCleanup(shutil.rmtree, self.share, True)
        if disks is not None:
            self.write("disks.json", json.dumps({"disks": disks}))
            make_data(os.path.join(self.share, "data.img"), tempfile.mkdtemp(dir=self.share))
            if data:
                data(os.path.join(self.share, "data.img"))
        for name, text in (files or {}).items():
            self.write(name, text)
        self.write("case.sh", guest)
        try:
            self.status = vm.run(BUILD_DIR, self.share, timeout=timeout)
        except vm.MachineError as e:
            test.fail(str(e))
        self.logs = vm.tails(self.share)

    def write(self, name, text):
        with open(os.path.join(self.share, name), "w") as f:
            f.write(text)

    def read(self, name):
        path = os.path.join(self.share, name)
        if not os.path.exists(path):
            return ""
        with open(path, errors="replace") as f:
            return f.read()

    def exit_status(self, name):
        return int(self.read(name + ".status").strip() or "-1")

    def state(self, disk=0):
        return json.loads(self.read("disk%d.json" % disk))

    def dmesg(self):
        return self.read("dmesg.txt")


class VmCase(unittest.TestCase):
    maxDiff = None

    def boot(self, guest, **kwargs):
        machine = Machine(self, guest, **kwargs)
        self.addTypeEqualityFunc(str, self.assertMultiLineEqual)
        self.logs = machine.logs
        self.assertEqual(machine.status, 0, "the case's guest script failed\n" + machine.logs)
        return machine

    def check(self, condition, message, machine):
        """An assertion that shows the machine's logs and the case's files when it fails."""
        if not condition:
            files = "\n".join("--- %s ---\n%s" % (n, machine.read(n)[-3000:])
                              for n in sorted(os.listdir(machine.share))
                              if n.endswith((".transcript", ".stderr", ".status", ".out")))
            self.fail("%s\n%s\n%s" % (message, files, machine.logs))

    def check_as_on_preload_library(self, machine, name, fields, text, options=()):
        """That the case `name` of one_drive_at_a_time ran on the kernel path as the same script
        runs on the preload library: the same transcript (but for the device node), no script
        error, the same exit status. Returns the preload library's transcript."""
        transcript, _, status, _ = on_preload_library(drive(**fields), text, options)
        kernel_transcript = machine.read(name + ".transcript").replace(KERNEL_PATH, EMULATED_PATH)
        self.check(kernel_transcript == transcript,
                   "%s: the transcripts differ\n--- kernel ---\n%s--- preload ---\n%s"
                   % (name, kernel_transcript, transcript), machine)
        self.check("\nerror " not in "\n" + transcript, name + ": the script went wrong", machine)
        self.check(machine.exit_status(name) == status, name + ": the exit status differs",
                   machine)
        return transcript

    def test_locked_drive_plugged_in_is_unlocked_and_mounted_for_the_person(self):
        m = self.boot("""
            plug_drive
            record_machine plugged
            run_headless unlock /zt-share/unlock.script user
            wait_for 30 grep -q ' /media/zttest/ZDRIVE ' /proc/mounts
            record_machine unlocked
            cat /media/zttest/ZDRIVE/hello.txt >unlock.readback.out 2>&1
            stat -c '%U' /media/zttest/ZDRIVE >unlock.owner.out 2>&1
            """, disks=[drive()], files={"unlock.script": UNLOCK})
        dmesg = m.dmesg()
        self.check("Aborted Command" in dmesg, "the kernel's partition read at plug-in did not fail", m)
        # Once, at plug-in: the utility's opens must not have udev and the kernel read the locked
        # drive's table again (seconds of failed reads, holding the utility's next open).
        self.check(dmesg.count("unable to read partition table") == 1,
                   "the locked drive's partition table was read more than once", m)
        udev = m.read("plugged.udev")
        for tag in ("ID_BUS=ata", "ID_ATA_FEATURE_SET_SECURITY_LOCKED=1", "ID_USB_DRIVER=usb-storage"):
            self.check(tag in udev, "udev did not tag the locked disk with " + tag, m)
        self.check("sda1" not in m.read("plugged.lsblk"), "a partition showed while locked", m)
        self.check(m.exit_status("unlock") == 0, "the unlock did not end with status 0", m)
        self.check(m.read("unlock.readback.out") == FILE_CONTENT, "the file did not read back", m)
        self.check(m.read("unlock.owner.out").strip() == "root",
                   "the mount point is not the one udisks2 makes", m)
        mounts = [line.split() for line in m.read("unlocked.mounts").splitlines()]
        self.check(["/dev/sda1", "/media/zttest/ZDRIVE", "ext4"] in [x[:3] for x in mounts],
                   "the file system is not mounted under /media/zttest", m)
        state = m.state()
        self.check(not state["locked"] and state["passwordSet"], "the drive is not unlocked", m)
        self.check(state["attemptsLeft"] == 5, "an attempt was spent", m)

    def test_an_unlock_whose_file_system_cannot_be_mounted_says_so(self):
        # The partition's ext4 superblock is intact (blkid and udisks2 see ext4) and its group
        # descriptors are zeros, so udisks2's mount fails: unlocked, but not done.
        m = self.boot("""
            plug_drive
            run_headless unlock /zt-share/unlock.script user
            record_machine unlocked
            """, disks=[drive()], files={"unlock.script": RIGHT_UNLOCK_OR_ALERT},
            data=damaged_file_system)
        transcript = m.read("unlock.transcript")
        self.check(alert("NotMountedError", "NotMountedErrorDesc") in transcript,
                   "an unlock whose file system did not mount was not told as such", m)
        self.check(m.exit_status("unlock") != 0, "the unmounted unlock ended with status 0", m)
        self.check("/dev/sda1" in m.read("unlock.stderr"), "standard error does not name it", m)
        self.check(" /media/zttest/" not in m.read("unlocked.mounts"), "something was mounted", m)
        state = m.state()
        self.check(not state["locked"] and state["attemptsLeft"] == 5,
                   "the drive is not unlocked, or an attempt was spent", m)

    # The refusals and the unlocks through the kernel's USB storage: each row's drive is
    # plugged in turn (one machine, re-plugged), the utility runs as root with --device (rows
    # named in DISCOVERED find the drive by discovery instead: udev's view of a USB disk), and
    # what the person is shown, the exit status and the drive's state afterwards are those of
    # the same run on the preload library.
    REFUSALS = [
        # name, drive fields, script, the alert the row must show (None: none)
        ("wrong_password", {}, WRONG_UNLOCK, ("PasswordError", "PasswordErrorDesc")),
        ("wrong_password_fixed_sense", {"sense": "fixed"}, WRONG_UNLOCK,
         ("PasswordError", "PasswordErrorDesc")),
        ("wrong_password_twelve_bytes_only", {"passThrough": [12], "sense": "fixed"},
         WRONG_UNLOCK, ("PasswordError", "PasswordErrorDesc")),
        ("last_wrong_attempt", {"attemptsLeft": 1}, WRONG_UNLOCK,
         ("AttemptsExhaustedError", "AttemptsExhaustedErrorDesc")),
        ("attempts_used_up", {"attemptsLeft": 0}, TOLD_AT_ONCE_THEN_UNLOCK,
         ("AttemptsExhaustedError", "AttemptsExhaustedErrorDesc")),
        ("frozen", {"security": "frozen"}, TOLD_AT_ONCE_THEN_UNLOCK,
         ("SecurityFrozenError", "SecurityFrozenErrorDesc")),
        ("no_pass_through", {"passThrough": []}, TOLD_AT_ONCE_THEN_UNLOCK,
         ("NoPassThroughError", "NoPassThroughErrorDesc")),
        ("no_pass_through_discovered", {"passThrough": []}, TOLD_AT_ONCE_THEN_UNLOCK,
         ("NoPassThroughError", "NoPassThroughErrorDesc")),
        ("locked_discovered", {}, RIGHT_UNLOCK_OR_ALERT, None),
        ("unlock_twelve_bytes_only", {"passThrough": [12]}, RIGHT_UNLOCK_OR_ALERT, None),
        ("unlock_and_remove_the_password", {}, UNLOCK_AND_REMOVE, None),
    ]
    DISCOVERED = {"no_pass_through_discovered", "locked_discovered"}

    def test_refusals_and_unlocks_are_told_as_on_the_preload_library(self):
        files, guest = one_drive_at_a_time(
            [(fields, "run_headless %s /zt-share/%s.script root %s"
              % (name, name, "" if name in self.DISCOVERED else "--device /dev/sda"))
             for name, fields, _, _ in self.REFUSALS])
        files.update({name + ".script": text for name, _, text, _ in self.REFUSALS})
        m = self.boot(guest, disks=[], files=files, timeout=600)
        for i, (name, fields, text, shown) in enumerate(self.REFUSALS):
            with self.subTest(name):
                transcript, out, status, state = on_preload_library(drive(**fields), text)
                kernel_transcript = m.read(name + ".transcript").replace(KERNEL_PATH, EMULATED_PATH)
                self.check(kernel_transcript == transcript,
                           "%s: the transcripts differ\n--- kernel ---\n%s--- preload ---\n%s"
                           % (name, kernel_transcript, transcript), m)
                if shown:
                    self.check(alert(*shown) in transcript, name + ": not the alert expected", m)
                self.check("\nerror " not in "\n" + transcript, name + ": the script went wrong", m)
                self.check(m.exit_status(name) == status, name + ": the exit status differs", m)
                self.check(m.read(name + ".out") == out, name + ": standard output differs", m)
                kernel_state = m.state(i)
                for field in ("security", "locked", "passwordSet", "attemptsLeft"):
                    self.check(kernel_state[field] == state[field],
                               "%s: the drive's %s is %r on the kernel path, %r on the preload "
                               "library" % (name, field, kernel_state[field], state[field]), m)

    # Unlock with the master password on the kernel path, through the helper: typed, from the
    # file, and at level maximum (refused before anything is sent); each as on the preload
    # library. (name, drive fields, script, whether --master-password-file is given)
    MASTER_UNLOCKS = [
        ("master_typed", {}, script('command "mulk"', 'text 301 "%s"' % MASTER_PASSWORD,
                                    'command "mstr"'), False),
        ("master_from_the_file", {}, script('command "mulk"'), True),
        ("master_file_refused", {"masterPassword": "another master"},
         script('command "mulk"', "alert 1", 'command "quit"'), True),
        ("master_at_maximum", {"level": "maximum"},
         script('command "mulk"', "alert 1", 'command "quit"'), True),
    ]

    def test_master_unlocks_are_told_as_on_the_preload_library(self):
        files, guest = one_drive_at_a_time(
            [(fields, "run_headless %s /zt-share/%s.script user %s"
              % (name, name, "--master-password-file /home/zttest/master.txt" if with_file else ""))
             for name, fields, _, with_file in self.MASTER_UNLOCKS])
        files.update({name + ".script": text for name, _, text, _ in self.MASTER_UNLOCKS})
        m = self.boot("""
            as_user sh -c 'printf "%s" "$MASTER" >~/master.txt && chmod 600 ~/master.txt'
            """.replace("$MASTER", MASTER_PASSWORD) + guest, disks=[], files=files, timeout=600)
        expected = {"master_typed": ("unlocked", 5), "master_from_the_file": ("unlocked", 5),
                    "master_file_refused": ("locked", 4), "master_at_maximum": ("locked", 5)}
        for i, (name, fields, text, with_file) in enumerate(self.MASTER_UNLOCKS):
            with self.subTest(name):
                options = ("--master-password-file", self.master_file()) if with_file else ()
                self.check_as_on_preload_library(m, name, fields, text, options)
                kernel_state = m.state(i)
                security, attempts = expected[name]
                self.check(kernel_state["security"] == security and
                           kernel_state["attemptsLeft"] == attempts,
                           "%s: the drive is %s with %d attempts left, not %s with %d"
                           % (name, kernel_state["security"], kernel_state["attemptsLeft"],
                              security, attempts), m)
                self.check(kernel_state["passwordSet"], name + ": the password is gone", m)
        self.check(alert("MasterPasswordRefused", "MasterFileUnlockRefusedDesc")
                   in m.read("master_file_refused.transcript"),
                   "the refused file was not told as such", m)
        self.check(alert("MasterAtMaximumError", "MasterAtMaximumErrorDesc")
                   in m.read("master_at_maximum.transcript"),
                   "the drive at level maximum was not told as such", m)

    # Set Password on the kernel path, through the helper: the change of an unlocked drive's
    # password, and passwords refused as typed (nothing sent: the drive keeps its own); each as
    # on the preload library. (name, drive fields, script, the password the drive ends with)
    SET_PASSWORDS = [
        ("change", {"security": "unlocked"},
         script('command "setp"', 'text 401 "%s"' % NEW_PASSWORD, 'text 402 "%s"' % NEW_PASSWORD,
                'command "spwd"', "alert 1", 'command "quit"'), NEW_PASSWORD),
        ("mismatch", {"security": "unlocked"},
         script('command "setp"', 'text 401 "%s"' % NEW_PASSWORD, 'text 402 "n3w pasS"',
                'command "spwd"', "alert 1", 'command "not!"', 'command "quit"'), PASSWORD),
        ("beyond_ascii", {"security": "unlocked"},
         script('command "setp"', 'text 401 "Grüße"', 'text 402 "Grüße"', 'command "spwd"',
                "alert 1", 'command "not!"', 'command "quit"'), PASSWORD),
    ]

    def test_set_password_changes_and_refusals_are_told_as_on_the_preload_library(self):
        files, guest = one_drive_at_a_time(
            [(fields, "run_headless %s /zt-share/%s.script user --device /dev/sda" % (name, name))
             for name, fields, _, _ in self.SET_PASSWORDS])
        files.update({name + ".script": text for name, _, text, _ in self.SET_PASSWORDS})
        m = self.boot(guest, disks=[], files=files, timeout=600)
        for i, (name, fields, text, password) in enumerate(self.SET_PASSWORDS):
            with self.subTest(name):
                self.check_as_on_preload_library(m, name, fields, text)
                kernel_state = m.state(i)
                held = password.encode().ljust(32, b"\0").hex()
                self.check(kernel_state["userPassword"] == held and
                           kernel_state["security"] == "unlocked",
                           "%s: the drive holds %s (%s), not %r" % (
                               name, kernel_state["userPassword"], kernel_state["security"],
                               password), m)
                sent = [e for e in kernel_state["history"] if " f1 " in e]
                self.check(bool(sent) == (name == "change"),
                           "%s: SECURITY SET PASSWORD sent %d times" % (name, len(sent)), m)

    # The drive list on the kernel path, through the helper, for each state a drive can be in;
    # each the same as on the preload library but for the device node.
    LIST_STATES = [
        ("no_password", {"security": "disabled", "password": None}),
        ("unlocked", {"security": "unlocked"}),
        ("locked", {}),
        ("attempts_used_up", {"attemptsLeft": 0}),
        ("frozen", {"security": "frozen"}),
        ("level_maximum", {"level": "maximum"}),
        ("enhanced_erase", {"enhancedErase": True, "enhancedEraseTimeWord": 0x8005,
                            "eraseTimeWord": 255}),
    ]

    def test_the_list_of_each_state_is_as_on_the_preload_library(self):
        files, guest = one_drive_at_a_time(
            [(fields, "as_user \"$ZT_UTILITY\" --list --json --device /dev/sda "
                      ">/zt-share/%s.json 2>/zt-share/%s.stderr\necho $? >/zt-share/%s.status"
              % (name, name, name))
             for name, fields in self.LIST_STATES])
        m = self.boot(guest, disks=[], files=files, timeout=600)
        for name, fields in self.LIST_STATES:
            with self.subTest(name):
                expected, status = listed_on_preload_library(drive(**fields))
                self.check(status == 0, name + ": the list failed on the preload library", m)
                self.check(m.exit_status(name) == 0, name + ": the list failed", m)
                listed = json.loads(m.read(name + ".json") or "null")
                for entry in expected:
                    entry["node"] = KERNEL_PATH
                self.check(listed == expected,
                           "%s: the lists differ\n--- kernel ---\n%s\n--- preload ---\n%s"
                           % (name, listed, expected), m)

    def data_is_gone(self, machine):
        """Whether the drive's data holds nothing but zeros."""
        with open(os.path.join(machine.share, "data.img"), "rb") as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    return True
                if block.count(0) != len(block):
                    return False

    def test_erase_of_a_locked_drive_with_the_master_password_file(self):
        m = self.boot("""
            plug_drive
            as_user sh -c 'printf "%s" "$MASTER" >~/master.txt && chmod 600 ~/master.txt'
            run_headless erase /zt-share/erase.script user \\
                --master-password-file /home/zttest/master.txt
            record_machine erased
            """.replace("$MASTER", MASTER_PASSWORD), disks=[drive()],
            files={"erase.script": ERASE})
        transcript, out, status, state = on_preload_library(
            drive(), ERASE, ("--master-password-file", self.master_file()))
        self.check(m.read("erase.transcript").replace(KERNEL_PATH, EMULATED_PATH) == transcript,
                   "the transcript differs from the preload library's:\n" + transcript, m)
        self.check(alert("SecureEraseComplete", "SecureEraseInfo") in transcript,
                   "the erase did not finish", m)
        self.check(m.exit_status("erase") == status, "the exit status differs", m)
        kernel_state = m.state()
        self.check(kernel_state["erases"] == 1 and not kernel_state["passwordSet"],
                   "the drive was not erased", m)
        self.check(self.data_is_gone(m), "the drive's data is still there", m)

    def test_enhanced_erase_chosen_on_the_kernel_path(self):
        # A drive offering the enhanced erase, with its own estimate: the person chooses it in
        # the warning, the helper sends SECURITY ERASE UNIT with word 0 bit 1 through the kernel,
        # and the progress counts down the enhanced estimate; all as on the preload library.
        enhanced = dict(enhancedErase=True, enhancedEraseTimeWord=3, eraseTimeWord=1)
        m = self.boot("""
            plug_drive
            as_user sh -c 'printf "%s" "$MASTER" >~/master.txt && chmod 600 ~/master.txt'
            run_headless erase /zt-share/erase.script user \\
                --master-password-file /home/zttest/master.txt
            """.replace("$MASTER", MASTER_PASSWORD), disks=[drive(**enhanced)],
            files={"erase.script": ENHANCED_ERASE})
        transcript, out, status, state = on_preload_library(
            drive(**enhanced), ENHANCED_ERASE, ("--master-password-file", self.master_file()))
        self.check(m.read("erase.transcript").replace(KERNEL_PATH, EMULATED_PATH) == transcript,
                   "the transcript differs from the preload library's:\n" + transcript, m)
        self.check(alert("SecureEraseComplete", "SecureEraseInfo") in transcript,
                   "the erase did not finish", m)
        self.check("\nmaximum 202 360\n" in transcript,
                   "the progress did not count down the enhanced estimate (6 minutes)", m)
        self.check(m.exit_status("erase") == status == 0, "the erase did not end with 0", m)
        kernel_state = m.state()
        self.check(kernel_state["erases"] == 1 and kernel_state["eraseEnhanced"] and
                   not kernel_state["passwordSet"], "the drive was not erased enhanced: %s"
                   % kernel_state, m)
        self.check(state["eraseEnhanced"], "the preload library's drive was not erased enhanced", m)
        self.check(self.data_is_gone(m), "the drive's data is still there", m)

    def master_file(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "master.txt")
        with open(path, "w") as f:
            f.write(MASTER_PASSWORD)
        os.chmod(path, 0o600)
        return path

    def test_erase_of_an_unlocked_drive_waits_for_its_partition_and_runs_undisturbed(self):
        m = self.boot("""
            plug_drive
            as_user sh -c 'printf "%s" "$MASTER" >~/master.txt && chmod 600 ~/master.txt'
            as_user udisksctl mount --no-user-interaction -b /dev/sda1 >mount.out 2>&1
            run_headless busy /zt-share/erase.script user \\
                --master-password-file /home/zttest/master.txt
            as_user udisksctl unmount --no-user-interaction -b /dev/sda1 >unmount.out 2>&1
            run_headless erase /zt-share/erase.script user \\
                --master-password-file /home/zttest/master.txt
            record_machine erased
            """.replace("$MASTER", MASTER_PASSWORD), disks=[drive(security="unlocked")],
            files={"erase.script": ERASE})
        self.check("/media/zttest/ZDRIVE" in m.read("mount.out"), "udisks2 did not mount it", m)
        self.check(alert("DriveBusyError", "DriveBusyErrorDesc") in m.read("busy.transcript"),
                   "the erase of a drive with a mounted partition was not refused as busy", m)
        self.check(m.exit_status("busy") == 4, "the refused erase did not end with status 4", m)
        self.check(alert("SecureEraseComplete", "SecureEraseInfo") in m.read("erase.transcript"),
                   "the erase did not finish once the partition was unmounted", m)
        history = m.state()["history"]
        prepare = [i for i, entry in enumerate(history) if " f3 " in entry]
        self.check(prepare and history[prepare[-1] + 1].split()[1] == "f4",
                   "erase unit did not follow erase prepare directly: %s" % history, m)
        self.check(m.state()["erases"] == 1, "the drive was not erased", m)
        self.check(self.data_is_gone(m), "the drive's data is still there", m)

    def test_a_drive_unplugged_during_the_erase_is_never_told_as_erased(self):
        m = self.boot("""
            plug_drive
            as_user sh -c 'printf "%s" "$MASTER" >~/master.txt && chmod 600 ~/master.txt'
            run_headless erase /zt-share/erase.script user \\
                --master-password-file /home/zttest/master.txt
            """.replace("$MASTER", MASTER_PASSWORD),
            disks=[drive(eraseSeconds=30, unplugAt="ata f4")], files={"erase.script": ERASE})
        transcript = m.read("erase.transcript")
        self.check(alert("SecureEraseComplete", "SecureEraseInfo") not in transcript,
                   "an interrupted erase was told as finished", m)
        self.check(alert("SecureEraseFailed", "SecureEraseFailedInfo") in transcript,
                   "the interrupted erase was not told as failed", m)
        self.check(m.exit_status("erase") == 4, "the interrupted erase did not end with 4", m)

    def test_unlocked_by_keyboard_in_the_terminal_with_only_the_helper_as_root(self):
        m = self.boot("""
            plug_drive
            in_terminal "$ZT_UTILITY; echo \\$? >/tmp/terminal.status; sleep 60"
            wait_for 60 screen_shows "Password:"
            ps -eo user:16,args | grep '[z]antrel-unlock' >terminal.ps
            terminal screen >terminal.before
            terminal keys -l "$PASSWORD"
            terminal keys Enter
            wait_for 60 test -e /tmp/terminal.status
            cp /tmp/terminal.status terminal.status
            wait_for 30 grep -q ' /media/zttest/ZDRIVE ' /proc/mounts
            cat /media/zttest/ZDRIVE/hello.txt >terminal.readback.out 2>&1
            """.replace("$PASSWORD", PASSWORD), disks=[drive()])
        processes = [line.split()[:2] for line in m.read("terminal.ps").splitlines()]
        self.check(["zttest", m.read("utility.path").strip()] in processes,
                   "the utility did not run as the person", m)
        helper = [p for p in processes if p[1].endswith("/zantrel-unlock-helper")]
        self.check(len(helper) == 1, "not one helper", m)
        self.check([p for p in processes if p[0] != "zttest"] == helper,
                   "something of the utility's but its helper runs as another user", m)
        self.check(m.exit_status("terminal") == 0, "the terminal's unlock did not end with 0", m)
        self.check(m.read("terminal.readback.out") == FILE_CONTENT, "the file did not read back", m)

    def test_hdparm_and_the_utility_work_the_same_drive(self):
        # hdparm sets a password, the drive is switched off and on (unplugged and plugged back
        # in), the utility unlocks it and removes the password, and hdparm sees none.
        m = self.boot("""
            plug_drive
            hdparm --user-master u --security-set-pass "$PASSWORD" /dev/sda >set.out 2>&1
            unplug_drive
            plug_drive
            hdparm -I /dev/sda >before.out 2>&1
            run_headless unlock /zt-share/unlock.script root --device /dev/sda
            hdparm -I /dev/sda >after.out 2>&1
            """.replace("$PASSWORD", PASSWORD), disks=[drive(security="disabled", password=None)],
            files={"unlock.script": UNLOCK_AND_REMOVE})

        before, after = hdparm_security(m.read("before.out")), hdparm_security(m.read("after.out"))
        self.check(before.get("enabled") is True and before.get("locked") is True,
                   "hdparm's password did not lock the drive at power-on: %s" % before, m)
        self.check(m.exit_status("unlock") == 0, "the utility did not unlock hdparm's password", m)
        self.check(after.get("enabled") is False and after.get("locked") is False,
                   "hdparm still sees a password or a lock: %s" % after, m)

    def test_a_password_set_by_the_person_locks_the_drive_at_power_on(self):
        # The person sets a password at level maximum through the helper, on the drive named
        # (discovery serves only drives with a password set); the drive is switched off and on
        # (unplugged and plugged back in), hdparm sees it locked at that level, and the utility
        # finds it and unlocks it with the new password.
        m = self.boot("""
            plug_drive
            run_headless set /zt-share/set.script user --device /dev/sda
            unplug_drive
            plug_drive
            hdparm -I /dev/sda >before.out 2>&1
            run_headless unlock /zt-share/unlock.script user
            hdparm -I /dev/sda >after.out 2>&1
            as_user "$ZT_UTILITY" --list --json >/zt-share/list.json 2>/zt-share/list.stderr
            echo $? >/zt-share/list.status
            """, disks=[drive(security="disabled", password=None)],
            files={"set.script": SET_PASSWORD, "unlock.script": UNLOCK_NEW})

        self.check(m.exit_status("set") == 0, "the password was not set", m)
        before_text = m.read("before.out")
        before, after = hdparm_security(before_text), hdparm_security(m.read("after.out"))
        self.check(before.get("enabled") is True and before.get("locked") is True,
                   "the password set did not lock the drive at power-on: %s" % before, m)
        self.check("Security level maximum" in before_text,
                   "hdparm does not see the level maximum:\n" + before_text, m)
        self.check(m.exit_status("unlock") == 0, "the new password did not unlock the drive", m)
        self.check(after.get("enabled") is True and after.get("locked") is False,
                   "hdparm does not see the drive unlocked with its password: %s" % after, m)
        # The list, found by discovery and read through the helper, agrees with hdparm.
        self.check(m.read("list.status").strip() == "0", "the list failed", m)
        listed = json.loads(m.read("list.json"))
        self.check(len(listed) == 1, "not one drive listed: %s" % listed, m)
        security = listed[0]["security"]
        self.check(listed[0]["node"] == "/dev/sda" and listed[0]["serial"] == "SE0001" and
                   security["enabled"] is True and security["locked"] is False and
                   security["level"] == "maximum" and security["frozen"] is False,
                   "the list does not agree with hdparm: %s" % listed, m)


def hdparm_security(text):
    """The flags of `hdparm -I`'s Security section: {"enabled": True, "locked": False, ...}."""
    flags = {}
    section = text[text.find("Security:"):] if "Security:" in text else ""
    for line in section.splitlines()[1:]:
        words = line.split()
        if not words or not line.startswith("\t"):
            break
        if words[0] == "not" and len(words) == 2:
            flags[words[1]] = False
        elif len(words) == 1:
            flags[words[0]] = True
    return flags


def main():
    global BUILD_DIR
    if len(sys.argv) != 3:
        sys.exit("usage: vm_test.py BUILD_DIR CASE")
    missing = vm.missing_tools()
    if missing:
        print("skipped: this host has no " + ", ".join(missing))
        sys.exit(SKIPPED)
    if os.geteuid() != 0:
        print("skipped: QEMU's share of the host's root needs root to read every file")
        sys.exit(SKIPPED)
    BUILD_DIR = os.path.abspath(sys.argv[1])
    result = unittest.main(argv=[sys.argv[0], sys.argv[2]], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
