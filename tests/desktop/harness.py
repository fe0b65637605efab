"""A private desktop for one test: a virtual X server (Xvfb) on a display of its own, a session
message bus of its own with the accessibility bus launcher on it, and the programs started
there. Tests work the programs with real X input events (xdotool) and read them back through
the accessibility tree (AT-SPI, pyatspi).

Everything is started in a process group of its own and ended when the session closes, also
when a test fails, times out (SIGALRM) or is ended by ctest (SIGTERM).

pyatspi reads the bus address from the environment when it is first imported, so a process
holds one session at a time: each test is a process of its own (see desktop_test.py).
"""
import contextlib
import os
import shutil
import signal
import subprocess
import tempfile
import time

A11Y_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# The watchdog of a session: a process of its own that learns the process group of every
# program the session starts, one number a line on its standard input, and when that input
# ends (the session closed, or the test process gone in whatever way: a signal, a GLib error)
# ends those groups and removes the session's folder.
WATCHDOG = """
import os, shutil, signal, sys, time
groups = [int(line) for line in sys.stdin]
for sig in (signal.SIGTERM, signal.SIGKILL):
    alive = False
    for group in groups:
        try:
            os.killpg(group, sig)
            alive = True
        except ProcessLookupError:
            pass
    if not alive:
        break
    if sig == signal.SIGTERM:
        time.sleep(1)
shutil.rmtree(sys.argv[1], ignore_errors=True)
"""


class HarnessError(RuntimeError):
    """The desktop could not be set up, or a wait ran out."""


def wait_until(predicate, timeout, what, interval=0.05):
    """Calls predicate until it returns something true, and returns that; raises HarnessError
    naming what was awaited when timeout seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class Session:
    """The private X display and session bus, and the programs started on them."""

    def __init__(self, width=1024, height=768):
        self.dir = tempfile.mkdtemp(prefix="zt-desktop-")
        self.size = (width, height)
        self.display = None
        self.bus = None
        self.env = None
        self._processes = []  # (name, Popen), ended in reverse order
        read_end, self._watch = os.pipe()
        self._watchdog = subprocess.Popen(["/usr/bin/python3", "-c", WATCHDOG, self.dir],
                                          stdin=read_end, start_new_session=True)
        os.close(read_end)

    # -- set-up and clean-up -------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start_x()
            self._start_bus()
            self._start_a11y()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _spawn(self, name, argv, env=None, **kwargs):
        log = open(os.path.join(self.dir, name + ".log"), "wb")
        process = subprocess.Popen(argv, env=env if env is not None else self.env,
                                   stdin=subprocess.DEVNULL, stdout=kwargs.pop("stdout", log),
                                   stderr=log, start_new_session=True, **kwargs)
        log.close()
        self._processes.append((name, process))
        os.write(self._watch, b"%d\n" % process.pid)
        return process

    def _start_x(self):
        read_end, write_end = os.pipe()
        width, height = self.size
        self._spawn("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "%dx%dx24" % (width, height), "-nolisten", "tcp", "-noreset"],
                    env=dict(os.environ), pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline:
                    raise HarnessError("Xvfb did not say its display")
                chunk = pipe.read(16)
                if not chunk:
                    raise HarnessError("Xvfb ended: " + self.log("xvfb"))
                number += chunk
        self.display = ":" + number.decode().strip()

    def _start_bus(self):
        socket = os.path.join(self.dir, "session-bus")
        self.bus = "unix:path=" + socket
        env = {name: os.environ[name] for name in ("PATH", "HOME", "TMPDIR", "USER", "LOGNAME")
               if name in os.environ}
        env.update({
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus,
            "XDG_RUNTIME_DIR": self._runtime_dir(),
            "LANG": "C.UTF-8",
            # Accessibility on whatever the desktop's settings say (there are none here).
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "GTK_A11Y": "atspi",
            "NO_AT_BRIDGE": "0",
            "QT_QPA_PLATFORM": "xcb",
            "GSETTINGS_BACKEND": "memory",
        })
        self.env = env
        # The bus starts what it activates (the accessibility bus launcher, when asked for it
        # before ours has taken its name) with its own environment: this session's, so that
        # the accessibility bus lives in this session's runtime folder, not in one that every
        # session of this user would share (~/.cache/at-spi).
        self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--address=" + self.bus], env=env)
        wait_until(lambda: os.path.exists(socket), 10, "the session bus")

    def _runtime_dir(self):
        path = os.path.join(self.dir, "runtime")
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    def _start_a11y(self):
        self._spawn("a11y", [A11Y_LAUNCHER, "--launch-immediately"])
        # The launcher names the accessibility bus on the session bus once that bus is up.
        wait_until(self._a11y_address, 15, "the accessibility bus")
        # The accessibility library ends the process (a GLib error, SIGTRAP) when it cannot
        # reach the bus it was told of: it is tried in a child first, until it works.
        try:
            wait_until(self._a11y_usable, 15, "the accessibility bus to answer")
        except HarnessError as e:
            raise HarnessError("%s (last try: %s; the launcher: %s)" % (
                e, self.a11y_problem, self.log("a11y")[-500:])) from None
        for name, value in self.env.items():
            os.environ[name] = value
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    def _a11y_address(self):
        done = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
             "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
            env=self.env, capture_output=True, text=True, timeout=5)
        return done.returncode == 0 and done.stdout.strip()

    def _a11y_usable(self):
        probe = "import pyatspi; pyatspi.Registry.getDesktop(0).childCount"
        try:
            done = subprocess.run(["/usr/bin/python3", "-W", "ignore", "-c", probe],
                                  env=self.env, capture_output=True, text=True, timeout=10)
        except subprocess.TimeoutExpired:
            self.a11y_problem = "the probe did not answer in 10 s"
            return False
        self.a11y_problem = "status %d: %s" % (done.returncode, done.stderr.strip()[-500:])
        return done.returncode == 0

    def close(self):
        """Ends every program started here, the newest first, and removes the folder."""
        while self._processes:
            name, process = self._processes.pop()
            end(process)
        shutil.rmtree(self.dir, ignore_errors=True)
        if self._watch is not None:
            os.close(self._watch)  # the watchdog finds nothing left, and ends
            self._watch = None
            with contextlib.suppress(subprocess.TimeoutExpired):
                self._watchdog.wait(5)

    def log(self, name):
        """What a program started here wrote to standard error (and output, unless taken)."""
        with contextlib.suppress(OSError), open(os.path.join(self.dir, name + ".log"),
                                                errors="replace") as f:
            return f.read()
        return ""

    # -- programs ------------------------------------------------------------------------------

    def start(self, name, argv, env=None, stdout=None):
        """Starts a program on this display and bus, without a terminal, with extra env."""
        full = dict(self.env)
        full.update(env or {})
        kwargs = {"stdout": stdout} if stdout is not None else {}
        return self._spawn(name, argv, env=full, **kwargs)

    def xdotool(self, *args, timeout=10):
        done = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                              capture_output=True, text=True, timeout=timeout)
        if done.returncode != 0:
            raise HarnessError("xdotool %s: %s" % (" ".join(map(str, args)), done.stderr))
        return done.stdout

    def windows(self, pid, visible=True, by="--pid"):
        """The X windows of the process, mapped ones only unless visible is false; with by
        "--class", those of that window class (for programs that do not name their pid)."""
        args = ["search"] + (["--onlyvisible"] if visible else []) + [by, pid]
        done = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                              capture_output=True, text=True, timeout=10)
        return [int(w) for w in done.stdout.split()]

    def focus(self, window):
        """Raises the window and gives it the keyboard focus, as a window manager would on a
        click (there is none here)."""
        self.xdotool("windowraise", window)
        self.xdotool("windowfocus", "--sync", window)

    def focused_window(self):
        return int(self.xdotool("getwindowfocus", "-f").strip())

    def type(self, text):
        self.xdotool("type", "--delay", 20, "--", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", 30, *keys)

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", x, y, "click", 1)

    def screenshot(self, path, window="root"):
        """Writes the screen (or one window) as a PNG; returns the path."""
        xwd = subprocess.run(["xwd", "-silent", "-display", self.display]
                             + (["-root"] if window == "root" else ["-id", str(window)]),
                             capture_output=True, timeout=20, check=True).stdout
        subprocess.run(["/usr/bin/convert", "xwd:-", path], input=xwd, timeout=30, check=True)
        return path


def end(process, grace=3):
    """Ends a process started in a group of its own: SIGTERM to the group, SIGKILL after grace
    seconds, and reaps it."""
    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)
    with contextlib.suppress(subprocess.TimeoutExpired):
        process.wait(grace)


class Accessibility:
    """The accessibility tree of one program, read with pyatspi. Import only once the session's
    environment is in place (pyatspi connects at import)."""

    def __init__(self, pid):
        import pyatspi  # noqa: the bus address must be in the environment first

        self.pyatspi = pyatspi
        self.pid = pid

    def application(self, timeout=15):
        def find():
            desktop = self.pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                with contextlib.suppress(Exception):
                    if app is not None and app.get_process_id() == self.pid:
                        return app
            return None

        return wait_until(find, timeout, "the application of pid %d on the bus" % self.pid)

    def nodes(self, root=None):
        """Every node of the tree, depth first, skipping what vanishes while walking."""
        stack = [root or self.application()]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            yield node
            with contextlib.suppress(Exception):
                stack.extend(node.getChildAtIndex(i) for i in reversed(range(node.childCount)))

    def find(self, name=None, role=None, showing=True, predicate=None):
        """The first node with that accessible name and role (pyatspi.ROLE_*), or None."""
        for node in self.nodes():
            with contextlib.suppress(Exception):
                if name is not None and node.name != name:
                    continue
                if role is not None and node.getRole() != role:
                    continue
                if showing and not node.getState().contains(self.pyatspi.STATE_SHOWING):
                    continue
                if predicate and not predicate(node):
                    continue
                return node
        return None

    def wait(self, name=None, role=None, timeout=10, predicate=None):
        return wait_until(lambda: self.find(name, role, predicate=predicate), timeout,
                          "%s %r" % (self.role_name(role), name))

    def wait_gone(self, name=None, role=None, timeout=10):
        wait_until(lambda: self.find(name, role) is None, timeout,
                   "%s %r to go" % (self.role_name(role), name))

    def role_name(self, role):
        return "node" if role is None else str(role)

    def texts(self, root=None):
        """The names and texts of every showing node under root, in tree order."""
        found = []
        for node in self.nodes(root):
            with contextlib.suppress(Exception):
                if not node.getState().contains(self.pyatspi.STATE_SHOWING):
                    continue
                if node.name:
                    found.append(node.name)
                text = node.queryText()
                content = text.getText(0, text.characterCount)
                if content and content != node.name:
                    found.append(content)
        return found

    def centre(self, node):
        """The node's centre on the screen."""
        extents = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return extents.x + extents.width // 2, extents.y + extents.height // 2

    def state(self, node, state):
        return node.getState().contains(state)


class TimeLimit(BaseException):
    """Raised in the test when its time is up; not an Exception, so no wait swallows it."""


def time_limit(seconds):
    """Ends the running test with TimeLimit after seconds, and turns SIGTERM (ctest's timeout)
    into SystemExit: either way the sessions' clean-ups run."""

    def alarm(signum, frame):
        raise TimeLimit("the test ran longer than %.0f s" % seconds)

    def terminate(signum, frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGALRM, alarm)
    signal.signal(signal.SIGTERM, terminate)
    signal.setitimer(signal.ITIMER_REAL, seconds)
