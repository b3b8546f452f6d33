#!/usr/bin/env python3
"""Resident memory of the desktop program with its setup window on screen
and no tray, under X11 (Xvfb) and under Wayland: weston (its X11 back end
inside Xvfb, pixman renderer) and GNOME's mutter (nested inside Xvfb),
side by side. Neither compositor draws title bars, so under both the
program draws its own, with Qt's EGL buffer integration loaded; beside
each, its peer with shared-memory buffers only (no title bars: what a
compositor that decorates its clients gets), and the program in a tray
with no window open yet.

    bench_displays.py PROGRAM ETSERVER [settle seconds, default 5]

Prints RSS and PSS for each, and whether the process mapped Mesa's LLVM
(the sign of an OpenGL stack loaded for nothing).
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


COMPOSITORS = {
    "weston": ["weston", "--backend=x11-backend.so", "--socket=tarvik-bench", "--use-pixman"],
    "mutter": ["dbus-run-session", "--", "mutter", "--nested", "--wayland", "--no-x11",
               "--wayland-display=tarvik-bench"],
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def memory(pid):
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Rss", "Pss"):
                values[key] = int(rest.split()[0]) / 1024
    with open(f"/proc/{pid}/maps") as f:
        values["llvm"] = "libLLVM" in f.read()
    return values


def start_tray(root, env, display, procs):
    """A StatusNotifierItem watcher and host on a session bus of the
    measurement's own, as GNOME's AppIndicator extension offers."""
    bus = os.path.join(root, "bus")
    procs.append(subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                                   "--address=unix:path=" + bus], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL))
    for _ in range(100):
        if os.path.exists(bus):
            break
        time.sleep(0.05)
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
    procs.append(subprocess.Popen(["status-notifier-watcher"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    time.sleep(1)
    procs.append(subprocess.Popen(["gtk-sni-tray-standalone"], env={**env, "DISPLAY": display},
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    time.sleep(1)
    with open(env["TARVIKMAC_SETTINGS"], "w") as f:
        f.write("[General]\nhasCompletedOnboarding=true\n")


def measure(kind, program, etserver, settle, extra_env, tray=False):
    root = tempfile.mkdtemp(prefix="tarvik-bench.")
    procs = []
    try:
        run = os.path.join(root, "run")
        os.makedirs(run, mode=0o700)
        shutil.copy(etserver, os.path.join(root, "etserver"))
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"], pass_fds=(write_fd,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = ":" + f.readline().strip()
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.path.join(root, "home"),
            "XDG_RUNTIME_DIR": run,
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "TARVIKMAC_SETTINGS": os.path.join(root, "settings.ini"),
            "TARVIKMAC_RUNTIME_DIR": os.path.join(run, "tarvikmac"),
            "TARVIKMAC_ETSERVER": os.path.join(root, "etserver"),
            "TARVIKMAC_ET_FIFO": os.path.join(root, "et.fifo"),
            "TARVIKMAC_SERVER_PORT": str(free_port()),
            "TARVIKMAC_PAIRING_PORT": str(free_port()),
            "TARVIKMAC_NO_DNSSD": "1",
            "LC_ALL": "C.UTF-8",
            **extra_env,
        }
        os.makedirs(env["HOME"])
        if tray:
            start_tray(root, env, display, procs)
        if kind in COMPOSITORS:
            compositor = subprocess.Popen(
                COMPOSITORS[kind], env={**env, "DISPLAY": display}, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            procs.append(compositor)
            for _ in range(200):
                if os.path.exists(os.path.join(run, "tarvik-bench")):
                    break
                time.sleep(0.05)
            env["WAYLAND_DISPLAY"] = "tarvik-bench"
        else:
            env["DISPLAY"] = display
            env["QT_QPA_PLATFORM"] = "xcb"
        tarvik = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        procs.append(tarvik)
        time.sleep(settle)
        if tarvik.poll() is not None:
            return None
        return memory(tarvik.pid)
    finally:
        for proc in reversed(procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(root, ignore_errors=True)


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    settle = float(argv[3]) if len(argv) > 3 else 5.0
    for kind in ("x11", *COMPOSITORS):
        if kind in COMPOSITORS and not shutil.which(kind):
            print(f"{kind}: not installed (scripts/install-deps.sh --tests installs it)")
            continue
        variants = [("", {}, False)]
        if kind in COMPOSITORS:
            variants.append((", shm only", {"QT_WAYLAND_CLIENT_BUFFER_INTEGRATION":
                                            "shared-memory-only"}, False))
            if shutil.which("status-notifier-watcher") and shutil.which("gtk-sni-tray-standalone"):
                # Qt loads its buffer integration with the first window.
                variants.append(("", {}, True))
        for label, extra_env, tray in variants:
            name = kind + label
            use = measure(kind, argv[1], argv[2], settle, extra_env, tray)
            what = "in the tray, no window" if tray else "setup window, no tray"
            if use is None:
                print(f"{name:17} the program ended before the measurement")
                continue
            print(f"{name:17} {what}: RSS {use['Rss']:.1f} MB, "
                  f"PSS {use['Pss']:.1f} MB, LLVM mapped: {'yes' if use['llvm'] else 'no'}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
