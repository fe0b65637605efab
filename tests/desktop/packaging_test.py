#!/usr/bin/python3
"""The desktop launcher, icon and AppStream description: valid for the desktop's own tools, and
installed by `cmake --install` where a desktop looks for them, the launcher starting the
binary that the same install put in place.

Usage: packaging_test.py BUILD_DIR
"""
import configparser
import os
import shlex
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

BUILD_DIR = None

DESKTOP = "share/applications/zantrel-unlock.desktop"
ICON = "share/icons/hicolor/scalable/apps/zantrel-unlock.svg"
METAINFO = "share/metainfo/io.github.zantrel.ZantrelUnlock.metainfo.xml"


def install(prefix, destdir):
    """Runs `cmake --install` of the build into destdir under prefix."""
    env = dict(os.environ, DESTDIR=destdir)
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return destdir + prefix


def desktop_entry(path):
    parser = configparser.RawConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser["Desktop Entry"]


class Installed(unittest.TestCase):
    """One install per prefix: the files are where a desktop looks, and they agree."""

    PREFIXES = ["/usr", "/opt/zantrel test"]  # the second has a space, which Exec must quote

    def setUp(self):
        self.dest = tempfile.TemporaryDirectory(prefix="zt-install-")
        self.addCleanup(self.dest.cleanup)

    def test_files_are_in_place_and_the_launcher_starts_the_installed_binary(self):
        for prefix in self.PREFIXES:
            with self.subTest(prefix=prefix):
                root = install(prefix, os.path.join(self.dest.name, str(len(prefix))))
                for relative in (DESKTOP, ICON, METAINFO):
                    self.assertTrue(os.path.isfile(os.path.join(root, relative)), relative)
                entry = desktop_entry(os.path.join(root, DESKTOP))
                argv = shlex.split(entry["Exec"])
                self.assertEqual(argv, [prefix + "/bin/zantrel-unlock", "--desktop"])
                self.assertEqual(entry["TryExec"], prefix + "/bin/zantrel-unlock")
                binary = root + "/bin/zantrel-unlock"
                self.assertTrue(os.access(binary, os.X_OK), binary)
                self.assertEqual(entry["Name"], "Zantrel Unlock")
                self.assertEqual(entry["Categories"], "System;Utility;")
                self.assertEqual(entry["Terminal"], "false")
                # The icon is found by its name in the hicolor theme.
                self.assertEqual(entry["Icon"] + ".svg", os.path.basename(ICON))
                # AppStream launches the application through this very launcher.
                component = ET.parse(os.path.join(root, METAINFO)).getroot()
                self.assertEqual(component.find("launchable").text, os.path.basename(DESKTOP))
                self.assertEqual(component.find("provides/binary").text,
                                 os.path.basename(binary))

    def test_the_manual_page_names_the_version_the_installed_binary_prints(self):
        root = install("/usr", self.dest.name)
        with open(os.path.join(root, "share/man/man1/zantrel-unlock.1"), encoding="utf-8") as f:
            heading = f.readline()
        version = subprocess.run([root + "/bin/zantrel-unlock", "--version"], capture_output=True,
                                 text=True, check=True).stdout.strip()
        self.assertRegex(version, r"^zantrel-unlock \d+\.\d+\.\d+$")
        self.assertEqual(shlex.split(heading)[4], version, heading)

    def test_desktop_tools_accept_the_installed_files(self):
        root = install("/usr", self.dest.name)
        checks = [
            ["desktop-file-validate", os.path.join(root, DESKTOP)],
            ["appstreamcli", "validate", "--no-net", "--pedantic", os.path.join(root, METAINFO)],
        ]
        for argv in checks:
            with self.subTest(tool=argv[0]):
                done = subprocess.run(argv, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                # Hints and pedantic notes are allowed (System and Utility are both main
                # categories, which earns a hint); errors and warnings are not.
                output = done.stdout + done.stderr
                self.assertNotRegex(output, r"(?m)(\berror: |\bwarning: |^[EW]: )")

    def test_icon_is_a_square_scalable_image(self):
        root = install("/usr", self.dest.name)
        svg = ET.parse(os.path.join(root, ICON)).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")
        x, y, width, height = (float(v) for v in svg.get("viewBox").split())
        self.assertEqual((x, y), (0, 0))
        self.assertEqual(width, height)
        self.assertGreater(len(list(svg.iter())), 3, "the icon draws something")


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main(verbosity=2)
