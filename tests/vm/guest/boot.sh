#!/bin/bash
# Process 1 of the test machine, on the overlay of the host's root: mounts what a system has,
# starts the real udev, the system bus, polkit and udisks2, makes the test user, installs the
# utility from the build folder, and runs one case (/zt-share/case.sh, written by the host's
# test with the files it needs). What the case
# leaves in /zt-share, with the kernel log and the services' logs, is read by the host. The
# machine powers off however the case ends.
set -u
. /zt-share/config.sh
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export LANG=C.UTF-8 HOME=/root TERM=xterm-256color
exec >/zt-share/boot.log 2>&1

power_off() {
    dmesg >/zt-share/dmesg.txt 2>&1
    sync
    busybox poweroff -f
}
trap power_off EXIT

mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs -o mode=755,nosuid,nodev run /run
mount -t tmpfs -o mode=1777,nosuid,nodev tmp /tmp
mkdir -p /dev/pts /dev/shm /run/lock
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777,nosuid,nodev shm /dev/shm
mount -t cgroup2 cgroup2 /sys/fs/cgroup 2>/dev/null || true
ln -sf /proc/self/mounts /etc/mtab
hostname zt-vm
rm -f /etc/machine-id
dbus-uuidgen --ensure=/etc/machine-id

step() { echo "zt-vm: $(cut -d' ' -f1 /proc/uptime) $*"; }

step "loading modules"
for module in dummy_hcd libcomposite usb_f_fs usb-storage sd_mod ext4; do
    modprobe "$module" || { echo "zt-vm: cannot load $module"; exit 1; }
done
mount -t configfs configfs /sys/kernel/config

# The machine's own devices need nothing of udev (no coldplug): only the drive, plugged in
# later, is its concern.
step "starting udev"
/lib/systemd/systemd-udevd --daemon

step "starting the system bus, polkit and udisks2"
mkdir -p /run/dbus
dbus-daemon --system --fork
. "$ZT_SOURCE/tests/vm/guest/lib.sh"
install_utility || exit 1
grant_the_test_user
/usr/lib/polkit-1/polkitd --no-debug >/zt-share/polkitd.log 2>&1 &
/usr/libexec/udisks2/udisksd --no-debug >/zt-share/udisksd.log 2>&1 &
gdbus wait --system --timeout 60 org.freedesktop.PolicyKit1 &&
    gdbus wait --system --timeout 60 org.freedesktop.UDisks2 ||
    { echo "zt-vm: polkit or udisks2 did not come"; exit 1; }

step "case"
(cd /zt-share && . /zt-share/case.sh; exit 0) </dev/null
echo $? >/zt-share/case-status
step "case ended"
