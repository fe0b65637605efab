#!/usr/bin/env bash
# Builds the Debian packages and checks them as a person would meet them.
#
#   scripts/packages.sh                 build, lintian, then install into a fresh Debian 12 root,
#                                       run debian/tests there, compare dpkg -L with the README,
#                                       purge and look for anything left behind
#   scripts/packages.sh build OUTDIR    build only: the .deb, .changes and .buildinfo files go
#                                       into OUTDIR
#
# Everything else lives under build-packages/ (ZT_PACKAGES_DIR): the build, lintian's output,
# and the cached Debian 12 base root that each run copies afresh, with apt's downloads. The
# root's mounts and daemons live in a namespace of their own and end with it.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
work=${ZT_PACKAGES_DIR:-$source_dir/build-packages}
mirror=${ZT_DEBIAN_MIRROR:-http://deb.debian.org/debian}
packages=(zantrel-unlock zantrel-unlock-desktop)

say() { echo "== packages: $*"; }
die() {
	echo "packages: $*" >&2
	exit 1
}

# Builds the binary packages with dpkg-buildpackage from a copy of the source tree (its
# tracked files and any new ones not ignored), into $1.
build_packages() {
	local out=$1 version tree
	version=$(dpkg-parsechangelog -l debian/changelog -S Version)
	tree=$work/source/zantrel-unlock-${version%-*}
	rm -rf "$work/source"
	mkdir -p "$tree" "$out"
	git ls-files -z --cached --others --exclude-standard |
		while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
		tar --null -T - -cf - | tar -xf - -C "$tree"
	say "building $version (log: $work/build.log)"
	if ! (cd "$tree" && DEB_BUILD_OPTIONS="parallel=2 ${DEB_BUILD_OPTIONS:-}" \
		dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
		tail -n 60 "$work/build.log" >&2
		die "dpkg-buildpackage failed"
	fi
	rm -f "$out"/zantrel-unlock*_"$version"_*
	mv "$work/source"/zantrel-unlock*_"$version"_* "$out"/
	rm -rf "$work/source"
	ls -l "$out"
}

# lintian on what was built: any error or warning fails the run; its whole output is kept.
run_lintian() {
	local changes=$1
	say "lintian (output: $work/lintian.txt)"
	local status=0
	lintian --display-info --fail-on error,warning "$changes" >"$work/lintian.txt" 2>&1 ||
		status=$?
	cat "$work/lintian.txt"
	[ "$status" -eq 0 ] || die "lintian found errors or warnings (status $status)"
}

# The files the README says the packages install, one "package: path" a line, the library
# folder's <triplet> filled in.
readme_files() {
	local triplet
	triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
	awk '/<!-- installed files: begin -->/ {on = 1; next}
	     /<!-- installed files: end -->/ {on = 0}
	     on && /^[a-z0-9.+-]+:$/ {package = substr($0, 1, length($0) - 1); next}
	     on && /^\// {print package ": " $0}' README.md |
		sed "s|<triplet>|$triplet|" | sort
}

# A fresh copy of the cached Debian 12 base root (made with debootstrap the first time).
fresh_root() {
	local base=$work/cache/bookworm root=$1
	if [ ! -e "$base/.complete" ]; then
		say "making the Debian 12 base root with debootstrap (cached in $base)"
		rm -rf "$base"
		debootstrap --variant=minbase bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
			{
				tail -n 30 "$work/debootstrap.log" >&2
				die "debootstrap failed"
			}
		touch "$base/.complete"
	fi
	if [ -e "$root" ]; then
		# Mounts live only in the namespace of a run, so none is left here; make sure.
		if findmnt -rn -o TARGET | grep -q "^$root"; then die "$root still has mounts"; fi
		rm -rf "$root"
	fi
	cp -a "$base" "$root"
	# No service is started by a package's scripts inside the root.
	printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
	chmod +x "$root/usr/sbin/policy-rc.d"
	mkdir -p "$root/zt/debs" "$root/zt/tests"
	cp "$2"/zantrel-unlock_*.deb "$2"/zantrel-unlock-desktop_*.deb "$root/zt/debs/"
	cp -r debian/tests/. "$root/zt/tests/"
	readme_files >"$root/zt/readme-files"
}

# What runs inside the root, as root, in its own mount and process namespaces.
inside_root() {
	cat <<'EOF'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
fail() { echo "packages (in the root): $*" >&2; exit 1; }
packages="zantrel-unlock zantrel-unlock-desktop"

echo "== in the root: apt install ./zantrel-unlock*.deb and the tests' dependencies"
test_depends=$(sed -n 's/^Depends: *//p' /zt/tests/control | tr ',' '\n' |
	sed 's/^ *//; s/ *$//' | grep -v -e '^zantrel-unlock' -e '^@' -e '^$' | sort -u | tr '\n' ' ')
apt-get update -qq
apt-get install -y -qq --no-install-recommends /zt/debs/*.deb $test_depends >/zt/apt.log 2>&1 ||
	{ tail -n 40 /zt/apt.log >&2; fail "apt install failed"; }
for package in $packages; do
	dpkg-query -W -f '${Status} ${Version}\n' "$package" | grep -q "^install ok installed" ||
		fail "$package is not installed"
done
getent passwd _zantrel-unlock >/dev/null || fail "the system user _zantrel-unlock was not made"

echo "== in the root: the system bus and polkitd, for pkaction"
mkdir -p /run/dbus
dbus-uuidgen --ensure
dbus-daemon --system --fork
/usr/lib/polkit-1/polkitd --no-debug >/zt/polkitd.log 2>&1 &
for _ in $(seq 50); do
	dbus-send --system --print-reply --dest=org.freedesktop.DBus / \
		org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null |
		grep -q true && break
	sleep 0.2
done

# Each test of debian/tests/control, as autopkgtest runs it: status 0 and, without
# allow-stderr, nothing on standard error.
tests=$(sed -n 's/^Tests: *//p' /zt/tests/control | tr ', ' '\n\n' | grep -v '^$')
failed=0
for name in $tests; do
	restrictions=$(awk -v t="$name" '/^Tests:/ {on = index(" " $0 " ", " " t " ") > 0}
	                                 on && /^Restrictions:/ {print}' /zt/tests/control)
	tmp=$(mktemp -d)
	status=0
	(cd "$tmp" && AUTOPKGTEST_TMP="$tmp" /zt/tests/"$name" 2>"$tmp.stderr") || status=$?
	if [ "$status" -ne 0 ]; then
		echo "FAIL $name: status $status"; cat "$tmp.stderr"; failed=1
	elif [ -s "$tmp.stderr" ] && [[ $restrictions != *allow-stderr* ]]; then
		echo "FAIL $name: wrote on standard error"; cat "$tmp.stderr"; failed=1
	else
		echo "PASS $name"
	fi
	rm -rf "$tmp" "$tmp.stderr"
done
[ "$failed" -eq 0 ] || fail "a test of debian/tests failed"

echo "== in the root: dpkg -L against the README's list"
for package in $packages; do
	dpkg -L "$package" | while read -r path; do
		[ -d "$path" ] || echo "$package: $path"
	done
done | sort >/zt/dpkg-files
if ! diff -u /zt/readme-files /zt/dpkg-files; then
	fail "the README's list of installed files (-) differs from dpkg -L (+)"
fi
echo "the README lists the $(wc -l </zt/dpkg-files) files dpkg -L has"

echo "== in the root: purge"
apt-get purge -y -qq $packages >/zt/purge.log 2>&1 || { cat /zt/purge.log >&2; fail "purge failed"; }
left=""
while read -r package path; do
	if [ -e "$path" ] || [ -L "$path" ]; then left="$left $path"; fi
done < <(sed 's/: / /' /zt/dpkg-files)
[ -z "$left" ] || fail "left after the purge:$left"
named=$(find / -xdev \( -path /zt -o -path /proc -o -path /var/cache/apt \) -prune -o \
	-name '*zantrel*' -print)
[ -z "$named" ] || fail "left after the purge: $named"
owned=$(find / -xdev -path /proc -prune -o -user _zantrel-unlock -print)
[ -z "$owned" ] || fail "files of _zantrel-unlock after the purge: $owned"
# The system user stays, as Debian's packages leave theirs: files it may have made elsewhere
# keep an owner no later account inherits.
getent passwd _zantrel-unlock >/dev/null || fail "the system user went with the purge"
echo "nothing of the packages is left; the system user _zantrel-unlock stays"
EOF
}

check_in_root() {
	local out=$1 root=$work/root
	fresh_root "$root" "$out"
	mkdir -p "$work/cache/apt-archives/partial"
	say "installing and testing in a fresh Debian 12 root ($root)"
	# The run's own mount and process namespaces: the mounts and the daemons started inside
	# end with it.
	unshare --mount --pid --fork --propagation private bash -c '
		set -euo pipefail
		root=$1 archives=$2
		mount -t proc proc "$root/proc"
		mount --bind "$archives" "$root/var/cache/apt/archives"
		mount -t tmpfs tmpfs "$root/run"
		mount -t tmpfs tmpfs "$root/tmp"
		cp /etc/resolv.conf "$root/etc/resolv.conf"
		exec chroot "$root" /bin/bash -c "$3"
	' check "$root" "$work/cache/apt-archives" "$(inside_root)"
	rm -rf "$root"
}

mkdir -p "$work"
case "${1:-all}" in
build)
	[ $# -eq 2 ] || die "usage: scripts/packages.sh [build OUTDIR]"
	mkdir -p "$2"
	build_packages "$(realpath "$2")"
	;;
all)
	[ $# -le 1 ] || die "usage: scripts/packages.sh [build OUTDIR]"
	[ "$(id -u)" -eq 0 ] || die "the check in a Debian 12 root needs root (debootstrap, chroot)"
	out=$work/debs
	build_packages "$out"
	run_lintian "$(ls "$out"/zantrel-unlock_*.changes)"
	check_in_root "$out"
	say "done: ${packages[*]} built, lintian clean, installed, tested and purged"
	;;
*)
	die "usage: scripts/packages.sh [build OUTDIR]"
	;;
esac
