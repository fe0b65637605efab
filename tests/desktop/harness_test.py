#!/usr/bin/python3
"""The harness itself, with zenity as the program: typed keys arrive as text, the accessibility
tree shows the dialog, and closing the session leaves no process or folder behind.
Usage: harness_test.py
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class Harness(unittest.TestCase):
    def test_keys_reach_the_focused_field_and_the_tree_shows_it_then_all_is_gone(self):
        session = harness.Session()
        with session:
            entry = session.start("zenity", ["zenity", "--entry", "--title", "Probe",
                                             "--text", "Drive password"],
                                  stdout=subprocess.PIPE)
            window = harness.wait_until(lambda: session.windows(entry.pid), 15,
                                        "the dialog")[0]
            a11y = harness.Accessibility(entry.pid)
            field = a11y.wait(role=a11y.pyatspi.ROLE_TEXT)
            self.assertIn("Drive password", a11y.texts())
            session.focus(window)
            self.assertEqual(session.focused_window(), window)
            # The toolkit learns of the focus a moment after the server has given it.
            harness.wait_until(lambda: a11y.state(field, a11y.pyatspi.STATE_FOCUSED), 10,
                               "the focus in the field")
            session.type("Grüße 1")
            harness.wait_until(lambda: field.queryText().characterCount == 7, 5, "the text")
            session.key("Return")
            out, _ = entry.communicate(timeout=10)
            self.assertEqual(out.decode(), "Grüße 1\n")
            pids = [p.pid for _, p in session._processes]
            folder = session.dir
        # (The display's number is free again at once, and a test running beside this one may
        # take it: its socket says nothing.)
        for pid in pids:
            self.assertFalse(os.path.exists("/proc/%d" % pid), pid)
        self.assertFalse(os.path.exists(folder))


if __name__ == "__main__":
    harness.time_limit(60)
    unittest.main(verbosity=2, warnings="ignore")
