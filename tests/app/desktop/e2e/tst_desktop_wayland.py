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

    def pixels(self, x, y, w, h):
        """The screen's line from (x, y), w by h (one of them 1), as
        (r, g, b) tuples."""
        raw = subprocess.run(["convert", self.screenshot(), "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                              "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
        return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def on_screen(d, phrase, area=SCREEN):
    """Where `phrase` is in `area`, dark on light or light on a dark fill."""
    return d.read(area).find(phrase) or d.read(area, negate=True).find(phrase)


def light(pixel):
    return min(pixel) >= 200


def light_end(line, start, step):
    """The last light pixel of `line` from `start` on in direction `step`
    before a long dark stretch (the desktop behind): a window's light
    ground holds only thin marks (text, the buttons' glyphs)."""
    end, dark, i = start, 0, start
    while 0 <= i < len(line) and dark < 20:
        if light(line[i]):
            end, dark = i, 0
        else:
            dark += 1
        i += step
    return end


def title_box(d, title):
    return wait_until(f'the title "{title}" on screen', lambda: d.read(SCREEN).find(title),
                      timeout=20)


def window_area(d, title):
    """The window whose title bar shows `title`, as (x, y, w, h), or None:
    its bar's light ground to either side, and its left edge's down to its
    bottom. What is read there is the window's own: a compositor's
    backdrop (a texture, a dark fill, the screen's margin beyond its
    output) throws the OCR of a whole screen off, on some releases more."""
    box = d.read(SCREEN).find(title)
    if box is None:
        return None
    y = (box[1] + box[3]) // 2
    row = d.pixels(0, y, SCREEN[2], 1)
    left = light_end(row, (box[0] + box[2]) // 2, -1)
    right = light_end(row, (box[0] + box[2]) // 2, 1)
    column = d.pixels(left + 2, 0, 1, SCREEN[3])
    bottom = light_end(column, y, 1)
    return (left, box[1], right - left + 1, bottom - box[1] + 1)


def close_button(d, title):
    """The centre of the close button on the title bar that shows `title`:
    the last mark on the title's line before the bar's light ground ends."""
    box = title_box(d, title)
    y = (box[1] + box[3]) // 2
    row = d.pixels(0, y, SCREEN[2], 1)
    end = light_end(row, (box[0] + box[2]) // 2, 1)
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


def window_with(d, title, content, timeout):
    """The area of the window titled `title` once `content` shows in it."""
    def shown():
        area = window_area(d, title)
        return area if area and on_screen(d, content, area) else None
    return wait_until(f'"{content}" in the window "{title}"', shown, timeout=timeout)


def close_by_title_bar(d, title, content):
    """Clicks the close button of the window titled `title` and sees the
    window's `content` go from where the window was."""
    area = window_with(d, title, content, timeout=15)
    x, y = close_button(d, title)
    d.click(x, y)
    wait_until(f'"{content}" gone after the close button of "{title}"',
               lambda: on_screen(d, content, area) is None, timeout=10)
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
    window_with(d, "Setup", "Continue", timeout=30)
    close_by_title_bar(d, "Setup", "Continue")
    # With no tray, the panel stands in as a window once Setup is gone.
    d.click_text(window_with(d, "TarvikMac", "Settings...", timeout=15), "Settings...")
    window_with(d, "Settings", "General", timeout=15)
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
