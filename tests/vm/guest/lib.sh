# What the cases do in the test machine, sourced by boot.sh. Every path a case writes is in
# /zt-share, which the host reads once the machine is off.

ZT_USER=zttest
ZT_GADGET=/sys/kernel/config/usb_gadget/zt
ZT_FUNCTIONFS=/dev/ffs-zt

# The utility installed as a person would install it: its Debian package when the host built
# them (ZT_PACKAGES, a folder of .deb files; its dependencies are the host's), else the build
# folder's `cmake --install`, with the polkit action copied where polkitd reads actions.
# ZT_UTILITY is the installed utility.
install_utility() {
    if [ -n "${ZT_PACKAGES:-}" ]; then
        # No man-db index rebuilt for the manual page: a minute of software emulation.
        rm -f /var/lib/man-db/auto-update
        dpkg -i "$ZT_PACKAGES"/zantrel-unlock_*.deb >/zt-share/install.log 2>&1 ||
            { cat /zt-share/install.log; return 1; }
        ZT_UTILITY=/usr/bin/zantrel-unlock
    else
        cmake --install "$ZT_BUILD" >/zt-share/install.log 2>&1 ||
            { cat /zt-share/install.log; return 1; }
        cp /usr/local/share/polkit-1/actions/org.zantrel.unlock.policy /usr/share/polkit-1/actions/
        ZT_UTILITY=/usr/local/bin/zantrel-unlock
    fi
    echo "$ZT_UTILITY" >/zt-share/utility.path
}

# The test user, and what a desktop session's polkit agent would grant them: no agent runs
# here, so a rule answers for it.
grant_the_test_user() {
    useradd -m -u 4711 -U -s /bin/bash "$ZT_USER"
    mkdir -p /etc/polkit-1/rules.d
    cat >/etc/polkit-1/rules.d/50-zt-test-user.rules <<RULES
polkit.addRule(function(action, subject) {
    var granted = ["org.zantrel.unlock.helper",
                   "org.freedesktop.udisks2.filesystem-mount",
                   "org.freedesktop.udisks2.rescan"];
    if (subject.user == "$ZT_USER" && granted.indexOf(action.id) >= 0)
        return polkit.Result.YES;
});
RULES
}

# Runs a command as the test user, with no privilege left.
as_user() {
    setpriv --reuid="$ZT_USER" --regid="$ZT_USER" --init-groups --reset-env -- \
        env HOME="/home/$ZT_USER" USER="$ZT_USER" LOGNAME="$ZT_USER" LANG=C.UTF-8 \
        PATH=/usr/local/bin:/usr/bin:/bin TERM=xterm-256color "$@"
}

# Plugs the emulated drive in: the gadget described by DESCRIPTION (default
# /zt-share/disks.json, its first disk), its data in /zt-share/data.img, bound to the dummy
# host controller. Waits for the kernel's disk and for udev to have finished with it; a drive
# that does not come ends the case (status 1).
plug_drive() {
    local description=${1:-/zt-share/disks.json}
    local gadget=$ZT_GADGET
    if [ ! -d "$gadget" ]; then
        mkdir "$gadget"
        echo 0x1d6b >"$gadget/idVendor"
        echo 0x0104 >"$gadget/idProduct"
        echo 0x0200 >"$gadget/bcdUSB"
        mkdir "$gadget/strings/0x409"
        echo "ZT0000000001" >"$gadget/strings/0x409/serialnumber"
        echo "Zantrel Test" >"$gadget/strings/0x409/manufacturer"
        echo "Emulated SATA Bridge" >"$gadget/strings/0x409/product"
        mkdir -p "$gadget/configs/c.1/strings/0x409"
        echo "Bulk-Only" >"$gadget/configs/c.1/strings/0x409/configuration"
        echo 100 >"$gadget/configs/c.1/MaxPower"
        mkdir "$gadget/functions/ffs.zt"
        ln -s "$gadget/functions/ffs.zt" "$gadget/configs/c.1/"
        mkdir -p "$ZT_FUNCTIONFS"
        mount -t functionfs zt "$ZT_FUNCTIONFS"
    fi
    rm -f /run/zt-gadget-ready
    "$ZT_BUILD/zt-usb-drive" --functionfs "$ZT_FUNCTIONFS" --disks "$description" \
        --data /zt-share/data.img --udc-file "$gadget/UDC" --udc dummy_udc.0 \
        --ready-file /run/zt-gadget-ready >>/zt-share/gadget.log 2>&1 &
    ZT_GADGET_PID=$!
    wait_for 30 test -e /run/zt-gadget-ready || { echo "zt-vm: the gadget did not come"; exit 1; }
    wait_for 120 test -b /dev/sda || { echo "zt-vm: no disk appeared"; exit 1; }
    udevadm settle --timeout=60
}

# Unplugs the drive: the gadget is unbound from the host controller and ends.
unplug_drive() {
    echo "" >"$ZT_GADGET/UDC" 2>/dev/null
    kill "$ZT_GADGET_PID" 2>/dev/null
    wait "$ZT_GADGET_PID" 2>/dev/null
    wait_for 30 test ! -e /dev/sda
    udevadm settle --timeout=30
}

# Retries a command for up to SECONDS seconds; its status.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    while ! "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Runs the installed utility headless: run_headless NAME SCRIPT WHO [OPTION...], WHO being
# "user" (the test user, whose utility starts its helper through pkexec) or "root". Its
# transcript, standard output and error and exit status go to /zt-share/NAME.transcript, .out,
# .stderr and .status.
run_headless() {
    local name=$1 script=$2 who=$3
    shift 3
    local runner=()
    [ "$who" = user ] && runner=(as_user)
    "${runner[@]}" env ZANTREL_SCRIPT="$script" ZANTREL_TRANSCRIPT="/zt-share/$name.transcript" \
        "$ZT_UTILITY" "$@" >"/zt-share/$name.out" 2>"/zt-share/$name.stderr"
    echo $? >"/zt-share/$name.status"
}

# What the machine shows after a step: mounts, block devices and udev's view of the disk.
record_machine() {
    local name=$1
    cat /proc/mounts >"/zt-share/$name.mounts"
    lsblk -o NAME,SIZE,TYPE,FSTYPE,LABEL,MOUNTPOINT >"/zt-share/$name.lsblk" 2>&1
    udevadm info --query=property --name=/dev/sda >"/zt-share/$name.udev" 2>&1
}

# A terminal of the test user's (tmux, 100 x 30) running COMMAND.
in_terminal() {
    as_user tmux -S /tmp/zt.tmux new-session -d -x 100 -y 30 "$1"
}

# terminal screen: what the terminal shows; terminal keys KEY...: types into it.
terminal() {
    case $1 in
        screen) as_user tmux -S /tmp/zt.tmux capture-pane -p ;;
        keys) shift; as_user tmux -S /tmp/zt.tmux send-keys "$@" ;;
    esac
}

# Whether the terminal shows TEXT.
screen_shows() {
    terminal screen | grep -qF "$1"
}
