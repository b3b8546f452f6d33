#!/usr/bin/env python3
"""The real program on a real desktop, driven as a user drives it.

Each row starts the program on its own Xvfb display with openbox and a
tray host (or none), does what a user does (clicks found by reading the
screen) and checks what the user then sees. Usage:

    tst_desktop_e2e.py PROGRAM ETSERVER [ROW-NAME-PART...]
"""

import os
import socket
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, Failure, wait_until  # noqa: E402

KEY = b"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGRlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD phone"
LIFETIME_MS = 4000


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


def pairing_block_whole(d):
    """The panel shows the code, "Stop Pairing" and "Quit TarvikMac" below it."""
    area = window_shown(d, "TarvikMac")
    words = wait_until("the pairing block", lambda: (lambda w: w if w.find("Stop Pairing") else None)(
        d.read(area)), timeout=10)
    stop = words.find("Stop Pairing")
    quit_row = words.find("Quit TarvikMac")
    expect(quit_row is not None, f"no Quit TarvikMac below the pairing block in a panel of "
                                 f"{area[2]} x {area[3]}: read {words.text()!r}")
    expect(quit_row[1] > stop[3], "Quit TarvikMac is not below Stop Pairing")
    expect(quit_row[3] <= area[1] + area[3], "Quit TarvikMac is cut off at the panel's edge")
    code = panel_code(d, area)
    expect(len(code) == 6, f"the panel shows no six-digit code (read {code!r})")
    return code


def panel_code(d, area):
    return shown_code(d, area, "Pairing Mode", "Enter this code in Tarvik", scale=300)


def setup_to_pairing_page(d):
    """Welcome, explanation and the four checks, to the code; returns it."""
    area = window_shown(d, "Setup")
    d.click_text(area, "Continue")
    wait_until("the explanation page", lambda: d.read(area).find("bridge"), timeout=10)
    d.click_text(area, "Continue")
    wait_until("all checks passed", lambda: d.read(area).find("Looking good!"), timeout=20)
    d.click_text(area, "Continue")
    wait_until("the pairing page", lambda: d.read(area).find("Expires"), timeout=10)
    return shown_code(d, area, "Enter this code:", "Expires in")


def shown_code(d, area, above, below, scale=200):
    """The code once two readings agree; what was read when they never do."""
    seen = []

    def code():
        seen.append(d.read_code(area, above, below, scale))
        return seen[-1] if len(seen[-1]) == 6 and seen[-1].isdigit() else None

    try:
        return wait_until("a readable code", code, timeout=8)
    except Failure:
        return seen[-1]


# What a user does, and what they must then see -------------------------


def open_settings(d):
    area = d.open_panel()
    d.click_text(area, "Settings...")
    window_shown(d, "Settings")
    in_front(d, "Settings")


def open_setup(d):
    area = d.open_panel()
    d.click_text(area, "Setup Assistant...")
    window_shown(d, "Setup")
    in_front(d, "Setup")


def pair_from_panel(d):
    area = d.open_panel()
    d.click_text(area, "Pair New Device")
    first = pairing_block_whole(d)
    # Closed and opened again while pairing: the same code, the whole block.
    d.key("Escape")
    wait_until("the panel to close", lambda: not d.visible_window("TarvikMac"), timeout=5)
    time.sleep(0.5)
    d.open_panel()
    again = pairing_block_whole(d)
    expect(again == first, f"the code changed from {first} to {again} on reopening")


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
    code = setup_to_pairing_page(d)
    expect(len(code) == 6, f"no code on the pairing page (read {code!r})")
    status = pair_over_http(d, code)
    expect("200" in status, f"the phone's pairing with {code} was answered {status!r}")
    area = window_shown(d, "Setup")
    wait_until("the success page", lambda: d.read(area).find("all set!"), timeout=10)
    d.click_text(area, "Done")
    window_shown(d, "TarvikMac")
    in_front(d, "TarvikMac")


def closed_pairing_page_keeps_code(d):
    code = setup_to_pairing_page(d)
    expect(len(code) == 6, f"no code on the pairing page (read {code!r})")
    d.close_window("Setup")
    wait_until("the setup window to close", lambda: not d.visible_window("Setup"), timeout=5)
    # Longer than the page would take to renew a code it no longer shows.
    time.sleep(LIFETIME_MS / 1000 * 2)
    area = d.open_panel()
    words = d.read(area)
    stop = words.find("Stop Pairing")
    if stop:
        shown = panel_code(d, area)
        expect(shown == code, f"the panel shows {shown}, not the code {code} the page showed")
    status = pair_over_http(d, "000000" if code != "000000" else "111111")
    expect("200" not in status, "a code nobody was shown paired a phone")


# name, tray host, setup done before start, extra environment, what the user does
ROWS = [
    ("Settings... opens the Settings window", "trayer", True, {}, open_settings),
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
