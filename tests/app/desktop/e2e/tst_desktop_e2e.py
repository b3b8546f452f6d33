#!/usr/bin/env python3
"""The real program on a real desktop, driven as a user drives it.

Each row starts the program on its own Xvfb display with openbox and a
tray host (or none), does what a user does (clicks found by reading the
screen) and checks what the user then sees. Usage:

    tst_desktop_e2e.py PROGRAM ETSERVER [ROW-NAME-PART...]
"""

import os
import shutil
import socket
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, Failure, wait_until  # noqa: E402

KEY = b"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGRlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD phone"
LIFETIME_MS = 6000


def expect(condition, what):
    if not condition:
        raise Failure(what)


def pair_over_http(d, code, device=b"Test Phone"):
    """A pairing as the phone sends it; the answer's status line."""
    request = (b"POST /pair?token=" + code.encode() + b" HTTP/1.1\r\nX-Device-Name: " + device +
               b"\r\nContent-Length: " + str(len(KEY)).encode() + b"\r\n\r\n" + KEY)
    with socket.create_connection(("127.0.0.1", int(d.env["TARVIKMAC_PAIRING_PORT"])), 5) as s:
        s.sendall(request)
        return s.recv(4096).split(b"\r\n")[0].decode()


def window_shown(d, title):
    return wait_until(f'the "{title}" window', lambda: d.visible_window(title), timeout=15)


def in_front(d, title):
    wait_until(f'"{title}" in front', lambda: d.active_title() == title, timeout=15)


def pairing_block_whole(d, picture):
    """The panel shows six code cells, "Stop Pairing" and "Quit TarvikMac"
    below it; the cells' line is saved to `picture`."""
    area = window_shown(d, "TarvikMac")
    words = wait_until("the pairing block", lambda: (lambda w: w if w.find("Stop Pairing") else None)(
        d.read(area)), timeout=10)
    stop = words.find("Stop Pairing")
    quit_row = words.find("Quit TarvikMac")
    expect(quit_row is not None, f"no Quit TarvikMac below the pairing block in a panel of "
                                 f"{area[2]} x {area[3]}: read {words.text()!r}")
    expect(quit_row[1] > stop[3], "Quit TarvikMac is not below Stop Pairing")
    expect(quit_row[3] <= area[1] + area[3], "Quit TarvikMac is cut off at the panel's edge")
    cells = d.code_line(area, "Pairing Mode", "Enter this code in Tarvik", picture)
    expect(cells == 6, f"the panel shows {cells} digits, not six")


def setup_to_pairing_page(d):
    """Welcome, explanation and the four checks, to the code; returns the
    Setup window's area."""
    area = window_shown(d, "Setup")
    d.click_text(area, "Continue")
    wait_until("the explanation page", lambda: d.read(area).find("bridge"), timeout=10)
    d.click_text(area, "Continue")
    wait_until("all checks passed", lambda: d.read(area).find("Looking good!"), timeout=20)
    d.click_text(area, "Continue")
    wait_until("the pairing page", lambda: d.read(area).find("Expires"), timeout=10)
    time.sleep(0.6)  # the page's slide
    return area


def pair_with_code_on_screen(d, area):
    """The phone pairs with the code the page shows, retyped if misread."""
    readings = d.code_readings(area, "Enter this code:", "Expires in")
    expect(readings, "no code readable on the pairing page")
    answers = []
    for code in readings[:3]:
        answers.append(f"{code}: {pair_over_http(d, code)}")
        if " 200 " in answers[-1] + " ":
            return
    raise Failure("the phone could not pair with the code on screen: " + "; ".join(answers))


# What a user does, and what they must then see -------------------------


def settings_from_panel(d):
    """Clicks "Settings..." in the panel; returns the Settings window's area."""
    area = d.open_panel()
    d.click_text(area, "Settings...")
    return window_shown(d, "Settings")


def open_settings(d):
    area = settings_from_panel(d)
    in_front(d, "Settings")
    # A fixed window: a double click on its title bar (the window
    # manager's maximise) leaves its size as it was.
    d.run(["xdotool", "mousemove", str(area[0] + 100), str(area[1] - 10),
           "click", "--repeat", "2", "1"])
    time.sleep(0.8)
    now = d.visible_window("Settings")
    expect(now and now[2:] == area[2:], f"the Settings window was resized to {now}")


def logs_tab_shows(phrase):
    """The Logs tab shows the server's lines, and still does a few batches
    of new lines later."""
    def act(d):
        area = settings_from_panel(d)
        d.click_text(area, "Logs")
        wait_until(f"{phrase!r} in the Logs tab", lambda: d.read(area).find(phrase), timeout=10)
        time.sleep(2)
        words = d.read(area)
        expect(words.find(phrase), f"the Logs tab went blank: read {words.text()!r}")
    return act


def settings_opened_again(d):
    """Closed and opened again, Settings is made anew: on its General tab,
    where the user had moved it."""
    area = settings_from_panel(d)
    in_front(d, "Settings")
    d.click_text(area, "Logs")
    wait_until("the Logs tab", lambda: d.read(area).find("Clear"), timeout=10)
    moved = (area[0] + 120, area[1] + 90)
    d.run(["wmctrl", "-r", "Settings", "-e", f"0,{moved[0]},{moved[1]},-1,-1"], check=True)
    wait_until("the Settings window to move",
               lambda: (d.visible_window("Settings") or area)[:2] != area[:2], timeout=5)
    left = d.visible_window("Settings")
    d.close_window("Settings")
    wait_until("the Settings window to close", lambda: not d.visible_window("Settings"), timeout=5)
    again = settings_from_panel(d)
    expect(abs(again[0] - left[0]) <= 2 and abs(again[1] - left[1]) <= 2,
           f"Settings opened again at {again[:2]}, closed at {left[:2]}")
    wait_until("the General tab", lambda: d.read(again).find("Local IP"), timeout=10)


def open_setup(d):
    area = d.open_panel()
    d.click_text(area, "Setup Assistant...")
    window_shown(d, "Setup")
    in_front(d, "Setup")


def pair_from_panel(d):
    area = d.open_panel()
    d.click_text(area, "Pair New Device")
    first, again = os.path.join(d.root, "first.png"), os.path.join(d.root, "again.png")
    pairing_block_whole(d, first)
    # Closed and opened again while pairing: the same code, the whole block.
    d.key("Escape")
    wait_until("the panel to close", lambda: not d.visible_window("TarvikMac"), timeout=5)
    time.sleep(0.5)
    d.open_panel()
    pairing_block_whole(d, again)
    expect(d.same_picture(first, again), "the code changed on reopening the panel")


def quit_from_panel(d):
    wait_until("the server to run", d.server_pids, timeout=10)
    area = d.open_panel()
    d.click_text(area, "Quit TarvikMac")
    program_and_server_gone(d)


def program_and_server_gone(d):
    try:
        d.program.wait(timeout=10)
    except Exception:
        raise Failure("the program still runs after Quit TarvikMac")
    wait_until("its server to end", lambda: not d.server_pids(), timeout=5)


def no_tray_setup_in_front(d):
    in_front(d, "Setup")
    # Past the moment the program looks for a tray again.
    time.sleep(6.5)
    expect(d.active_title() == "Setup", f"{d.active_title()!r} is in front of the setup window")


def no_tray_fallback_quits(d):
    area = window_shown(d, "TarvikMac")
    d.click_text(area, "Quit TarvikMac")
    program_and_server_gone(d)


def no_tray_done_opens_fallback(d):
    area = setup_to_pairing_page(d)
    pair_with_code_on_screen(d, area)
    wait_until("the success page", lambda: d.read(area).find("all set!"), timeout=10)
    expect(d.read(area).find("lives in the TarvikMac window"), "the success page points at a tray")
    d.click_text(area, "Done")
    window_shown(d, "TarvikMac")
    in_front(d, "TarvikMac")


def closed_pairing_page_keeps_code(d):
    setup_to_pairing_page(d)
    d.close_window("Setup")
    wait_until("the setup window to close", lambda: not d.visible_window("Setup"), timeout=5)
    # The code as the panel shows it right after, and again after longer
    # than the page would take to renew a code it no longer shows.
    before, after = os.path.join(d.root, "before.png"), os.path.join(d.root, "after.png")
    area = d.open_panel()
    shown = d.code_line(area, "Pairing Mode", "Enter this code in Tarvik", before)
    # Closing the window is no "Stop Pairing": the code is still on.
    expect(shown == 6, f"the panel shows {shown} digits right after the window closed")
    d.key("Escape")
    wait_until("the panel to close", lambda: not d.visible_window("TarvikMac"), timeout=5)
    time.sleep(LIFETIME_MS / 1000 * 2)
    area = d.open_panel()
    # Pairing may have run its time out since; a code still shown is the same.
    if d.code_line(area, "Pairing Mode", "Enter this code in Tarvik", after):
        expect(d.same_picture(before, after), "the code changed after the setup window closed")


# name, tray host, setup done before start, extra environment, what the user does
ROWS = [
    ("Settings... opens the Settings window", "trayer", True, {}, open_settings),
    ("the Logs tab shows a quiet server's log", "trayer", True, {},
     logs_tab_shows("Listening on")),
    ("the Logs tab follows a busy server's log", "trayer", True,
     {"FAKE_ETSERVER_LINES_PER_SECOND": "20"}, logs_tab_shows("Session keepalive")),
    ("Settings closed and opened again: where it was, on General", "trayer", True, {},
     settings_opened_again),
    ("Setup Assistant... opens the Setup window", "trayer", True, {}, open_setup),
    ("Pair New Device shows the whole block, also reopened", "trayer", True, {}, pair_from_panel),
    ("Quit TarvikMac ends the program and its server", "trayer", True, {}, quit_from_panel),
    ("StatusNotifierItem tray: Settings... opens Settings", "sni", True, {}, open_settings),
    ("no tray: the setup window stays in front", None, False, {}, no_tray_setup_in_front),
    ("no tray: the fallback window quits", None, True, {}, no_tray_fallback_quits),
    ("no tray: Done opens the fallback window", None, False, {}, no_tray_done_opens_fallback),
    ("a setup window closed on the pairing page changes no code", "trayer", False,
     {"TARVIKMAC_PAIRING_LIFETIME_MS": str(LIFETIME_MS)}, closed_pairing_page_keeps_code),
]


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    program, etserver, wanted = argv[1], argv[2], argv[3:]
    tools = ["Xvfb", "openbox", "trayer", "wmctrl", "xdotool", "xwininfo", "xprop", "import",
             "convert", "tesseract", "dbus-daemon", "status-notifier-watcher",
             "gtk-sni-tray-standalone"]
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")
        return 77
    failed = []
    for name, tray, setup_done, env, act in ROWS:
        if wanted and not any(w in name for w in wanted):
            continue
        started = time.monotonic()
        d = Desktop(program, etserver, tray=tray or "none", setup_done=setup_done, env=env)
        try:
            with d:
                d.launch()
                try:
                    act(d)
                except Exception:
                    if os.environ.get("TARVIK_E2E_KEEP"):
                        d.keep(os.path.join(os.environ["TARVIK_E2E_KEEP"], name.replace(" ", "_")))
                    raise
            print(f"PASS   {name} ({time.monotonic() - started:.1f} s)")
        except Exception as error:  # one row's failure is reported, the rest still run
            failed.append(name)
            print(f"FAIL!  {name}: {error}")
            if not isinstance(error, Failure):
                traceback.print_exc()
            if os.environ.get("TARVIK_E2E_KEEP"):
                print(f"       logs and the last screen are in {os.environ['TARVIK_E2E_KEEP']}")
    print(f"{len(failed)} of the rows failed" if failed else "every row passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
