#!/usr/bin/env python3
"""The real program under Wayland compositors that draw no title bars for
their clients (weston, and GNOME's mutter): each window it opens must
bring its own, and the close button on it must close the window.

Each row runs the compositor nested in its own Xvfb display, the program
as a Wayland client of it (no DISPLAY), and clicks as a user does, on the
close button found on screen. Usage:

    tst_desktop_wayland.py PROGRAM ETSERVER [ROW-NAME-PART...]
"""

import os
import shutil
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, Failure, wait_until  # noqa: E402

SOCKET = "tarvik-wayland"
COMPOSITORS = {
    "weston": ["weston", "--backend=x11-backend.so", "--socket=" + SOCKET, "--use-pixman"],
    # A session bus of its own: mutter asks it for much and fails without.
    "mutter": ["dbus-run-session", "--", "mutter", "--nested", "--wayland", "--no-x11",
               "--wayland-display=" + SOCKET],
}
SCREEN = (0, 0, 1280, 800)


def expect(condition, what):
    if not condition:
        raise Failure(what)


class WaylandDesktop(Desktop):
    """Xvfb with a Wayland compositor in it instead of a window manager."""

    def __init__(self, compositor, program, etserver):
        super().__init__(program, etserver, tray=None, setup_done=False)
        self.compositor = compositor
        self.env.pop("QT_QPA_PLATFORM")

    def start(self):
        # The picture and the pointer stay on the X display; the program
        # sees only the compositor.
        self.start_display()
        self._start(self.compositor, COMPOSITORS[self.compositor])
        wait_until(f"{self.compositor}'s socket", lambda: os.path.exists(
            os.path.join(self.env["XDG_RUNTIME_DIR"], SOCKET)), timeout=20)
        return self

    def launch(self, program=None):
        env = dict(self.env, WAYLAND_DISPLAY=SOCKET, QT_QPA_PLATFORM="wayland")
        env.pop("DISPLAY")
        self.program = self._start("tarvikmac", [program or self.program_path], env=env)
        return self.program

    def click(self, x, y, button=1):
        # A nested compositor follows the pointer only from the motion it
        # is sent, not from a warp: start at the corner and move there.
        self.run(["xdotool", "mousemove", "0", "0"], check=True)
        time.sleep(0.2)
        self.run(["xdotool", "mousemove_relative", "--", str(x), str(y)], check=True)
        time.sleep(0.3)
        self.run(["xdotool", "click", str(button)], check=True)

    def row_pixels(self, y):
        """The screen's row `y` as (r, g, b) tuples."""
        raw = subprocess.run(["convert", self.screenshot(), "-crop", f"1280x1+0+{y}", "+repage",
                              "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
        return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def on_screen(d, phrase):
    """Where `phrase` is on screen, dark on light or light on a dark fill."""
    return d.read(SCREEN).find(phrase) or d.read(SCREEN, negate=True).find(phrase)


def light(pixel):
    return min(pixel) >= 200


def close_button(d, title):
    """The centre of the close button on the title bar that shows `title`:
    the last mark on the title's line before the bar's light ground ends."""
    box = wait_until(f'the title "{title}" on screen', lambda: d.read(SCREEN).find(title),
                     timeout=20)
    y = (box[1] + box[3]) // 2
    row = d.row_pixels(y)
    x = (box[0] + box[2]) // 2
    # Walk right over the bar: light ground and thin marks (the title, the
    # buttons' glyphs); a long dark stretch is the desktop behind.
    end, dark = x, 0
    while x < len(row) and dark < 20:
        if light(row[x]):
            end, dark = x, 0
        else:
            dark += 1
        x += 1
    mark_end = end
    while mark_end > box[2] and light(row[mark_end]):
        mark_end -= 1
    mark_start = mark_end
    while mark_start > box[2] and not light(row[mark_start - 1]):
        mark_start -= 1
    expect(mark_end > box[2] + 10 and end - mark_end < 40,
           f'no close button on the title bar of "{title}" (bar ends at x={end}, last mark at '
           f"{mark_start}..{mark_end})")
    return ((mark_start + mark_end) // 2, y)


def close_by_title_bar(d, title, content):
    """Clicks the close button of the window titled `title` and sees the
    window's `content` go."""
    x, y = close_button(d, title)
    d.click(x, y)
    wait_until(f'"{content}" gone after the close button of "{title}"',
               lambda: on_screen(d, content) is None, timeout=10)
    expect(d.program.poll() is None, f'the program ended when "{title}" was closed')


def row_windows_close(compositor, program, etserver):
    """Setup at first start, then the panel (a window without a tray) and
    Settings: each has a title bar with a close button, and it closes."""
    with WaylandDesktop(compositor, program, etserver) as d:
        try:
            windows_close(d)
        except Exception:
            if os.environ.get("TARVIK_E2E_KEEP"):
                d.keep(os.path.join(os.environ["TARVIK_E2E_KEEP"], "wayland_" + compositor))
            raise


def windows_close(d):
    d.launch()
    wait_until("the setup window", lambda: on_screen(d, "Continue"), timeout=30)
    close_by_title_bar(d, "Setup", "Continue")
    # With no tray, the panel stands in as a window once Setup is gone.
    wait_until("the panel as a window", lambda: d.read(SCREEN).find("Settings..."), timeout=15)
    d.click_text(SCREEN, "Settings...")
    wait_until("the settings window", lambda: d.read(SCREEN).find("General"), timeout=15)
    close_by_title_bar(d, "Settings", "General")
    close_by_title_bar(d, "TarvikMac", "Settings...")


def main(argv):
    program, etserver, wanted = argv[1], argv[2], argv[3:]
    missing = [tool for tool in ("Xvfb", "tesseract", "convert", "xdotool", "import")
               if not shutil.which(tool)]
    if missing:
        print("SKIP: missing " + ", ".join(missing))
        return 77
    failed = ran = 0
    for compositor in COMPOSITORS:
        name = f"windows close under {compositor}"
        if wanted and not any(w in name for w in wanted):
            continue
        if not shutil.which(COMPOSITORS[compositor][0]) or not shutil.which(compositor):
            print(f"SKIP {name}: {compositor} is not installed (scripts/install-deps.sh --tests)")
            continue
        ran += 1
        try:
            row_windows_close(compositor, program, etserver)
            print(f"PASS {name}")
        except Exception:
            failed += 1
            print(f"FAIL {name}")
            traceback.print_exc()
    if not ran:
        return 77
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
