"""A private desktop for driving the real program as a user does.

Each Desktop owns an Xvfb display, a window manager (openbox), a tray host
(trayer, the StatusNotifierItem watcher and host on a private bus, or
none), a temporary HOME with its XDG folders, free ports and the program.
It ends exactly the processes it started. Controls are found as a screen
reader finds them, by role and name over AT-SPI (on the desktop's own
session bus and accessibility bus); what is only drawn is read on screen
by OCR of an enlarged crop, never by fixed coordinates.
"""

import json
import os
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time


class Failure(AssertionError):
    pass


def wait_until(what, predicate, timeout=10.0, interval=0.2):
    """Polls `predicate` until it returns a true value; fails after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


# How long the test world's own tools (X, the window manager, the buses, a
# tray) get to come up: minutes on a machine busy with other test runs. A
# tool that ends meanwhile fails the wait at once.
WORLD_TIMEOUT = 90


def free_port():
    """A port free a moment ago, picked at random below the kernel's range
    for outgoing connections, so that no client of a test running beside
    this one takes it before the program listens on it."""
    low = 32768
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
            low = int(ports.read().split()[0])
    except (OSError, ValueError, IndexError):
        pass
    for _ in range(200):
        if low <= 11000:
            break
        port = random.randrange(10000, low)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Words:
    """Words read off a picture, each with its box in screen coordinates."""

    def __init__(self, words):
        self.words = words  # list of (text, left, top, width, height)

    def text(self):
        return " ".join(w[0] for w in self.words)

    def find(self, phrase):
        """The box (left, top, right, bottom) of `phrase`, or None."""
        parts = phrase.split()
        for i in range(len(self.words) - len(parts) + 1):
            run = self.words[i : i + len(parts)]
            if all(self._same(w[0], p) for w, p in zip(run, parts)):
                left = min(w[1] for w in run)
                top = min(w[2] for w in run)
                right = max(w[1] + w[3] for w in run)
                bottom = max(w[2] + w[4] for w in run)
                return (left, top, right, bottom)
        return None

    @staticmethod
    def _same(read, wanted):
        return read.strip(".,:;'\"") == wanted.strip(".,:;'\"")


AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
AGENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_agent.py")


class Desktop:
    def __init__(self, program, etserver, tray="trayer", setup_done=True, env=None):
        self.program_path = program
        self.tray = tray
        self.procs = []  # (name, Popen), in start order
        self.program = None
        self.root = tempfile.mkdtemp(prefix="tarvik-e2e.")
        self.logs = os.path.join(self.root, "logs")
        os.makedirs(self.logs)
        for d in ("home", "data", "config", "cache", "run", "bin"):
            os.makedirs(os.path.join(self.root, d), mode=0o700)
        os.makedirs(os.path.join(self.root, "home", ".ssh"), mode=0o700)
        # A copy of the stand-in per desktop, so this world's servers are
        # told apart from any other by their path.
        self.etserver = os.path.join(self.root, "bin", "etserver")
        shutil.copy(etserver, self.etserver)
        self.settings = os.path.join(self.root, "settings.ini")
        if setup_done:
            with open(self.settings, "w") as f:
                f.write("[General]\nhasCompletedOnboarding=true\n")
        # Something that answers on the SSH probe port, as sshd would.
        self.sshd = socket.socket()
        self.sshd.bind(("127.0.0.1", 0))
        self.sshd.listen(16)
        # A login that finds an etterminal (the stand-in: only its name is
        # asked for), and a socket file of this world's own.
        login_bin = os.path.join(self.root, "login-bin")
        os.makedirs(login_bin, exist_ok=True)
        os.symlink(self.etserver, os.path.join(login_bin, "etterminal"))
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "TARVIKMAC_LOGIN_PATH": login_bin,
            "TARVIKMAC_ET_FIFO": os.path.join(self.root, "et.fifo"),
            "HOME": os.path.join(self.root, "home"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "TARVIKMAC_RUNTIME_DIR": os.path.join(self.root, "run", "tarvikmac"),
            "TARVIKMAC_SETTINGS": self.settings,
            "TARVIKMAC_ETSERVER": self.etserver,
            "TARVIKMAC_SERVER_PORT": str(free_port()),
            "TARVIKMAC_PAIRING_PORT": str(free_port()),
            "TARVIKMAC_SSH_PORT": str(self.sshd.getsockname()[1]),
            "TARVIKMAC_NO_DNSSD": "1",
            "TARVIKMAC_COLOR_SCHEME": "light",
            "LC_ALL": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        }
        self.agent = None
        # Pictures a row takes to be looked at (focus states).
        self.shots = os.environ.get("TARVIK_E2E_SHOTS") or self.root
        env = dict(env or {})
        # A system bus of the desktop's own with the stand-in system
        # services, started with these arguments.
        self.system_bus = env.pop("system bus", None)
        self.env.update(env)

    # Processes -----------------------------------------------------------

    def _start(self, name, argv, env=None):
        out = open(os.path.join(self.logs, name + ".log"), "wb")
        proc = subprocess.Popen(argv, env=env or self.env, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        self.procs.append((name, proc))
        return proc

    def wait_started(self, proc, what, predicate, timeout=WORLD_TIMEOUT):
        """Waits for `predicate` as the sign that `proc` (a tool of the
        test world) is up; fails at once, with its log, if it ends first."""
        def up():
            if proc.poll() is not None:
                name = next(n for n, p in self.procs if p is proc)
                with open(os.path.join(self.logs, name + ".log"), errors="replace") as f:
                    raise Failure(f"{name} ended (status {proc.returncode}) before {what}: "
                                  f"{f.read()[-1500:]}")
            return predicate()
        return wait_until(what, up, timeout=timeout)

    def bus_names(self):
        return self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                         "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"])

    def watcher_property(self, name):
        """A property of the StatusNotifierWatcher, or None while none
        answers (it takes its bus name before it serves its object)."""
        done = subprocess.run(["dbus-send", "--session", "--print-reply",
                               "--dest=org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                               "org.freedesktop.DBus.Properties.Get",
                               "string:org.kde.StatusNotifierWatcher", "string:" + name],
                              env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=30)
        return done.stdout.decode(errors="replace") if done.returncode == 0 else None

    def start_sni_watcher(self):
        # Now and then the watcher hangs before it answers, busy machine or
        # not: the test world's tool gets a few tries, the program none.
        for attempt in range(3):
            watcher = self._start("watcher", ["status-notifier-watcher"])
            try:
                self.wait_started(watcher, "the StatusNotifierWatcher to answer", lambda: self.
                                  watcher_property("RegisteredStatusNotifierItems") is not None,
                                  timeout=WORLD_TIMEOUT / 3)
                return watcher
            except Failure:
                if attempt == 2:
                    raise
                watcher.kill()
                watcher.wait()
                wait_until("the hung watcher's name gone", lambda: "org.kde.StatusNotifierWatcher"
                           not in self.bus_names(), timeout=WORLD_TIMEOUT)

    def start_sni_host(self):
        host = self._start("sni-host", ["gtk-sni-tray-standalone", "--top", "--beginning"])
        self.wait_started(host, "the tray host's window",
                          lambda: self.window_ids("gtk-sni-tray-standalone"))
        self.wait_started(host, "the tray host registered with the watcher", lambda: "true" in (
            self.watcher_property("IsStatusNotifierHostRegistered") or ""))
        return host

    def start_display(self):
        """An Xvfb display of this desktop's own, named in DISPLAY."""
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.procs.append(("Xvfb", xvfb))
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

    def start(self):
        self.start_display()
        openbox = self._start("openbox", ["openbox", "--sm-disable"])
        # The test world's tools may be slow to start on a busy machine;
        # the program's own waits stay as they are.
        self.wait_started(openbox, "openbox to manage the screen",
                          lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                          self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]))
        # A session bus of the desktop's own, with its accessibility bus.
        bus = os.path.join(self.root, "bus")
        dbus = self._start("dbus", ["dbus-daemon", "--session", "--nofork",
                                    "--address=unix:path=" + bus])
        self.wait_started(dbus, "the session bus", lambda: os.path.exists(bus))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        at_spi = self._start("at-spi", [AT_SPI_BUS_LAUNCHER, "--launch-immediately"])
        self.wait_started(at_spi, "the accessibility bus", lambda: "org.a11y.Bus" in self.bus_names())
        if self.system_bus is not None:
            self.start_system_bus()
        if self.tray == "trayer":
            trayer = self._start("trayer", ["trayer", "--edge", "top", "--align", "right",
                                            "--widthtype", "pixel", "--width", "200", "--height",
                                            "28"])
            self.wait_started(trayer, "trayer's window", lambda: self.window_ids("panel"))
        elif self.tray == "sni":
            self.start_sni_watcher()
            self.start_sni_host()
        return self

    def start_system_bus(self):
        fixture = os.environ.get("TARVIK_STAND_IN_SYSTEM_BUS")
        if not fixture:
            raise Failure("TARVIK_STAND_IN_SYSTEM_BUS does not name the stand-in system bus")
        system_bus = self._start("system-bus", [fixture] + list(self.system_bus))
        self.wait_started(system_bus, "the stand-in system bus", lambda: self.system_bus_lines())
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus_lines()[0]

    def system_bus_lines(self):
        """The stand-in system bus's address, then each call it got."""
        with open(os.path.join(self.logs, "system-bus.log")) as f:
            return f.read().splitlines()

    def launch(self, program=None):
        self.program = self._start("tarvikmac", [program or self.program_path])
        return self.program

    def run(self, argv, check=False):
        done = subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=30)
        if check and done.returncode != 0:
            raise Failure(f"{argv[0]} failed: {done.stdout.decode(errors='replace')}")
        return done.stdout.decode(errors="replace")

    def control(self, *args):
        """The program's own command line against this desktop's instance."""
        env = dict(self.env)
        env.pop("DISPLAY", None)
        done = subprocess.run([self.program_path, *args], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=30)
        return done.returncode, done.stdout.decode(errors="replace")

    def program_output(self):
        with open(os.path.join(self.logs, "tarvikmac.log"), errors="replace") as f:
            return f.read()

    def server_pids(self):
        """This world's etserver processes (the stand-in's copy by path)."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    argv0 = f.read().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            if argv0 == self.etserver:
                pids.append(int(entry))
        return pids

    def keep(self, dest):
        """The screen and every log, for a row that failed."""
        shutil.rmtree(dest, ignore_errors=True)
        shutil.copytree(self.logs, dest)
        try:
            self.screenshot(os.path.join(dest, "screen.png"))
        except Exception:
            pass

    def stop(self):
        if self.agent and self.agent.poll() is None:
            self.agent.stdin.close()
            self.agent.wait(timeout=5)
        # The program first through its quit path, so it ends its server.
        for name, proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.sshd.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()

    # Windows -------------------------------------------------------------

    def tree(self):
        return self.run(["xwininfo", "-root", "-tree"])

    def window_ids(self, name):
        """Ids of windows whose tree line names `name` (title or class)."""
        ids = []
        for line in self.tree().splitlines():
            line = line.strip()
            if line.startswith("0x") and name in line:
                ids.append(line.split()[0])
        return ids

    def geometry(self, wid):
        info = self.run(["xwininfo", "-id", wid])
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]), values.get("Map State", ""))

    def managed(self):
        """Titles of the windows the window manager manages (wmctrl -l)."""
        titles = []
        for line in self.run(["wmctrl", "-l"]).splitlines():
            parts = line.split(None, 3)
            if len(parts) == 4:
                titles.append(parts[3])
        return titles

    def active_title(self):
        return self.run(["xdotool", "getactivewindow", "getwindowname"]).strip()

    def visible_window(self, title):
        """(x, y, w, h) of the mapped top-level client window titled `title`."""
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"])
        for wid in (token for token in out.split() if token.isdigit()):
            try:
                x, y, w, h, state = self.geometry(hex(int(wid)))
            except (KeyError, ValueError):
                continue  # gone between the search and the look
            if state == "IsViewable" and w > 1 and h > 1:
                return (x, y, w, h)
        return None

    def close_window(self, title):
        """As the title bar's close button does (WM_DELETE_WINDOW)."""
        self.run(["wmctrl", "-c", title], check=True)

    # A screen reader's view ----------------------------------------------

    def ask(self, request):
        """One request to this desktop's AT-SPI agent (atspi_agent.py)."""
        if self.agent is None:
            env = dict(self.env)
            env.pop("QT_ACCESSIBILITY", None)
            self.agent = subprocess.Popen(
                ["/usr/bin/python3", AGENT], env=env, stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, stderr=open(os.path.join(self.logs, "agent.log"), "wb"),
                text=True, start_new_session=True)
            self.procs.append(("agent", self.agent))
        self.agent.stdin.write(json.dumps(request) + "\n")
        self.agent.stdin.flush()
        line = self.agent.stdout.readline()
        if not line:
            raise Failure("the AT-SPI agent ended (logs/agent.log)")
        reply = json.loads(line)
        if "error" in reply:
            raise Failure("AT-SPI: " + reply["error"])
        return reply["ok"]

    def nodes(self, window):
        return self.ask({"op": "nodes", "window": window})

    def node(self, window, role, name):
        """The showing node of `window` with this role and name, or None."""
        for n in self.nodes(window):
            if n["role"] == role and n["name"] == name and "showing" in n["states"]:
                return n
        return None

    def wait_node(self, window, role, name, timeout=10):
        def look():
            return self.node(window, role, name)
        try:
            return wait_until(f'{role} "{name}" in {window}', look, timeout=timeout)
        except Failure:
            shown = [(n["role"], n["name"]) for n in self.nodes(window) if n["name"]]
            raise Failure(f'no {role} named "{name}" in the {window} window; it has {shown}')

    def press(self, window, role, name, timeout=10):
        """Runs the control's action as a screen reader's user does; the
        caller checks what it did."""
        self.wait_node(window, role, name, timeout)
        # Found showing a moment ago; a page still sliding in may hide it
        # for a moment longer.
        wait_until(f'{role} "{name}" in {window} to take the press', lambda: self.ask(
            {"op": "press", "window": window, "role": role, "name": name}), timeout=5)

    def focused(self):
        return self.ask({"op": "focused"})

    # Eyes and hands ------------------------------------------------------

    def screenshot(self, path=None):
        path = path or os.path.join(self.root, "screen.png")
        self.run(["import", "-display", self.env["DISPLAY"], "-window", "root", path], check=True)
        return path

    def read(self, area, digits=False, negate=False):
        """The words inside `area` (x, y, w, h) of the screen, in screen
        coordinates. `negate` reads light text on dark (a filled button)."""
        x, y, w, h = area
        shot = self.screenshot()
        big = os.path.join(self.root, "crop.png")
        scale = 3
        crop = ["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-colorspace", "Gray"]
        if negate:
            # Inverts only the large dark fills (a filled button), found as
            # what stays dark once thin strokes are opened and closed away.
            gray = os.path.join(self.root, "gray.png")
            subprocess.run(crop + [gray], check=True)
            crop = ["convert", gray, "(", gray, "-negate", ")", "(", gray, "-morphology", "Open",
                    "Disk:3", "-morphology", "Close", "Disk:3", "-threshold", "50%", "-negate", ")",
                    "-composite"]
        subprocess.run(crop + ["-resize", f"{scale * 100}%", big], check=True)
        argv = ["tesseract", big, "-", "--psm", "11"]
        if digits:
            argv += ["-c", "tessedit_char_whitelist=0123456789"]
        out = subprocess.run(argv + ["tsv"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             check=True).stdout.decode(errors="replace")
        words = []
        for line in out.splitlines()[1:]:
            cols = line.split("\t")
            if len(cols) < 12 or not cols[11].strip():
                continue
            left, top, width, height = (int(v) for v in cols[6:10])
            words.append((cols[11].strip(), x + left // scale, y + top // scale, width // scale,
                          height // scale))
        return Words(words)

    def code_line(self, area, above, below, dest):
        """Saves the line between two texts of `area` (the code cells),
        levelled so the cells' fill fades and only the digits stay dark.
        Returns the number of digits on it (runs of columns with ink), or
        None when the texts are not on screen."""
        words = self.read(area)
        top, bottom = words.find(above), words.find(below)
        if not top or not bottom:
            return None
        # From a little left of the text above (the setup page's step number
        # stands there), clear of what stands further left.
        x, _, w, _ = area
        left = max(x, top[0] - 48)
        line = "{2}x{3}+{0}+{1}".format(left, top[3] + 2, x + w - left, bottom[1] - top[3] - 4)
        subprocess.run(["convert", self.screenshot(), "-crop", line, "+repage", "-colorspace",
                        "Gray", "-level", "40%,60%", dest], check=True)
        return len(self._ink_runs(dest))

    def _ink_runs(self, image):
        width = int(subprocess.run(["identify", "-format", "%w", image], stdout=subprocess.PIPE,
                                   check=True).stdout)
        columns = subprocess.run(["convert", image, "-threshold", "50%", "-scale", f"{width}x1!",
                                  "-depth", "8", "gray:-"], stdout=subprocess.PIPE,
                                 check=True).stdout
        runs, start = [], None
        for i, value in enumerate(list(columns) + [255]):
            if value < 250 and start is None:
                start = i
            elif value >= 250 and start is not None:
                runs.append((start, i))
                start = None
        return runs

    @staticmethod
    def same_picture(a, b):
        done = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        return done.stdout.decode().strip().split(" ")[0] == "0"

    def code_readings(self, area, above, below):
        """What OCR makes of the code between two texts, most agreed first.
        Its zero and eight are easily confused, so a caller that must be
        sure tries them in turn, as a user retypes a misread code."""
        line = os.path.join(self.root, "line.png")
        if not self.code_line(area, above, below, line):
            return []
        counts = {}
        big = os.path.join(self.root, "code.png")
        for size in (200, 250, 300, 350):
            subprocess.run(["convert", line, "-resize", f"{size}%", big], check=True)
            for psm in ("7", "6"):
                out = subprocess.run(["tesseract", big, "-", "--psm", psm, "-c",
                                      "tessedit_char_whitelist=0123456789"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     check=True).stdout.decode()
                code = "".join(c for c in out if c.isdigit())
                if len(code) == 6:
                    counts[code] = counts.get(code, 0) + 1
        return sorted(counts, key=lambda c: -counts[c])

    def click(self, x, y, button=1):
        self.run(["xdotool", "mousemove", str(x), str(y), "click", str(button)], check=True)

    def click_text(self, area, phrase):
        box = wait_until(f'"{phrase}" on screen', lambda: self.read(area).find(phrase) or self.read(
            area, negate=True).find(phrase), timeout=10)
        self.click((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
        return box

    def key(self, *keys):
        self.run(["xdotool", "key", *keys], check=True)

    def type_text(self, text):
        self.run(["xdotool", "type", "--delay", "50", text], check=True)

    # The tray ------------------------------------------------------------

    def tray_icon(self):
        """Centre of the program's icon in the tray, from the window tree.
        On a busy machine the icon may take long to come: it gets a minute."""
        if self.tray == "trayer":
            # The icon is the one child window docked into trayer's panel.
            return wait_until("the icon docked in trayer", self._trayer_icon, timeout=60)
        if self.tray == "sni":
            wait_until("the icon registered with the watcher", self._sni_registered, timeout=60)
            wid = self.window_ids("gtk-sni-tray-standalone")[0]
            x, y, w, h, _ = self.geometry(wid)
            # The host's one item fills the strip's start.
            return (x + min(w, h) // 2, y + h // 2)
        raise Failure("no tray on this desktop")

    def _trayer_icon(self):
        panel = self.window_ids("panel")
        if not panel:
            return None
        px, py, pw, ph, _ = self.geometry(panel[0])
        for line in self.tree().splitlines():
            line = line.strip()
            if not line.startswith("0x") or "has no name" not in line:
                continue
            wid = line.split()[0]
            x, y, w, h, state = self.geometry(wid)
            inside = px <= x and x + w <= px + pw and py <= y and y + h <= py + ph
            if inside and state == "IsViewable" and 8 <= w <= ph + 8 and 8 <= h <= ph + 8:
                return (x + w // 2, y + h // 2)
        return None

    def _sni_registered(self):
        out = self.run(["dbus-send", "--session", "--print-reply",
                        "--dest=org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                        "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
                        "string:RegisteredStatusNotifierItems"])
        return "StatusNotifierItem" in out or ":1." in out

    def open_panel(self):
        """Clicks the tray icon until the panel is on screen; its area."""
        # A tray host draws a new icon a moment after it registers; a click
        # before that lands on nothing, so click again while no panel shows.
        for _ in range(5):
            x, y = self.tray_icon()
            self.click(x, y)
            try:
                return wait_until("the panel", lambda: self.visible_window("TarvikMac"), timeout=3)
            except Failure:
                pass
        raise Failure("no panel after five clicks on the tray icon")
