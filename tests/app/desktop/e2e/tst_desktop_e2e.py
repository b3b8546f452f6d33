#!/usr/bin/env python3
"""The real program on a real desktop, driven as a user drives it.

Each row starts the program on its own Xvfb display with openbox, a tray
host (or none) and an accessibility bus, does what a user does (controls
found by role and name as a screen reader finds them and pressed through
AT-SPI, or keys alone; the tray icon clicked) and checks what the user then
sees on screen, or hears. Usage:

    tst_desktop_e2e.py PROGRAM ETSERVER [ROW-NAME-PART...]
"""

import os
import shutil
import socket
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import AT_SPI_BUS_LAUNCHER, Desktop, Failure, free_port, wait_until  # noqa: E402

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


PUSH, LABEL, CHECK, TAB = "push button", "label", "check box", "page tab"


def setup_to_pairing_page(d):
    """Welcome, explanation and the four checks, to the code, each page's
    "Continue" pressed as a screen reader's user does; returns the Setup
    window's area."""
    area = window_shown(d, "Setup")
    d.press("Setup", PUSH, "Continue")
    wait_until("the explanation page", lambda: d.read(area).find("bridge"), timeout=30)
    d.press("Setup", PUSH, "Continue")
    d.wait_node("Setup", LABEL, "Looking good!", timeout=20)
    d.press("Setup", PUSH, "Continue")
    wait_until("the pairing page", lambda: d.read(area).find("Expires"), timeout=10)
    time.sleep(0.6)  # the page's slide
    return area


def spoken_code(d, window):
    """The code as a screen reader reads it: six digits, one by one."""
    node = wait_until("the code's text", lambda: next(
        (n for n in d.nodes(window) if n["description"] == "Pairing code" and n["name"]), None))
    digits = node["name"].split(" ")
    expect(len(digits) == 6 and all(len(x) == 1 and x.isdigit() for x in digits),
           f"the code is read as {node['name']!r}, not six digits one by one")
    return "".join(digits)


def pair_with_code_on_screen(d, area):
    """The phone pairs with the code the page reads out; the page draws
    six digits."""
    code = spoken_code(d, "Setup")
    drawn = d.code_line(area, "Enter this code:", "Expires in", os.path.join(d.root, "code.png"))
    expect(drawn == 6, f"the pairing page draws {drawn} digits, not six")
    answer = pair_over_http(d, code)
    expect(" 200 " in answer + " ", f"the phone could not pair with the code read out: {answer}")


# What a user does, and what they must then see -------------------------


def settings_from_panel(d):
    """Presses "Settings..." in the panel; returns the Settings window's area."""
    d.open_panel()
    d.press("TarvikMac", PUSH, "Settings...")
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
        d.press("Settings", TAB, "Logs")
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
    d.press("Settings", TAB, "Logs")
    d.wait_node("Settings", PUSH, "Clear")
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
    d.wait_node("Settings", LABEL, "Local IP")
    wait_until("the General tab", lambda: d.read(again).find("Local IP"), timeout=10)


def open_setup(d):
    d.open_panel()
    d.press("TarvikMac", PUSH, "Setup Assistant...")
    window_shown(d, "Setup")
    in_front(d, "Setup")


def pair_from_panel(d):
    d.open_panel()
    d.press("TarvikMac", PUSH, "Pair New Device")
    first, again = os.path.join(d.root, "first.png"), os.path.join(d.root, "again.png")
    pairing_block_whole(d, first)
    heard = spoken_code(d, "TarvikMac")
    # Closed and opened again while pairing: the same code, the whole block.
    d.key("Escape")
    wait_until("the panel to close", lambda: not d.visible_window("TarvikMac"), timeout=5)
    time.sleep(0.5)
    d.open_panel()
    pairing_block_whole(d, again)
    expect(d.same_picture(first, again), "the code changed on reopening the panel")
    expect(spoken_code(d, "TarvikMac") == heard, "the code read out changed on reopening")


def quit_from_panel(d):
    wait_until("the server to run", d.server_pids, timeout=10)
    d.open_panel()
    d.press("TarvikMac", PUSH, "Quit TarvikMac")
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
    window_shown(d, "TarvikMac")
    d.press("TarvikMac", PUSH, "Quit TarvikMac")
    program_and_server_gone(d)


def no_tray_done_opens_fallback(d):
    area = setup_to_pairing_page(d)
    pair_with_code_on_screen(d, area)
    d.wait_node("Setup", LABEL, "You're all set!")
    # Drawn once the page has slid in: read until it shows.
    wait_until("the success page saying where TarvikMac lives",
               lambda: d.read(area).find("lives in the TarvikMac window"), timeout=10)
    d.press("Setup", PUSH, "Done")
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


def hears(d, window, *texts):
    """Each text is in the window's tree, showing, as a screen reader reads
    it (a page that slides in shows its texts a moment later)."""
    def missing():
        names = {n["name"] for n in d.nodes(window) if "showing" in n["states"]}
        return [t for t in texts if t not in names], names
    try:
        wait_until("the texts", lambda: not missing()[0], timeout=5)
    except Failure:
        gone, names = missing()
        raise Failure(f"a screen reader does not hear {gone} in {window}: it hears "
                      f"{sorted(names)}")


def unchecked(d, window, name):
    wait_until(f'"{name}" to be heard unchecked', lambda: "checked" not in (
        d.node(window, CHECK, name) or {"states": ["checked"]})["states"])


def key_removed(d, device):
    wait_until("the key to leave authorized_keys", lambda: device not in open(
        os.path.join(d.root, "home", ".ssh", "authorized_keys"), "rb").read(), timeout=10)


def screen_reader_first_run(d):
    """The whole first run heard and done through AT-SPI alone: every page's
    texts, the checks' results as they come, the code as digits, the five
    copy buttons by what they copy, the check box by its name."""
    window_shown(d, "Setup")
    hears(d, "Setup", "TarvikMac", "Continue")
    d.press("Setup", PUSH, "Continue")
    d.wait_node("Setup", LABEL, "A bridge that never drops.")
    d.press("Setup", PUSH, "Continue")
    d.wait_node("Setup", LABEL, "Looking good!", timeout=20)
    rows = [n["name"] for n in d.nodes("Setup") if n["role"] == LABEL and ": passed" in n["name"]]
    expect(len(rows) == 4, f"the four checks are not each heard as passed: {rows}")
    status = [n for n in d.nodes("Setup") if n["role"] == "status bar"]
    expect(status and status[0]["name"] == rows[-1],
           f"the last result is not announced: {status}, rows {rows}")
    d.press("Setup", PUSH, "Continue")
    code = spoken_code(d, "Setup")
    hears(d, "Setup", "Open Tarvik on your iPhone", "Enter this code:")
    wait_until("the time left heard", lambda: [
        n for n in d.nodes("Setup") if n["name"].startswith("Expires in ") and "showing" in n["states"]])
    d.press("Setup", PUSH, "Try manual setup")
    copies = ["Copy user name", "Copy address", "Copy SSH port", "Copy server port",
              "Copy the commands"]
    for name in copies:
        d.wait_node("Setup", PUSH, name)
    values = {n["name"]: n["text"] for n in d.nodes("Setup") if n["role"] == "text"}
    expect(values.get("SSH port") == d.env["TARVIKMAC_SSH_PORT"],
           f"the SSH port's value is not read: {values}")
    d.press("Setup", PUSH, "Back to the pairing code")
    d.wait_node("Setup", PUSH, "Try manual setup")
    answer = pair_over_http(d, code)
    expect(" 200 " in answer + " ", f"the phone could not pair with the code read out: {answer}")
    box = d.wait_node("Setup", CHECK, "Launch at login")
    expect("checked" in box["states"], f"Launch at login is not heard as checked: {box}")
    d.press("Setup", CHECK, "Launch at login")
    unchecked(d, "Setup", "Launch at login")
    d.press("Setup", PUSH, "Done")
    wait_until("the setup window to close", lambda: not d.visible_window("Setup"), timeout=5)


def screen_reader_panel_and_settings(d):
    """The panel's switch is named, reads its state and stops the server;
    Settings names its switches, values and the log; each phone's buttons
    name the phone."""
    wait_until("the server to run", d.server_pids, timeout=10)
    d.open_panel()
    d.press("TarvikMac", PUSH, "Pair New Device")
    switch = d.wait_node("TarvikMac", CHECK, "Tarvik Server")
    expect("checked" in switch["states"], f"the running server's switch is not checked: {switch}")
    answer = pair_over_http(d, spoken_code(d, "TarvikMac"), b"Work iPhone")
    expect(" 200 " in answer + " ", f"pairing failed: {answer}")
    d.press("TarvikMac", CHECK, "Tarvik Server")
    wait_until("the server to stop", lambda: not d.server_pids(), timeout=10)
    unchecked(d, "TarvikMac", "Tarvik Server")
    d.press("TarvikMac", PUSH, "Settings...")
    window_shown(d, "Settings")
    for name in ("Launch at login", "Start server automatically", "Show notifications"):
        d.wait_node("Settings", CHECK, name)
    # No login entry yet: heard off; pressed, the entry is written.
    entry = os.path.join(d.root, "config", "autostart", "tarvikmac.desktop")
    unchecked(d, "Settings", "Launch at login")
    d.press("Settings", CHECK, "Launch at login")
    wait_until("the login entry", lambda: os.path.isfile(entry), timeout=5)
    wait_until('"Launch at login" heard checked', lambda: "checked" in (
        d.node("Settings", CHECK, "Launch at login") or {"states": []})["states"])
    hears(d, "Settings", "Port", d.env["TARVIKMAC_SERVER_PORT"], "Local IP", "Status", "Stopped")
    d.press("Settings", TAB, "Logs")
    d.wait_node("Settings", "text", "Server log")
    d.press("Settings", TAB, "Devices")
    d.wait_node("Settings", PUSH, "Rename Work iPhone")
    d.press("Settings", PUSH, "Remove Work iPhone")
    d.press("Settings", PUSH, "Remove")
    key_removed(d, b"Work iPhone")


def fix_then_pair(d):
    """~/.ssh at 777: the SSH Keys check fails, its card offers "Fix"
    beside "Try Again"; "Fix" clicked where the screen shows it sets 700,
    the check runs again by itself and passes, and the run goes on to the
    pairing code, with which the phone pairs."""
    ssh = os.path.join(d.root, "home", ".ssh")
    os.chmod(ssh, 0o777)
    area = window_shown(d, "Setup")
    d.press("Setup", PUSH, "Continue")
    d.wait_node("Setup", LABEL, "A bridge that never drops.")
    d.press("Setup", PUSH, "Continue")
    d.wait_node("Setup", LABEL, "Almost there...", timeout=20)
    hears(d, "Setup", "~/.ssh has wrong permissions", "Try Again")
    fix = d.wait_node("Setup", PUSH, "Fix")
    expect(fix["description"] == "Set ~/.ssh to mode 700 (now 777)",
           f"the Fix button does not say what it does: {fix}")
    time.sleep(0.8)  # the card slides in
    d.screenshot(os.path.join(d.shots, "setup-fix-card.png"))
    d.click_text(area, "Fix")
    d.wait_node("Setup", LABEL, "Looking good!", timeout=20)
    mode = os.stat(ssh).st_mode & 0o7777
    expect(mode == 0o700, f"~/.ssh is {oct(mode)} after the fix, not 0o700")
    rows = [n["name"] for n in d.nodes("Setup") if n["role"] == LABEL and ": passed" in n["name"]]
    expect(len(rows) == 4, f"the four checks are not each heard as passed after the fix: {rows}")
    _, logs = d.control("logs")
    expect("[TarvikMac] Fixed: ~/.ssh set to mode 700 (was 777)" in logs,
           f"the fix is not in the log: {logs}")
    d.press("Setup", PUSH, "Continue")
    wait_until("the pairing page", lambda: d.read(area).find("Expires"), timeout=10)
    answer = pair_over_http(d, spoken_code(d, "Setup"))
    expect(" 200 " in answer + " ", f"the phone could not pair after the fix: {answer}")
    d.wait_node("Setup", PUSH, "Done", timeout=10)


def remote_login_fix_cancelled(d):
    """No SSH server answers: the Remote Login card offers "Fix"; pressed,
    the program asks systemd on the system bus to enable ssh.service, the
    password prompt is dismissed, and the card stays as it was, with its
    prompt to copy."""
    window_shown(d, "Setup")
    d.press("Setup", PUSH, "Continue")
    d.wait_node("Setup", LABEL, "A bridge that never drops.")
    d.press("Setup", PUSH, "Continue")
    d.wait_node("Setup", LABEL, "Almost there...", timeout=20)
    hears(d, "Setup", "Remote Login is disabled", "Try Again", "Copy to Clipboard")
    fix = d.wait_node("Setup", PUSH, "Fix")
    expect(fix["description"] == "Install and turn on the SSH server (Remote Login)",
           f"the Fix button does not say what it does: {fix}")
    before = sorted(n["name"] for n in d.nodes("Setup") if "showing" in n["states"])
    d.press("Setup", PUSH, "Fix")
    enable = "systemd1.Manager.EnableUnitFiles([ssh.service], false, false)"
    wait_until("the program to ask systemd", lambda: enable in d.system_bus_lines(), timeout=10)
    calls = d.system_bus_lines()[1:]
    expect(calls[:2] == ["systemd1.Manager.GetUnitFileState(ssh.service)", enable],
           f"not the calls of turning Remote Login on: {calls}")
    # The dismissed prompt ends it: the card comes back as it was.
    wait_until("the card back as it was", lambda: sorted(
        n["name"] for n in d.nodes("Setup") if "showing" in n["states"]) == before, timeout=10)
    d.wait_node("Setup", PUSH, "Copy to Clipboard")
    d.wait_node("Setup", PUSH, "Fix")
    calls = d.system_bus_lines()[1:]
    expect(not any("StartUnit" in c or "InstallPackages" in c for c in calls),
           f"something was started or installed after the prompt was dismissed: {calls}")
    _, logs = d.control("logs")
    expect("[TarvikMac] Fixed:" not in logs, f"a dismissed fix is in the log: {logs}")


# Where no etserver is: the program is pointed at it.
MISSING_ETSERVER = "/nonexistent/etserver"


def not_installed_card(d):
    """No etserver where the program looks: the server check's card says
    Eternal Terminal is not installed and offers no "Fix" (no start can
    help); a screen reader hears its line, what to do and both controls,
    Tab reaches them, and on screen the whole card stands between the
    title and "Back"."""
    area = window_shown(d, "Setup")
    d.press("Setup", PUSH, "Continue")
    d.wait_node("Setup", LABEL, "A bridge that never drops.")
    d.press("Setup", PUSH, "Continue")
    d.wait_node("Setup", LABEL, "Almost there...", timeout=20)
    hears(d, "Setup", "Eternal Terminal is not installed", "Copy to Clipboard", "Try Again")
    expect(any(n["name"].startswith(f"Eternal Terminal's etserver is not at {MISSING_ETSERVER} ")
               for n in d.nodes("Setup") if "showing" in n["states"]),
           "a screen reader does not hear what to do about the missing etserver")
    time.sleep(0.8)  # the card slides in, the page settles
    expect(d.node("Setup", PUSH, "Fix") is None,
           "the card offers Fix (a server start) though no etserver is there")
    d.screenshot(os.path.join(d.shots, "setup-not-installed-card.png"))
    words = wait_until("the card on screen", lambda: (lambda w: w if all(
        w.find(p) for p in ("Almost there", "Try Again", "Back")) else None)(d.read(area)),
        timeout=10)
    title, again, back = (words.find(p) for p in ("Almost there", "Try Again", "Back"))
    expect(title[1] >= area[1] + 8, f"the title at {title} touches the window's top {area}")
    expect(again[3] + 8 <= back[1], f"the card's last line at {again} runs into Back at {back}")
    tab_to(d, "Copy to Clipboard")
    focus_after(d, "Tab", "Try Again", "Tab from the copy button")


def network_note_read_and_fix_dismissed(d):
    """No avahi-daemon on the system bus: once every check passed, the
    network note is read by a screen reader (its warning, the commands as
    text, the copy button and "Fix" as buttons with their names); "Fix"
    pressed asks systemd for avahi-daemon, the prompt is dismissed and the
    note stays as it was."""
    window_shown(d, "Setup")
    d.press("Setup", PUSH, "Continue")
    d.wait_node("Setup", LABEL, "A bridge that never drops.")
    d.press("Setup", PUSH, "Continue")
    d.wait_node("Setup", LABEL, "Looking good!", timeout=20)
    warning = ("avahi-daemon is not running, so phones cannot find this computer by name; "
               "they can still connect by its address.")
    hears(d, "Setup", warning)
    commands = "sudo systemctl enable --now avahi-daemon.service avahi-daemon.socket"
    shown = [n for n in d.nodes("Setup") if "showing" in n["states"]]
    print("the note as a screen reader reads it:", [
        (n["role"], n["name"], n.get("description", "")) for n in shown
        if n["name"] in (warning, commands, "Copy the commands for the network", "Fix")])
    expect(any(n["name"] == commands and n["role"] != PUSH for n in shown),
           f"the commands are not read as text: {[(n['role'], n['name']) for n in shown]}")
    d.wait_node("Setup", PUSH, "Copy the commands for the network")
    fix = d.wait_node("Setup", PUSH, "Fix")
    expect(fix["description"] == "Turn on avahi-daemon, so phones find this computer by name",
           f"the Fix button does not say what it does: {fix}")
    before = sorted(n["name"] for n in shown)
    d.press("Setup", PUSH, "Fix")
    wait_until("the program to ask systemd about avahi-daemon", lambda: any(
        "avahi-daemon" in call for call in d.system_bus_lines()[1:]), timeout=10)
    wait_until("the note back as it was", lambda: sorted(
        n["name"] for n in d.nodes("Setup") if "showing" in n["states"]) == before, timeout=10)
    calls = d.system_bus_lines()[1:]
    expect(not any("StartUnit" in c for c in calls),
           f"something was started after the prompt was dismissed: {calls}")


def focused_name(d):
    node = d.focused()
    return node["name"] if node else None


def tab_to(d, name, key="Tab", most=20):
    """Presses `key` until the control named `name` has the focus."""
    for _ in range(most):
        d.key(key)
        time.sleep(0.15)
        if focused_name(d) == name:
            return
    raise Failure(f'{most} presses of {key} never reached "{name}" (at {focused_name(d)!r})')


def focus_after(d, key, name, what):
    d.key(key)
    try:
        wait_until(f'"{name}" in focus', lambda: focused_name(d) == name, timeout=2)
    except Failure:
        raise Failure(f"{what} went to {focused_name(d)!r}, not {name!r}")


def keyboard_only(d):
    """The whole first run and removing the phone in Settings with keys
    alone; the panel's first stop does not wrap onto Quit."""
    area = window_shown(d, "Setup")
    in_front(d, "Setup")
    d.key("Return")
    wait_until("the explanation page", lambda: d.read(area).find("bridge"), timeout=30)
    d.key("Return")
    d.wait_node("Setup", LABEL, "Looking good!", timeout=20)
    d.key("Return")
    d.wait_node("Setup", PUSH, "Try manual setup")
    tab_to(d, "Try manual setup")
    d.screenshot(os.path.join(d.shots, "setup-link-focus.png"))
    d.key("space")
    d.wait_node("Setup", PUSH, "Copy user name")
    focus_after(d, "Tab", "Copy user name", "the first Tab after manual setup")
    tab_to(d, "Back to the pairing code")
    d.key("Return")
    d.wait_node("Setup", PUSH, "Try manual setup")
    answer = pair_over_http(d, spoken_code(d, "Setup"), b"Work iPhone")
    expect(" 200 " in answer + " ", f"pairing failed: {answer}")
    d.wait_node("Setup", PUSH, "Done")
    tab_to(d, "Launch at login")
    d.key("space")
    unchecked(d, "Setup", "Launch at login")
    d.key("Return")
    # No tray: the panel stays as a window of its own.
    window_shown(d, "TarvikMac")
    in_front(d, "TarvikMac")
    tab_to(d, "Tarvik Server")
    d.screenshot(os.path.join(d.shots, "panel-switch-focus.png"))
    focus_after(d, "shift+Tab", "Tarvik Server", "Shift+Tab on the panel's first stop")
    focus_after(d, "Down", "Pair New Device", "Down from the switch")
    tab_to(d, "Settings...")
    d.screenshot(os.path.join(d.shots, "panel-row-focus.png"))
    d.key("Return")
    window_shown(d, "Settings")
    in_front(d, "Settings")
    tab_to(d, "Start server automatically")
    d.screenshot(os.path.join(d.shots, "settings-switch-focus.png"))
    tab_to(d, "Devices", key="shift+Tab")
    d.screenshot(os.path.join(d.shots, "settings-tab-focus.png"))
    d.key("space")
    d.wait_node("Settings", PUSH, "Remove Work iPhone")
    tab_to(d, "Remove Work iPhone")
    d.screenshot(os.path.join(d.shots, "devices-remove-focus.png"))
    d.key("Return")
    d.wait_node("Settings", PUSH, "Cancel")
    d.screenshot(os.path.join(d.shots, "remove-dialog.png"))
    d.key("Return")
    key_removed(d, b"Work iPhone")
    d.wait_node("Settings", LABEL, "No paired phones yet. Choose \u201cPair New Device\u201d "
                "in the panel to pair one.")


# name, tray host, setup done before start, extra environment, what the user does
ROWS = [
    ("~/.ssh at 777: Fix clicked, the check passes, the phone pairs", "trayer", False, {},
     fix_then_pair),
    ("no SSH server: Fix pressed, the password prompt dismissed, the card unchanged", "trayer",
     False, {"TARVIKMAC_SSH_PORT": str(free_port()),
             "system bus": ["--installed", "ssh.service", "--consent", "dismissed"]},
     remote_login_fix_cancelled),
    ("no etserver: the card heard and seen whole, without Fix", "trayer", False,
     {"TARVIKMAC_ETSERVER": MISSING_ETSERVER}, not_installed_card),
    ("no avahi-daemon: the network note read, Fix pressed, the prompt dismissed", "trayer",
     False, {"system bus": ["--installed", "avahi-daemon.service", "--consent", "dismissed"]},
     network_note_read_and_fix_dismissed),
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
    ("a screen reader hears and does the whole first run", "trayer", False, {},
     screen_reader_first_run),
    ("a screen reader uses the panel and Settings", "trayer", True, {},
     screen_reader_panel_and_settings),
    ("keys alone: the first run, then a phone removed in Settings", None, False, {},
     keyboard_only),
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
             "gtk-sni-tray-standalone", AT_SPI_BUS_LAUNCHER]
    missing = [tool for tool in tools if not shutil.which(tool)]
    if subprocess.run(["/usr/bin/python3", "-c", "import pyatspi"]).returncode != 0:
        missing.append("python3-pyatspi")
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
