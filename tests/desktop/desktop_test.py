#!/usr/bin/python3
"""The desktop front-end end to end: the real binary with --desktop in a virtual X server,
on a simulated machine, worked with real key and mouse events (xdotool) and read back through
the accessibility tree (AT-SPI). What reached the drive is judged from the simulated bus log,
as the terminal tests judge it; what the person saw from the accessible names and texts.

Usage: desktop_test.py BINARY SOURCE_DIR CASE
Each case runs in a process of its own (pyatspi keeps the bus it first connected to), on a
display and a session bus of its own. Exit status 77: the binary has no desktop front-end.
"""
import json
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

BINARY = SOURCE_DIR = None
SKIPPED = 77

# Bridge selectors as the bus log names them.
UNLOCK, MOUNT, SET_PASSWORD, DISABLE_PASSWORD, ERASE_PREPARE, ERASE_UNIT = 1, 2, 5, 6, 7, 8


def strings(language):
    """The strings table of a language: key -> text."""
    path = os.path.join(SOURCE_DIR, "resources", language + ".lproj", "Localizable.strings")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    table = {}
    quoted = r'"((?:[^"\\]|\\.)*)"'
    for key, value in re.findall(quoted + r"\s*=\s*" + quoted + r"\s*;", text):
        table[key] = re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m[1], m[1]), value)
    return table


def block_hex(password):
    """The 32-byte password block as the bus log shows it."""
    return (password.encode("ascii") + bytes(32 - len(password))).hex()


def locked_drive(erase_seconds=2.0):
    return {"name": "bridge0", "password": "secret", "security": "locked", "eraseTime": 1,
            "eraseSeconds": erase_seconds}


class Run:
    """The utility on a simulated machine in a session: its process, its accessibility tree,
    its bus log and what it wrote."""

    def __init__(self, session, machine=None, env=None, options=("--desktop",)):
        self.session = session
        machine = dict(machine or {"bridges": [locked_drive()]})
        self.bus_log = os.path.join(session.dir, "bus.log")
        machine["commandLog"] = self.bus_log
        path = os.path.join(session.dir, "machine.json")
        with open(path, "w") as f:
            json.dump(machine, f)
        self.out_path = os.path.join(session.dir, "utility.out")
        with open(self.out_path, "wb") as out:
            self.process = session.start("utility", [BINARY, *options],
                                         env=dict({"ZANTREL_MACHINE": path}, **(env or {})),
                                         stdout=out)
        self.a11y = harness.Accessibility(self.process.pid)
        self.at = self.a11y.pyatspi

    def window(self, timeout=15):
        """The utility's first mapped X window, once there is one, with the focus in it."""
        window = harness.wait_until(lambda: self.session.windows(self.process.pid), timeout,
                                    "a window of the utility")[0]
        self.session.focus(window)
        return window

    def exit_status(self, timeout=15):
        try:
            return self.process.wait(timeout)
        except Exception:
            return None

    def sent(self, selector, result="0x00000000"):
        """Whether the bus log holds a command for the selector that ended with result."""
        start = "cmd bridge0 %d " % selector
        return any(line.startswith(start) and line.endswith(result)
                   for line in self.log_lines())

    def log_lines(self):
        try:
            with open(self.bus_log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def out(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode(errors="replace")

    def click(self, node):
        self.session.click(*self.a11y.centre(node))

    def diagnostics(self):
        return "\n--- tree:\n%s\n--- bus log:\n%s\n--- stderr:\n%s" % (
            self.a11y.texts() if self.process.poll() is None else "(ended)",
            "\n".join(self.log_lines()), self.session.log("utility"))


class DesktopCase(unittest.TestCase):
    """Each test gets a fresh session; the utility is ended with it."""

    def setUp(self):
        self.session = harness.Session()
        self.session.__enter__()
        self.addCleanup(self.session.close)
        self.en = strings("en")
        self.de = strings("de")

    def start(self, machine=None, env=None, options=("--desktop",)):
        run = Run(self.session, machine, env, options)
        run.window()
        self.at = run.at
        return run

    def field(self, run):
        return run.a11y.wait(role=self.at.ROLE_PASSWORD_TEXT)

    def text_of(self, node):
        text = node.queryText()
        return text.getText(0, text.characterCount)

    def length_of(self, node):
        """How many characters the field holds (a password field may show none of them)."""
        return node.queryText().characterCount

    def type_password(self, run, password):
        field = self.field(run)
        run.click(field)
        harness.wait_until(lambda: run.a11y.state(field, self.at.STATE_FOCUSED), 5,
                           "the focus in the password field")
        self.session.type(password)
        harness.wait_until(lambda: self.length_of(field) == len(password), 5,
                           "the typed password in the field")
        return field

    # -- unlocking -----------------------------------------------------------------------------

    def test_typed_password_is_hidden_and_enter_unlocks(self):
        run = self.start()
        field = self.type_password(run, "secret")
        self.assertNotIn("secret", self.text_of(field), "the field shows no clear text")
        self.session.key("Return")
        self.assertEqual(run.exit_status(), 0, run.diagnostics())
        self.assertIn("cmd bridge0 1 in=%s out=0 -> 0x00000000" % block_hex("secret"),
                      run.log_lines())
        self.assertTrue(run.sent(MOUNT))
        self.assertFalse(run.sent(DISABLE_PASSWORD))

    def test_wrong_password_alert_says_so_and_empties_the_field(self):
        run = self.start()
        self.type_password(run, "secrex")
        run.click(run.a11y.wait(self.en["UnlockButton"], self.at.ROLE_PUSH_BUTTON))
        alert = run.a11y.wait(predicate=lambda n: self.en["PasswordError"] in run.a11y.texts(n)
                              and n.getRole() in (self.at.ROLE_ALERT, self.at.ROLE_DIALOG))
        texts = " ".join(run.a11y.texts(alert))
        self.assertIn(self.en["PasswordErrorDesc"], texts)
        self.assertTrue(run.sent(UNLOCK, "0xe00002e2"), run.diagnostics())
        self.session.key("Return")  # the alert's default button
        run.a11y.wait_gone(self.en["PasswordError"])
        field = self.field(run)
        self.assertEqual(self.length_of(field), 0, "the wrong password is not kept")
        # Enter again sends nothing, the field being empty; the events are handled in order,
        # so by the end of the run the bus log holds whatever it sent.
        self.session.focus(run.window())
        self.session.key("Return")
        self.session.key("ctrl+q")
        self.assertEqual(run.exit_status(), 3, run.diagnostics())
        self.assertEqual([line for line in run.log_lines() if line.startswith("cmd bridge0 1 ")],
                         ["cmd bridge0 1 in=%s out=0 -> 0xe00002e2" % block_hex("secrex")])
        self.assertEqual(run.out(), "Error ZTCmdUnlock failed!")

    def test_clicked_checkbox_removes_the_password(self):
        run = self.start()
        box = run.a11y.wait(self.en["RemovePasswordBox"], self.at.ROLE_CHECK_BOX)
        self.assertFalse(run.a11y.state(box, self.at.STATE_CHECKED))
        run.click(box)
        harness.wait_until(lambda: run.a11y.state(box, self.at.STATE_CHECKED), 5,
                           "the checkbox ticked")
        self.type_password(run, "secret")
        run.click(run.a11y.wait(self.en["UnlockButton"], self.at.ROLE_PUSH_BUTTON))
        self.assertEqual(run.exit_status(), 0, run.diagnostics())
        self.assertTrue(run.sent(DISABLE_PASSWORD), run.diagnostics())
        self.assertTrue(run.sent(MOUNT))

    # -- erasing -------------------------------------------------------------------------------

    def warning(self, run):
        return run.a11y.wait(predicate=lambda n: n.getRole() in (
            self.at.ROLE_ALERT, self.at.ROLE_DIALOG) and any(
                self.en["WarnString"] in t for t in run.a11y.texts(n)))

    def test_erase_from_its_button_through_the_progress_window_to_the_completion_alert(self):
        run = self.start({"bridges": [locked_drive(3)]})
        forgot = run.a11y.wait(self.en["ForgotPasswordButton"], self.at.ROLE_PUSH_BUTTON)
        run.click(forgot)
        warning = self.warning(run)
        texts = " ".join(run.a11y.texts(warning))
        self.assertIn(self.en["TimeRequired"].replace("^0", "2").strip(), texts)
        self.assertIn(self.en["EraseDriveNames"].replace("^1", "bridge0").strip(), texts)
        run.click(run.a11y.wait(self.en["Cancel"], self.at.ROLE_PUSH_BUTTON))
        run.a11y.wait_gone(self.en["WarnString"])
        self.assertFalse(run.sent(ERASE_UNIT), "cancelled: nothing erased")
        run.click(run.a11y.wait(self.en["ForgotPasswordButton"], self.at.ROLE_PUSH_BUTTON))
        self.warning(run)
        self.session.key("Return")  # Cancel is the default button: Enter erases nothing
        run.a11y.wait_gone(self.en["WarnString"])
        self.assertFalse(run.sent(ERASE_UNIT), "Enter on the warning: nothing erased")
        run.click(run.a11y.wait(role=self.at.ROLE_PASSWORD_TEXT))  # the pointer moves away first
        run.click(run.a11y.wait(self.en["ForgotPasswordButton"], self.at.ROLE_PUSH_BUTTON))
        self.warning(run)
        run.click(run.a11y.wait(self.en["EraseButton"], self.at.ROLE_PUSH_BUTTON))
        bar = run.a11y.wait(role=self.at.ROLE_PROGRESS_BAR)
        self.assertIn(self.en["EraseWindowExplanation"], run.a11y.texts(), run.diagnostics())
        value = bar.queryValue()
        self.assertEqual(value.maximumValue, 120, "the estimate of 2 minutes, in seconds")
        harness.wait_until(lambda: value.currentValue >= 1, 5, "the bar moving on")
        run.a11y.wait(predicate=lambda n: n.getRole() in (self.at.ROLE_ALERT,
                                                          self.at.ROLE_DIALOG)
                      and self.en["SecureEraseComplete"] in " ".join(run.a11y.texts(n)),
                      timeout=15)
        self.assertTrue(run.sent(ERASE_UNIT), run.diagnostics())
        self.session.key("Return")
        self.assertEqual(run.exit_status(), 0, run.diagnostics())
        self.assertTrue(run.sent(MOUNT))

    def test_the_enhanced_erase_button_sends_the_enhanced_erase(self):
        drive = locked_drive(2)
        drive.update({"enhancedErase": True, "enhancedEraseTime": 3})
        run = self.start({"bridges": [drive]})
        run.click(run.a11y.wait(self.en["ForgotPasswordButton"], self.at.ROLE_PUSH_BUTTON))
        warning = self.warning(run)
        texts = " ".join(run.a11y.texts(warning))
        self.assertIn(self.en["TimeRequired"].replace("^0", "2").strip(), texts)
        self.assertIn(self.en["EnhancedTimeRequired"].replace("^2", "6").strip(), texts)
        run.click(run.a11y.wait(self.en["EnhancedEraseButton"], self.at.ROLE_PUSH_BUTTON))
        bar = run.a11y.wait(role=self.at.ROLE_PROGRESS_BAR)
        self.assertEqual(bar.queryValue().maximumValue, 360,
                         "the enhanced estimate of 6 minutes, in seconds")
        run.a11y.wait(predicate=lambda n: n.getRole() in (self.at.ROLE_ALERT,
                                                          self.at.ROLE_DIALOG)
                      and self.en["SecureEraseComplete"] in " ".join(run.a11y.texts(n)),
                      timeout=15)
        self.assertIn("cmd bridge0 8 in=02000000 out=0 -> 0x00000000", run.log_lines(),
                      run.diagnostics())
        self.session.key("Return")
        self.assertEqual(run.exit_status(), 0, run.diagnostics())

    def test_a_master_password_typed_in_its_window_goes_with_the_erase(self):
        drive = locked_drive(1)
        drive.update({"masterPassword": "factory", "eraseNeedsMasterPassword": True})
        run = self.start({"bridges": [drive]})
        run.click(run.a11y.wait(self.en["ForgotPasswordButton"], self.at.ROLE_PUSH_BUTTON))
        run.a11y.wait(self.en["MasterPasswordPrompt"])
        self.assertNotIn(self.en["WarnString"], run.a11y.texts(), "no warning before it")
        self.session.key("Escape")  # Cancel: back to the main window, nothing sent
        run.a11y.wait(self.en["UnlockButton"], self.at.ROLE_PUSH_BUTTON)
        self.assertFalse(run.sent(ERASE_PREPARE), run.diagnostics())
        run.click(run.a11y.wait(role=self.at.ROLE_PASSWORD_TEXT))  # the pointer moves away first
        run.click(run.a11y.wait(self.en["ForgotPasswordButton"], self.at.ROLE_PUSH_BUTTON))
        run.a11y.wait(self.en["MasterPasswordPrompt"])
        self.session.focus(run.window())
        self.type_password(run, "factory")
        self.session.key("Return")  # Continue, then the warning
        self.warning(run)
        run.click(run.a11y.wait(self.en["EraseButton"], self.at.ROLE_PUSH_BUTTON))
        run.a11y.wait(predicate=lambda n: n.getRole() in (self.at.ROLE_ALERT,
                                                          self.at.ROLE_DIALOG)
                      and self.en["SecureEraseComplete"] in " ".join(run.a11y.texts(n)),
                      timeout=15)
        self.assertIn("cmd bridge0 7 in=%s out=0 -> 0x00000000" % block_hex("factory"),
                      run.log_lines())
        self.assertTrue(run.sent(ERASE_UNIT), run.diagnostics())
        self.session.key("Return")
        self.assertEqual(run.exit_status(), 0, run.diagnostics())

    # -- setting a password --------------------------------------------------------------------

    def open_set_password(self, run):
        """Set Password… from the menu bar, once its window shows its prompt."""
        run.click(run.a11y.wait(self.en["AppMenuTitle"], predicate=lambda n: n.getRole() in (
            self.at.ROLE_MENU, self.at.ROLE_MENU_ITEM) and n.parent.getRole() ==
            self.at.ROLE_MENU_BAR))
        run.click(run.a11y.wait(self.en["SetPasswordItem"], self.at.ROLE_MENU_ITEM))
        run.a11y.wait(self.en["SetPasswordPrompt"])

    def type_into(self, run, label, password):
        field = run.a11y.wait(self.en[label], self.at.ROLE_PASSWORD_TEXT)
        run.click(field)
        harness.wait_until(lambda: run.a11y.state(field, self.at.STATE_FOCUSED), 5,
                           "the focus in the field " + label)
        self.session.type(password)
        harness.wait_until(lambda: self.length_of(field) == len(password), 5,
                           "the typed password in the field " + label)

    def test_a_password_set_in_its_window_reaches_the_drive_with_its_level(self):
        run = self.start({"bridges": [{"name": "bridge0", "security": "disabled"}]})
        self.open_set_password(run)
        shown = run.a11y.texts()
        for key in ("SetPasswordWarning", "MaximumLevelBox", "SetPasswordButton"):
            self.assertTrue(any(self.en[key] in t for t in shown), (key, shown))
        self.session.key("Escape")  # Cancel: back to the main window, nothing sent
        run.a11y.wait(self.en["UnlockButton"], self.at.ROLE_PUSH_BUTTON)
        self.assertFalse(run.sent(SET_PASSWORD), run.diagnostics())
        run.click(run.a11y.wait(role=self.at.ROLE_PASSWORD_TEXT))  # the pointer moves away first
        self.open_set_password(run)
        self.session.focus(run.window())
        self.type_into(run, "NewPasswordLabel", "n3w pass")
        self.type_into(run, "RepeatPasswordLabel", "n3w pass")
        box = run.a11y.wait(self.en["MaximumLevelBox"], self.at.ROLE_CHECK_BOX)
        run.click(box)
        harness.wait_until(lambda: run.a11y.state(box, self.at.STATE_CHECKED), 5,
                           "the level box ticked")
        self.session.key("Return")  # Set Password is the default button
        run.a11y.wait(predicate=lambda n: n.getRole() in (self.at.ROLE_ALERT,
                                                          self.at.ROLE_DIALOG)
                      and self.en["PasswordSet"] in " ".join(run.a11y.texts(n)))
        self.assertIn("cmd bridge0 5 in=0001%s out=0 -> 0x00000000" % block_hex("n3w pass"),
                      run.log_lines(), run.diagnostics())
        self.session.key("Return")
        run.a11y.wait(self.en["UnlockButton"], self.at.ROLE_PUSH_BUTTON)
        self.session.key("ctrl+q")
        self.assertEqual(run.exit_status(), 0, run.diagnostics())

    # -- the drives window ----------------------------------------------------------------------

    def test_the_drives_window_shows_every_drive_whole_and_closes(self):
        run = self.start({"bridges": [
            {"name": "bridge0", "password": "pw", "security": "locked"},
            {"name": "right", "password": "pw", "security": "unlocked", "level": "maximum",
             "enhancedErase": True, "eraseTime": 1}]})
        expected = (
            "bridge0: ZANTREL SIMULATED DISK, serial bridge0, 1000.2 GB (1000204886016 bytes)\n"
            "locked\nsecurity level high; enhanced erase not offered\n"
            "erase time: no estimate, enhanced: no estimate\n\n"
            "right: ZANTREL SIMULATED DISK, serial right, 1000.2 GB (1000204886016 bytes)\n"
            "password set, unlocked\nsecurity level maximum; enhanced erase offered\n"
            "erase time: about 2 minutes, enhanced: no estimate")
        run.click(run.a11y.wait(self.en["AppMenuTitle"], predicate=lambda n: n.getRole() in (
            self.at.ROLE_MENU, self.at.ROLE_MENU_ITEM) and n.parent.getRole() ==
            self.at.ROLE_MENU_BAR))
        run.click(run.a11y.wait(self.en["DrivesItem"], self.at.ROLE_MENU_ITEM))
        label = run.a11y.wait(expected)
        # The label is tall enough for every line: nine lines at least, not one clipped line.
        extents = label.queryComponent().getExtents(self.at.DESKTOP_COORDS)
        button = run.a11y.wait(self.en["CloseButton"], self.at.ROLE_PUSH_BUTTON)
        button_height = button.queryComponent().getExtents(self.at.DESKTOP_COORDS).height
        self.assertGreater(extents.height, 3 * button_height, (extents.height, button_height))
        self.session.key("Return")  # Close is the default button
        run.a11y.wait(self.en["UnlockButton"], self.at.ROLE_PUSH_BUTTON)
        run.a11y.wait_gone(expected)
        self.assertIn("cmd right 9 in=- out=80 -> 0x00000000", run.log_lines(), run.diagnostics())
        # Describe drive alone after the opening check's status queries: nothing else is sent.
        sent = {line.split()[2] for line in run.log_lines() if line.startswith("cmd ")}
        self.assertEqual(sent, {"4", "9"}, run.diagnostics())
        self.session.key("ctrl+q")
        self.assertEqual(run.exit_status(), 0, run.diagnostics())

    def test_without_an_estimate_the_bar_is_a_busy_indicator(self):
        drive = locked_drive(3)
        drive["eraseTime"] = 0  # the drive gives no estimate
        run = self.start({"bridges": [drive]})
        run.click(run.a11y.wait(self.en["ForgotPasswordButton"], self.at.ROLE_PUSH_BUTTON))
        self.warning(run)
        run.click(run.a11y.wait(self.en["EraseButton"], self.at.ROLE_PUSH_BUTTON))
        bar = run.a11y.wait(role=self.at.ROLE_PROGRESS_BAR)
        self.assertIn(self.en["EstimatedTextUnknown"], run.a11y.texts(), run.diagnostics())
        # Qt's busy indicator: no range, so no percentage and no bar stuck at 0 %.
        harness.wait_until(lambda: bar.queryValue().maximumValue == 0, 5, "the busy indicator")
        run.a11y.wait(predicate=lambda n: n.getRole() in (self.at.ROLE_ALERT,
                                                          self.at.ROLE_DIALOG)
                      and self.en["SecureEraseComplete"] in " ".join(run.a11y.texts(n)),
                      timeout=15)
        self.session.key("Return")
        self.assertEqual(run.exit_status(), 0, run.diagnostics())

    def notification_service(self):
        """The mock notification service's own interface (python3-dbusmock)."""
        import dbus  # the session's bus is in the environment by now

        service = dbus.SessionBus().get_object("org.freedesktop.Notifications",
                                               "/org/freedesktop/Notifications")
        return dbus.Interface(service, "org.freedesktop.DBus.Mock")

    def notification_calls(self):
        """The calls the mock notification service got: (method, [arguments])."""
        calls = self.notification_service().GetCalls()
        return [(str(method), list(arguments)) for _, method, arguments in calls]

    def erase_ending_behind_another_window(self, service=True):
        """Starts the mock notification service (unless not asked for) and the utility, starts
        an erase of 4 s and puts another program's window in front; returns the run and, with
        the service, its Notify calls once there is one."""
        if service:
            self.session.start("notification-daemon", [
                "/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"])
            harness.wait_until(lambda: subprocess.run(
                ["dbus-send", "--session", "--print-reply",
                 "--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                 "org.freedesktop.DBus.Peer.Ping"],
                env=self.session.env, capture_output=True).returncode == 0, 15,
                "the notification service")
        run = self.start({"bridges": [locked_drive(4)]})
        run.click(run.a11y.wait(self.en["ForgotPasswordButton"], self.at.ROLE_PUSH_BUTTON))
        self.warning(run)
        run.click(run.a11y.wait(self.en["EraseButton"], self.at.ROLE_PUSH_BUTTON))
        run.a11y.wait(role=self.at.ROLE_PROGRESS_BAR)
        other = self.session.start("other", ["xlogo", "-geometry", "300x300+0+0"])
        other_window = harness.wait_until(
            lambda: self.session.windows("^XLogo$", by="--class"), 10, "the other window")[0]
        self.session.focus(other_window)
        self.assertEqual(self.session.focused_window(), other_window)
        if not service:
            return run, []
        self.assertEqual(self.notification_calls(), [], "nothing to tell yet")
        notes = harness.wait_until(
            lambda: [args for method, args in self.notification_calls() if method == "Notify"],
            20, "a desktop notification")
        self.assertTrue(run.sent(ERASE_UNIT), run.diagnostics())
        return run, notes

    def test_erase_ending_behind_another_window_is_told_by_a_desktop_notification(self):
        run, notes = self.erase_ending_behind_another_window()
        self.assertEqual(len(notes), 1, notes)
        app_name, replaces, _, summary, _, actions, hints, _ = notes[0]
        self.assertEqual(str(app_name), self.en["AppMenuTitle"])
        self.assertEqual(int(replaces), 0)
        self.assertEqual(str(summary), self.en["BringToFront"])
        # A click on the notification itself is its "default" action.
        self.assertEqual([str(a) for a in actions][0::2], ["default"])
        # The desktop finds the launcher (and its icon) by this name.
        self.assertEqual(str(hints.get("desktop-entry")), "zantrel-unlock")
        self.assertFalse(run.sent(MOUNT), "the drive is mounted once the person is back")
        self.assertIsNone(run.process.poll())

    def test_a_click_on_the_notification_brings_the_completion_alert(self):
        run, _ = self.erase_ending_behind_another_window()
        # The service says the notification was clicked; it numbers its notifications from 1.
        self.notification_service().EmitSignal(
            "org.freedesktop.Notifications", "ActionInvoked", "us", [1, "default"])
        alert = run.a11y.wait(predicate=lambda n: n.getRole() in (self.at.ROLE_ALERT,
                                                                  self.at.ROLE_DIALOG)
                              and self.en["SecureEraseComplete"] in " ".join(run.a11y.texts(n)))
        self.assertIn(self.en["SecureEraseInfo"], " ".join(run.a11y.texts(alert)))
        harness.wait_until(lambda: ("CloseNotification", [1]) in [
            (m, [int(a) for a in args]) for m, args in self.notification_calls()
            if m == "CloseNotification"], 10, "the notification withdrawn")
        self.assertFalse(run.sent(MOUNT), "not before the alert is dismissed")
        run.click(run.a11y.wait(self.en["OK"], self.at.ROLE_PUSH_BUTTON))
        self.assertEqual(run.exit_status(), 0, run.diagnostics())
        self.assertTrue(run.sent(MOUNT))
        self.assertEqual([m for m, _ in self.notification_calls()].count("Notify"), 1)

    def test_without_a_notification_service_the_completion_alert_comes_at_once(self):
        run, _ = self.erase_ending_behind_another_window(service=False)
        run.a11y.wait(predicate=lambda n: n.getRole() in (self.at.ROLE_ALERT,
                                                          self.at.ROLE_DIALOG)
                      and self.en["SecureEraseComplete"] in " ".join(run.a11y.texts(n)),
                      timeout=15)
        self.assertTrue(run.sent(ERASE_UNIT), run.diagnostics())
        run.click(run.a11y.wait(self.en["OK"], self.at.ROLE_PUSH_BUTTON))
        self.assertEqual(run.exit_status(), 0, run.diagnostics())
        self.assertTrue(run.sent(MOUNT))

    # -- choosing the front-end ---------------------------------------------------------------

    def test_without_a_terminal_and_with_a_display_it_opens_its_window(self):
        # No --desktop: standard input is not a terminal (and there is no controlling one).
        run = self.start(options=())
        frame = run.a11y.wait(self.en["MainWindowTitle"], self.at.ROLE_FRAME)
        self.assertTrue(run.a11y.state(frame, self.at.STATE_ACTIVE), run.diagnostics())
        self.session.key("ctrl+q")
        self.assertEqual(run.exit_status(), 0, run.diagnostics())
        # Nothing but the status query made as the window opens.
        self.assertEqual([line for line in run.log_lines() if line.startswith("cmd ")],
                         ["cmd bridge0 4 in=- out=12 -> 0x00000000"])

    def test_a_script_runs_headless_even_with_desktop_asked_for(self):
        script = os.path.join(self.session.dir, "script.txt")
        transcript = os.path.join(self.session.dir, "transcript.txt")
        with open(script, "w") as f:
            f.write('text 128 "secret"\ncommand "ok  "\n')
        run = Run(self.session, env={"ZANTREL_SCRIPT": script, "ZANTREL_TRANSCRIPT": transcript})
        self.assertEqual(run.exit_status(), 0, run.diagnostics())
        with open(transcript) as f:
            self.assertEqual(f.read().splitlines(),
                             ["menubar", "focus 128", "window MainWindow show", "quit"])
        self.assertTrue(run.sent(UNLOCK) and run.sent(MOUNT), run.diagnostics())

    # -- quitting and languages ----------------------------------------------------------------

    def test_quit_from_the_menu_sends_nothing_to_the_drive(self):
        run = self.start()
        self.type_password(run, "sec")
        # Qt gives a menu bar's titles the role of menu items.
        run.click(run.a11y.wait(self.en["AppMenuTitle"], predicate=lambda n: n.getRole() in (
            self.at.ROLE_MENU, self.at.ROLE_MENU_ITEM) and n.parent.getRole() ==
            self.at.ROLE_MENU_BAR))
        quit_item = run.a11y.wait(self.en["QuitItem"], self.at.ROLE_MENU_ITEM)
        run.click(quit_item)
        self.assertEqual(run.exit_status(), 0, run.diagnostics())
        self.assertFalse(run.sent(UNLOCK))

    def german_texts_are_shown(self, machine, env):
        run = self.start(machine, env)
        run.a11y.wait(self.de["UnlockButton"], self.at.ROLE_PUSH_BUTTON)
        shown = run.a11y.texts()
        for key in ("MainWindowTitle", "PasswordLabel", "RemovePasswordBox",
                    "ForgotPasswordButton"):
            self.assertTrue(any(self.de[key] in t for t in shown), (key, shown))
        self.type_password(run, "falsch")
        self.session.key("Return")
        run.a11y.wait(predicate=lambda n: n.getRole() in (
            self.at.ROLE_ALERT, self.at.ROLE_DIALOG) and self.de["PasswordError"] in
            " ".join(run.a11y.texts(n)))
        self.session.key("Return")
        run.a11y.wait_gone(self.de["PasswordError"])
        self.session.key("ctrl+q")
        self.assertEqual(run.exit_status(), 3, run.diagnostics())

    def test_german_texts_by_the_locale(self):
        self.german_texts_are_shown({"bridges": [locked_drive()]}, {"LANG": "de_DE.UTF-8"})

    def test_german_texts_by_the_machine_description(self):
        self.german_texts_are_shown({"language": "de", "bridges": [locked_drive()]}, {})


def has_desktop_front_end():
    done = subprocess.run([BINARY, "--help"], capture_output=True, text=True, timeout=10)
    return "--desktop" in done.stdout


if __name__ == "__main__":
    BINARY, SOURCE_DIR = sys.argv.pop(1), sys.argv.pop(1)
    if not has_desktop_front_end():
        print("skipped: %s has no desktop front-end" % BINARY)
        sys.exit(SKIPPED)
    # A test that hangs is ended here, with its session, before ctest's own limit.
    harness.time_limit(float(os.environ.get("ZT_DESKTOP_TEST_SECONDS", "90")))
    unittest.main(verbosity=2, warnings="ignore")
