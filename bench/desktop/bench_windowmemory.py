#!/usr/bin/env python3
"""Resident memory of the desktop program 10 s after its last window closed,
beside the same program that never showed one, under Xvfb with openbox and
a tray (trayer), as a user has it.

    bench_windowmemory.py PROGRAM ETSERVER [rounds, default 3]

Three starts a round:
  - setup done, no window ever shown: the idle figure;
  - setup not done: the setup window opens by itself and is closed with
    the title bar's close (WM_DELETE_WINDOW);
  - setup done, the panel opened and Settings... clicked in it, the
    Settings window then closed so (the panel hides itself on the way).
Each prints RSS beside private dirty, split into the pages of mapped files
(the libraries' data) and anonymous memory (heap, stacks): a library's code
pages, mapped once and shared, are not the program's own memory.

With heaptrack installed, one more start says what the memory kept after
Settings closed is: heaptrack joins the idle program before the window
opens, and the program is killed 10 s after the close, before anything at
exit could free it; what is still allocated then is summed by the library
that allocated it.
"""

import collections
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tests", "app", "desktop", "e2e"))
from desktop import Desktop, wait_until  # noqa: E402

SETTLE_S = 3
AFTER_CLOSE_S = 10


def memory(pid):
    """(RSS, private dirty, of it files', of it anonymous) in MB."""
    rss = files = anonymous = 0
    is_file = False
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            words = line.split()
            if len(words) >= 5 and "-" in words[0] and not words[0].endswith(":"):
                is_file = len(words) >= 6 and words[5].startswith("/")
            elif words and words[0] == "Rss:":
                rss += int(words[1])
            elif words and words[0] == "Private_Dirty:":
                if is_file:
                    files += int(words[1])
                else:
                    anonymous += int(words[1])
    return tuple(value / 1024 for value in (rss, files + anonymous, files, anonymous))


def idle(program, etserver):
    with Desktop(program, etserver) as d:
        d.launch()
        d.tray_icon()
        time.sleep(SETTLE_S + AFTER_CLOSE_S)
        return memory(d.program.pid)


def shown_then_closed(d, title):
    """Memory with the window `title` on screen, and after it closed."""
    wait_until(f'the "{title}" window', lambda: d.visible_window(title))
    time.sleep(SETTLE_S)
    shown = memory(d.program.pid)
    d.close_window(title)
    wait_until(f'the "{title}" window to close', lambda: not d.visible_window(title))
    time.sleep(AFTER_CLOSE_S)
    return shown, memory(d.program.pid)


def setup_closed(program, etserver):
    with Desktop(program, etserver, setup_done=False) as d:
        d.launch()
        return shown_then_closed(d, "Setup")


def settings_closed(program, etserver):
    with Desktop(program, etserver) as d:
        d.launch()
        d.click_text(d.open_panel(), "Settings...")
        return shown_then_closed(d, "Settings")


def live_after_settings(program, etserver):
    """(KiB, {library: KiB}) allocated since before Settings opened and
    still held 10 s after it closed; None without heaptrack."""
    if not shutil.which("heaptrack") or not shutil.which("heaptrack_print"):
        return None
    with tempfile.TemporaryDirectory() as folder, Desktop(program, etserver) as d:
        d.launch()
        d.tray_icon()
        time.sleep(SETTLE_S)
        trace = os.path.join(folder, "trace")
        tracer = subprocess.Popen(["heaptrack", "-o", trace, "-p", str(d.program.pid)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(SETTLE_S)  # heaptrack takes a moment to join
        d.click_text(d.open_panel(), "Settings...")
        shown_then_closed(d, "Settings")
        d.program.send_signal(signal.SIGKILL)
        d.program.wait()
        tracer.wait(timeout=120)
        # The server the killed program left behind.
        for pid in d.server_pids():
            os.kill(pid, signal.SIGTERM)
        found = [name for name in os.listdir(folder) if name.startswith("trace")]
        if not found:
            return None
        report = subprocess.run(
            ["heaptrack_print", "-f", os.path.join(folder, found[0]), "--print-leaks=1",
             "--print-peaks=0", "--print-allocators=0", "--print-temporary=0",
             "--peak-limit=1000", "--sub-peak-limit=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return live_by_library(report)


def kib_of(amount):
    """heaptrack's "982.94K", "3.17M" or "512B" in KiB."""
    units = {"B": 1 / 1024, "K": 1, "M": 1024, "G": 1024 * 1024}
    if amount[-1] in units:
        return float(amount[:-1]) * units[amount[-1]]
    return float(amount) / 1024


def live_by_library(report):
    """heaptrack_print's leak total, and its leak list summed by the library
    of each allocating frame ("N leaked over M calls from", the frame, its
    "at" lines, "in" the library)."""
    total = 0.0
    sums = collections.Counter()
    lines = report.split("MEMORY LEAKS", 1)[-1].splitlines()
    for i, text in enumerate(lines):
        if text.startswith("total memory leaked:"):
            total = kib_of(text.split()[-1])
        words = text.split()
        if len(words) < 5 or words[1:3] != ["leaked", "over"] or not text.endswith("from"):
            continue
        for following in lines[i + 1:i + 8]:
            if following.strip().startswith("in "):
                sums[os.path.basename(following.strip()[3:])] += kib_of(words[0])
                break
    return total, sums


def line(label, values):
    rss, dirty, files, anonymous = (statistics.median(v[i] for v in values) for i in range(4))
    print(f"{label:38} RSS {rss:5.1f} MB, private dirty {dirty:4.1f} MB "
          f"(files' pages {files:3.1f}, anonymous {anonymous:3.1f})")
    return rss, dirty


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program, etserver = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    idles, setups, settings = [], [], []
    for number in range(rounds):
        idles.append(idle(program, etserver))
        setups.append(setup_closed(program, etserver))
        settings.append(settings_closed(program, etserver))
        print(f"round {number + 1} of {rounds} done", file=sys.stderr)
    print(f"median of {rounds} rounds, {AFTER_CLOSE_S} s after the window closed")
    base_rss, base_dirty = line("no window ever shown:", idles)
    line("setup window open:", [s[0] for s in setups])
    rss, dirty = line(f"{AFTER_CLOSE_S} s after the setup window closed:", [s[1] for s in setups])
    print(f"{'':38} +{rss - base_rss:.1f} MB RSS, +{dirty - base_dirty:.1f} MB private dirty")
    line("Settings window open:", [s[0] for s in settings])
    rss, dirty = line(f"{AFTER_CLOSE_S} s after Settings closed:", [s[1] for s in settings])
    print(f"{'':38} +{rss - base_rss:.1f} MB RSS, +{dirty - base_dirty:.1f} MB private dirty")
    live = live_after_settings(program, etserver)
    if live is None:
        print("(no heaptrack: what stays after Settings closed is not broken down)")
        return 0
    total, by_library = live
    print(f"still allocated {AFTER_CLOSE_S} s after Settings closed, of what was allocated "
          f"since before it opened: {total / 1024:.2f} MB; by the allocating library:")
    for library, kib in by_library.most_common(8):
        print(f"  {library:40} {kib / 1024:5.2f} MB")
    ours = sum(kib for library, kib in by_library.items() if library.startswith("tarvikmac"))
    print(f"  {'of it by the program itself':40} {ours / 1024:5.2f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
