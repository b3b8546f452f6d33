#!/usr/bin/env python3
"""The tray icon when the tray is not there first: a StatusNotifierItem
host that starts after the program (as at log-in), and a watcher that
restarts under it. Either way the icon must come (back), carry the
program's title and its server's state, and open the panel when clicked.

    tst_desktop_tray.py PROGRAM ETSERVER [ROW-NAME-PART...]
"""

import os
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import WORLD_TIMEOUT, Desktop, Failure, wait_until  # noqa: E402


def expect(condition, what):
    if not condition:
        raise Failure(what)


class LateTrayDesktop(Desktop):
    """Xvfb and openbox, a private session bus, and the StatusNotifierItem
    watcher and host started (and ended) when the row says."""

    def __init__(self, program, etserver):
        super().__init__(program, etserver, tray=None)

    def start(self):
        super().start()
        bus = os.path.join(self.root, "bus")
        dbus = self._start("dbus", ["dbus-daemon", "--session", "--nofork",
                                    "--address=unix:path=" + bus])
        self.wait_started(dbus, "the session bus", lambda: os.path.exists(bus))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        return self

    def start_watcher(self):
        self.watcher = self.start_sni_watcher()

    def start_host(self):
        # The host's window comes after the host is sure of the watcher;
        # the old host's window must be gone first, or it is mistaken for
        # the new one.
        wait_until("the old tray host's window gone",
                   lambda: not self.window_ids("gtk-sni-tray-standalone"), timeout=WORLD_TIMEOUT)
        self.host = self.start_sni_host()
        self.tray = "sni"

    def end(self, proc):
        proc.terminate()
        proc.wait(timeout=10)

    def registered_items(self):
        out = self.watcher_property("RegisteredStatusNotifierItems") or ""
        return [line.split('"')[1] for line in out.splitlines() if line.strip().startswith('string "')]

    def item_property(self, item, name):
        """A property of the registered item ("service/path" or "service")."""
        service, _, path = item.partition("/")
        out = self.run(["dbus-send", "--session", "--print-reply", "--dest=" + service,
                        "/" + (path or "StatusNotifierItem"), "org.freedesktop.DBus.Properties.Get",
                        "string:org.kde.StatusNotifierItem", "string:" + name])
        return out


def item_registered(d, timeout):
    """The item registers within `timeout`, names the program and tells
    the server's state."""
    items = wait_until("the icon registered with the watcher", d.registered_items, timeout=timeout)
    expect(len(items) == 1, f"{len(items)} items registered, not one: {items}")
    title = d.item_property(items[0], "Title")
    expect('"TarvikMac"' in title, f"the item's title is not TarvikMac: {title!r}")
    tip = d.item_property(items[0], "ToolTip")
    expect("Running on port" in tip or "Server off" in tip,
           f"the tooltip says nothing of the server: {tip!r}")


def clicks_open_panel(d):
    area = d.open_panel()
    expect(area[2] > 100, "no panel after a click on the icon")


def row_host_starts_late(program, etserver):
    with LateTrayDesktop(program, etserver) as d:
        d.launch()
        wait_until("the program's start", lambda: "No system tray" in d.program_output(), timeout=20)
        time.sleep(5)
        d.start_watcher()
        d.start_host()
        item_registered(d, timeout=15)
        clicks_open_panel(d)


def row_watcher_restarts(program, etserver):
    with LateTrayDesktop(program, etserver) as d:
        d.start_watcher()
        d.start_host()
        d.launch()
        wait_until("the icon registered with the first watcher", d.registered_items, timeout=20)
        # The watcher restarts under a running host, as a desktop shell's
        # does; Qt alone loses the icon there. A host that comes back then
        # shows it, and a click on it opens the panel.
        for _ in range(3):
            d.end(d.watcher)
            wait_until("the watcher gone", lambda: "org.kde.StatusNotifierWatcher" not in
                       d.bus_names(), timeout=WORLD_TIMEOUT)
            d.start_watcher()
            # The program retries a watcher still starting for 20 s.
            item_registered(d, timeout=30)
            d.end(d.host)
            d.start_host()
            clicks_open_panel(d)
            d.key("Escape")


ROWS = [
    ("host starts 5 s after the program", row_host_starts_late),
    ("watcher restarts", row_watcher_restarts),
]


def main(argv):
    program, etserver, wanted = argv[1], argv[2], argv[3:]
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "dbus-daemon", "dbus-send",
                                 "status-notifier-watcher", "gtk-sni-tray-standalone")
               if not shutil.which(tool)]
    if missing:
        print("SKIP: missing " + ", ".join(missing))
        return 77
    failed = 0
    for name, row in ROWS:
        if wanted and not any(w in name for w in wanted):
            continue
        try:
            row(program, etserver)
            print(f"PASS {name}")
        except Exception:
            failed += 1
            print(f"FAIL {name}")
            traceback.print_exc()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
