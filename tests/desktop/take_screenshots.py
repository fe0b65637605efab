#!/usr/bin/python3
"""Takes the README's pictures of the desktop front-end: the main window, the erase warning and
the progress window, each as a PNG cropped to the window, on a simulated drive in a private
Xvfb (see harness.py). Usage: take_screenshots.py BINARY SOURCE_DIR OUTPUT_DIR
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from desktop_test import strings  # noqa: E402
import desktop_test  # noqa: E402


def crop(session, node, a11y, path, margin=0):
    """The screen cut to the node's extents."""
    extents = node.queryComponent().getExtents(a11y.pyatspi.DESKTOP_COORDS)
    whole = path + ".whole.png"
    session.screenshot(whole)
    subprocess.run(["/usr/bin/convert", whole, "-crop", "%dx%d+%d+%d" % (
        extents.width + 2 * margin, extents.height + 2 * margin, max(extents.x - margin, 0),
        max(extents.y - margin, 0)), "+repage", "-strip", path], check=True)
    os.remove(whole)
    print(path)


def window_of(a11y, node):
    """The frame, dialog or alert that holds the node."""
    while node is not None and node.getRole() not in (
            a11y.pyatspi.ROLE_FRAME, a11y.pyatspi.ROLE_DIALOG, a11y.pyatspi.ROLE_ALERT,
            a11y.pyatspi.ROLE_WINDOW):
        node = node.parent
    return node


def main(binary, source_dir, out):
    desktop_test.SOURCE_DIR = source_dir
    en = strings("en")
    os.makedirs(out, exist_ok=True)
    with harness.Session(800, 600) as session:
        machine = {"bridges": [{"name": "bridge0", "password": "secret", "security": "locked",
                                "eraseTime": 1, "eraseSeconds": 3600}]}
        path = os.path.join(session.dir, "machine.json")
        with open(path, "w") as f:
            json.dump(machine, f)
        utility = session.start("utility", [binary, "--desktop"], {"ZANTREL_MACHINE": path})
        window = harness.wait_until(lambda: session.windows(utility.pid), 15, "the window")[0]
        session.focus(window)
        a11y = harness.Accessibility(utility.pid)
        at = a11y.pyatspi
        field = a11y.wait(role=at.ROLE_PASSWORD_TEXT)
        session.click(*a11y.centre(field))
        session.type("secret")
        forgot = a11y.wait(en["ForgotPasswordButton"], at.ROLE_PUSH_BUTTON)
        crop(session, window_of(a11y, forgot), a11y, os.path.join(out, "desktop-main.png"))
        session.click(*a11y.centre(forgot))
        ok = a11y.wait(en["OK"], at.ROLE_PUSH_BUTTON)
        crop(session, window_of(a11y, ok), a11y, os.path.join(out, "desktop-erase-warning.png"))
        session.click(*a11y.centre(ok))
        bar = a11y.wait(role=at.ROLE_PROGRESS_BAR)
        harness.wait_until(lambda: bar.queryValue().currentValue >= 8, 15, "the bar moving")
        crop(session, window_of(a11y, bar), a11y, os.path.join(out, "desktop-erase-progress.png"))


if __name__ == "__main__":
    harness.time_limit(120)
    main(*sys.argv[1:4])
