#!/usr/bin/python3
"""What a screen reader sees of the program, over AT-SPI.

Runs on one desktop's session bus (pyatspi joins the bus it finds at
start, so each desktop has an agent of its own) and answers one JSON
request per line on stdin with one JSON line on stdout:

    {"op": "nodes", "window": "Setup"}       every node of the window
    {"op": "press", "window": W, "role": R, "name": N}
                                             runs the node's first action
    {"op": "focused"}                        the control with the keyboard focus

A node is {"role", "name", "description", "states", "text", "actions",
"window"}. Windows are the program's top-level frames, by title.
"""

import json
import sys

import pyatspi
from gi.repository import Atspi

PROGRAM = "tarvikmac"


def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (app.name or "").lower() == PROGRAM:
            return app
    return None


def windows():
    app = program()
    if app is None:
        return []
    # Pages come and go, and fade in, faster than the cache hears of it:
    # every name and state is asked afresh.
    app.set_cache_mask(Atspi.Cache.NONE)
    app.clear_cache()
    return [app.getChildAtIndex(i) for i in range(app.childCount)]


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, -1)
    except NotImplementedError:
        return None


def actions_of(node):
    try:
        action = node.queryAction()
        return [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        return []


# Role names as at-spi 2.46 (Debian 12) spells them, whatever the version
# (newer ones say "button" for a push button): the tests name roles one way.
ROLE_NAMES = {
    pyatspi.ROLE_PUSH_BUTTON: "push button",
    pyatspi.ROLE_LABEL: "label",
    pyatspi.ROLE_CHECK_BOX: "check box",
    pyatspi.ROLE_PAGE_TAB: "page tab",
    pyatspi.ROLE_TOGGLE_BUTTON: "toggle button",
    pyatspi.ROLE_STATUS_BAR: "status bar",
    pyatspi.ROLE_FRAME: "frame",
}


def role_name(node):
    return ROLE_NAMES.get(node.getRole(), node.getRoleName())


def describe(node, window):
    return {
        "role": role_name(node),
        "name": node.name or "",
        "description": node.description or "",
        "states": sorted(pyatspi.stateToString(s) for s in node.getState().getStates()),
        "text": text_of(node),
        "actions": actions_of(node),
        "window": window,
    }


def walk(node, window, found, depth=0):
    if node is None or depth > 60:
        return
    try:
        found.append((node, describe(node, window)))
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception as error:  # gone mid-walk, with the page it was on
        if "No such object" in str(error) or "UnknownObject" in str(error):
            return
        raise
    for child in children:
        walk(child, window, found, depth + 1)


def nodes(window=None):
    found = []
    for frame in windows():
        title = frame.name or ""
        if window is None or title == window:
            walk(frame, title, found)
    return found


def answer(request):
    op = request["op"]
    if op == "nodes":
        return [info for _, info in nodes(request.get("window"))]
    if op == "press":
        for node, info in nodes(request.get("window")):
            if info["role"] == request["role"] and info["name"] == request["name"]:
                if "showing" not in info["states"]:
                    continue
                # "Press" as a screen reader's activation does (a check box's
                # "Toggle" flips it without telling the view it was clicked).
                names = info["actions"]
                try:
                    node.queryAction().doAction(names.index("Press") if "Press" in names else 0)
                except Exception as error:  # gone since the walk: the caller asks again
                    if "No such object" in str(error) or "UnknownObject" in str(error):
                        return None
                    raise
                return info
        return None
    if op == "focused":
        # The scopes around the control say they have the focus too: the
        # deepest is the control.
        focused = [info for _, info in nodes() if "focused" in info["states"]]
        return focused[-1] if focused else None
    raise ValueError("unknown request " + op)


def main():
    for line in sys.stdin:
        try:
            reply = {"ok": answer(json.loads(line))}
        except Exception as error:  # the caller reports it with its context
            reply = {"error": f"{type(error).__name__}: {error}"}
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
