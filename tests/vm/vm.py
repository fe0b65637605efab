#!/usr/bin/python3
"""The test machine: Debian's own kernel under QEMU (software emulation, no KVM needed), on an
initramfs of our own that makes the host's root, shared read-only over virtio-9p, the lower
layer of a tmpfs overlay, then runs one case in it (guest/boot.sh). The machine's only disk is
the emulated USB drive its case plugs in (zt-usb-drive on the kernel's dummy host controller):
QEMU is given no block device at all. A case's files, and what it leaves, are in a folder
shared writable at /zt-share.

Used by vm_test.py; by hand: vm.py BUILD_DIR SHARE_DIR, the share holding the case's guest
script (case.sh, run by bash with guest/lib.sh's functions) and what it needs (disks.json and
data.img for a drive).
"""
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# What the initramfs loads to reach the host's root, in order.
EARLY_MODULES = [
    "drivers/virtio/virtio_ring.ko", "drivers/virtio/virtio.ko",
    "drivers/virtio/virtio_pci_legacy_dev.ko", "drivers/virtio/virtio_pci_modern_dev.ko",
    "drivers/virtio/virtio_pci.ko", "fs/netfs/netfs.ko", "fs/fscache/fscache.ko",
    "net/9p/9pnet.ko", "net/9p/9pnet_virtio.ko", "fs/9p/9p.ko", "fs/overlayfs/overlay.ko",
]


class MachineError(Exception):
    pass


def kernel():
    """The newest installed Debian kernel whose modules include the dummy host controller:
    (image, version), or None."""
    found = []
    for image in glob.glob("/boot/vmlinuz-*"):
        version = image[len("/boot/vmlinuz-"):]
        modules = "/lib/modules/" + version + "/kernel/"
        if all(os.path.exists(modules + m) for m in EARLY_MODULES) and os.path.exists(
                modules + "drivers/usb/gadget/udc/dummy_hcd.ko"):
            found.append((os.path.getmtime(image), image, version))
    if not found:
        return None
    _, image, version = max(found)
    return image, version


def missing_tools():
    """What the machine needs and this host lacks (names of programs or files)."""
    needed = ["/usr/bin/qemu-system-x86_64", "/bin/busybox", "/usr/bin/cpio"]
    missing = [path for path in needed if not os.path.exists(path)]
    if kernel() is None:
        missing.append("a Debian kernel with dummy_hcd (linux-image-amd64)")
    return missing


def initramfs(build_dir):
    """The initramfs, made once per build folder and kernel: busybox, the early modules and
    guest/init."""
    image, version = kernel()
    path = os.path.join(build_dir, "vm", "initramfs-" + version + ".cpio.gz")
    init = os.path.join(SOURCE_DIR, "tests", "vm", "guest", "init")
    if os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(init):
        return path
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with tempfile.TemporaryDirectory() as root:
        for folder in ("bin", "lib/modules", "proc", "sys", "dev"):
            os.makedirs(os.path.join(root, folder))
        shutil.copy("/bin/busybox", os.path.join(root, "bin", "busybox"))
        for module in EARLY_MODULES:
            shutil.copy("/lib/modules/" + version + "/kernel/" + module,
                        os.path.join(root, "lib", "modules"))
        shutil.copy(init, os.path.join(root, "init"))
        os.chmod(os.path.join(root, "init"), 0o755)
        names = subprocess.run(["find", "."], cwd=root, check=True, capture_output=True).stdout
        archive = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=root, check=True,
                                 input=names, capture_output=True).stdout
    # Two machines may start at once in a fresh build folder: each writes its own file and
    # the last rename wins (both hold the same archive).
    temporary = "%s.%d.new" % (path, os.getpid())
    with gzip.open(temporary, "wb", compresslevel=1) as f:
        f.write(archive)
    os.replace(temporary, path)
    return path


def run(build_dir, share, timeout=240, cpus=1):
    """Boots the machine for one case and waits for it to power off. Returns the case's exit
    status; raises MachineError (with the console's and the boot log's tails) when the machine
    did not get to the end of the case within timeout seconds or did not run it."""
    image, _ = kernel()
    build_dir = os.path.abspath(build_dir)
    with open(os.path.join(share, "config.sh"), "w") as f:
        f.write("ZT_SOURCE=%s\nZT_BUILD=%s\n" % (SOURCE_DIR, build_dir))
        # The packages to install instead of the build folder, where the host built them.
        if os.environ.get("ZT_VM_PACKAGES"):
            f.write("ZT_PACKAGES=%s\n" % os.path.abspath(os.environ["ZT_VM_PACKAGES"]))
    for stale in ("case-status", "boot.log", "dmesg.txt"):
        if os.path.exists(os.path.join(share, stale)):
            os.remove(os.path.join(share, stale))
    console = os.path.join(share, "console.log")
    command = [
        "qemu-system-x86_64", "-machine", "q35,accel=tcg", "-cpu", "max", "-m", "1024",
        "-smp", str(cpus), "-nodefaults", "-no-reboot", "-display", "none",
        "-serial", "file:" + console, "-nic", "none",
        "-kernel", image, "-initrd", initramfs(build_dir),
        "-append", "console=ttyS0 quiet loglevel=4 panic=-1 mitigations=off",
        "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
        "-virtfs", "local,path=%s,mount_tag=ztshare,security_model=none" % share,
    ]
    started = time.monotonic()
    machine = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    try:
        output, _ = machine.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        machine.kill()
        output, _ = machine.communicate()
        raise MachineError("the machine did not power off within %d s\n%s" %
                           (timeout, tails(share, output)))
    status_file = os.path.join(share, "case-status")
    if not os.path.exists(status_file):
        raise MachineError("the case did not run to its end (QEMU exit %d after %.0f s)\n%s" %
                           (machine.returncode, time.monotonic() - started, tails(share, output)))
    with open(status_file) as f:
        return int(f.read().strip() or "-1")


def tails(share, qemu_output=b""):
    """The last lines of what QEMU, the console, the boot script and the kernel said."""
    parts = []
    if qemu_output:
        parts.append("--- qemu ---\n" + qemu_output.decode(errors="replace")[-2000:])
    for name in ("console.log", "boot.log", "dmesg.txt"):
        path = os.path.join(share, name)
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                parts.append("--- %s ---\n%s" % (name, "".join(f.readlines()[-40:])))
    return "\n".join(parts)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: vm.py BUILD_DIR SHARE_DIR")
    try:
        status = run(sys.argv[1], os.path.abspath(sys.argv[2]))
    except MachineError as e:
        sys.exit(str(e))
    print("the case ended with status %d" % status)
    sys.exit(status)
