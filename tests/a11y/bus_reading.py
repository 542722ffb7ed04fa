#!/usr/bin/env python3
"""Reads Quadrelix through the desktop's accessibility bus, as a screen reader does.

Runs inside a D-Bus session of its own (see run-bus-test.sh): starts Xvfb, a
simulated turning unit published as COM1 in a private port-links directory,
and the program with Qt's AT-SPI bridge switched on; then drives it through
AT-SPI actions and reads what the bus returns. Every process it starts is
ended, whatever happens; every wait is bounded.

usage: bus_reading.py PROGRAM SIMULATOR
"""

import fcntl
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

import pyatspi
from gi.repository import GLib

STEP_TIMEOUT = 30.0  # seconds for any one thing to show on the bus
UPLOAD_TIMEOUT = 90.0  # an upload under the sanitizers on a busy machine


class Failure(Exception):
    pass


def log(*args):
    print("bus_reading:", *args, flush=True)


def pump(seconds):
    """Lets the bus deliver events for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def wait_for(what, probe, timeout=STEP_TIMEOUT):
    """Calls probe until it returns something true; fails with what after timeout."""
    end = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = probe()
            if result:
                return result
        except Exception as e:  # an object that went away while it was read
            last_error = e
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what + (f" (last error: {last_error})" if last_error else ""))
        pump(0.1)


# Tables hold hundreds of cells; nothing this test reads is inside one.
SKIPPED_ROLES = {pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE}


def descendants(root):
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        yield node
        if node.getRole() in SKIPPED_ROLES:
            continue
        stack.extend(reversed([node.getChildAtIndex(i) for i in range(node.childCount)]))


def find_all(root, role, name=None):
    return [n for n in descendants(root) if n.getRole() == role and (name is None or n.name == name)]


def find_one(root, role, name):
    found = find_all(root, role, name)
    if len(found) != 1:
        raise Failure(f"expected one {role} named {name!r}, found {len(found)}")
    return found[0]


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def press(node):
    """Runs the node's first action (Press, Toggle), as a screen reader's activate key does.

    The program answers once the handler has run; one that shows a modal
    message box answers only when the box is closed, so a missing answer is
    no failure here: what the action did is checked by the wait that follows.
    """
    action = node.queryAction()
    if action.nActions < 1:
        raise Failure(f"{node.name!r} offers no action")
    try:
        action.doAction(0)
    except GLib.GError as e:
        if "Did not receive a reply" not in str(e):
            raise


class Processes:
    """Every child this test starts, ended in reverse order."""

    def __init__(self):
        self.children = []

    def start(self, args, **kwargs):
        # Should this test die without cleaning up, the kernel ends the child.
        child = subprocess.Popen(["setpriv", "--pdeathsig", "TERM", "--"] + args, **kwargs)
        self.children.append(child)
        return child

    def end_all(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait(10)


def read_line(pipe, what, timeout=STEP_TIMEOUT):
    """One line from a child's pipe, or b"" when it ends; fails after timeout."""
    line = b""
    end = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([pipe], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            raise Failure("timed out waiting for " + what)
        chunk = os.read(pipe.fileno() if hasattr(pipe, "fileno") else pipe, 1)
        if not chunk:
            break
        line += chunk
    return line


def start_xvfb(procs):
    """Xvfb on a free display; returns the DISPLAY value once it accepts clients.

    The numbers start far above those that Xvfb picks by itself, which other
    programs on a shared machine take, and move on when one is in use.
    """
    for attempt in range(20):
        number = 200 + (os.getpid() + 37 * attempt) % 700
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        read_end, write_end = os.pipe()
        xvfb = procs.start(["Xvfb", f":{number}", "-displayfd", str(write_end), "-nolisten", "tcp",
                            "-screen", "0", "1280x1024x24"],
                           pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            # Xvfb writes its display number once it listens; EOF means it gave up.
            reported = read_line(read_end, "Xvfb to report its display")
        finally:
            os.close(read_end)
        if reported.strip() == str(number).encode():
            return f":{number}"
        xvfb.wait(10)
    raise Failure("found no free display for Xvfb")


def main(program, simulator):
    procs = Processes()
    work = tempfile.mkdtemp(prefix="qx-bus-")
    os.chmod(work, 0o700)
    runtime = os.path.join(work, "runtime")
    links = os.path.join(runtime, "quadrelix", "ports")
    os.makedirs(links, mode=0o700)
    for d in (runtime, os.path.dirname(links)):
        os.chmod(d, 0o700)
    # A port number that refuses connections: bound here, never listening.
    refusing = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    refusing.bind(("127.0.0.1", 0))
    refused_url = f"tcp://127.0.0.1:{refusing.getsockname()[1]}"
    try:
        env = dict(os.environ)
        env.update(XDG_RUNTIME_DIR=runtime, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   LC_ALL="C.UTF-8")
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = start_xvfb(procs)
        os.environ["DISPLAY"] = env["DISPLAY"]

        sim = procs.start([simulator, "--port", "1", "--links", links], env=env, stdout=subprocess.PIPE)
        if read_line(sim.stdout, "the simulated unit to publish its port").strip() != b"COM1":
            raise Failure("the simulated unit did not publish COM1")
        # Every other number is a port link too, so that the program never
        # reaches the machine's own serial devices.
        for n in range(2, 17):
            os.symlink(refused_url, os.path.join(links, f"COM{n}"))

        app_env = dict(env)
        if "ASAN_OPTIONS" in app_env:
            # The X11 keyboard library strndup()s counted, unterminated names:
            # legal, but the strict string checks of ./test report it as an
            # overflow before the program has a window.
            app_env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        app = procs.start([program], env=app_env)
        desktop = pyatspi.Registry.getDesktop(0)

        def application():
            if app.poll() is not None:
                raise Failure(f"the program ended with {app.returncode} before it was on the bus")
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.name == "Quadrelix":
                    return a
            return None

        root = wait_for("the program on the bus", application)
        main_window = wait_for("the main window", lambda: find_one(root, pyatspi.ROLE_FRAME, "Quadrelix v1.7"))
        wait_for("COM1 found by the port search",
                 lambda: "checked" in states(find_one(main_window, pyatspi.ROLE_MENU_ITEM, "Com1")))
        toolbar = find_one(main_window, pyatspi.ROLE_TOOL_BAR, "ToolBar1")

        # Each part is reported on its own; a later one does not need an
        # earlier one to have passed.
        failed = []
        for part, check in (("State window", lambda: check_upload(root, toolbar)),
                            ("Measurement window", lambda: check_measurement(root, toolbar)),
                            ("message box", lambda: check_message_box(root, main_window, os.path.join(links, "COM1")))):
            try:
                check()
                log(f"{part}: ok")
            except Failure as e:
                log(f"FAIL ({part}):", e)
                failed.append(part)
        if app.poll() is not None:
            raise Failure(f"the program ended with {app.returncode}")
        log("FAIL:" if failed else "PASS", ", ".join(failed))
        return 1 if failed else 0
    except Failure as e:
        log("FAIL:", e)
        return 1
    except Exception:
        log("FAIL: unexpected error")
        traceback.print_exc()
        return 1
    finally:
        procs.end_all()
        refusing.close()
        subprocess.run(["rm", "-rf", work], check=False)


def check_upload(root, toolbar):
    state = find_one(root, pyatspi.ROLE_FRAME, "State")
    lit_events = []

    def on_checked(event):
        if event.detail1 == 1 and event.source.getRole() == pyatspi.ROLE_CHECK_BOX:
            lit_events.append(event.source.name)

    pyatspi.Registry.registerEventListener(on_checked, "object:state-changed:checked")
    try:
        press(find_one(toolbar, pyatspi.ROLE_PUSH_BUTTON, "Upload"))
        read_state_window(state)
        # A tool watching the window is told when a lamp lights up.
        wait_for("the bus to announce that 'Lock Angle Reserve' went on", lambda: "Lock Angle Reserve" in lit_events)
    finally:
        pyatspi.Registry.deregisterEventListener(on_checked, "object:state-changed:checked")


def read_state_window(state):
    def box(caption):
        return find_one(state, pyatspi.ROLE_TEXT, caption).queryText().getText(0, -1)

    wait_for("the upload to fill the State window", lambda: box("Firmware Revision") != "-.-", UPLOAD_TIMEOUT)
    wait_for("the upload to end", lambda: box("Number of Cycles") not in ("0", ""), UPLOAD_TIMEOUT)
    # The boxes: read as text under their captions.
    read = {caption: box(caption) for caption in ("Firmware Revision", "Lock Angle", "Turn Direction")}
    log("State boxes:", read)
    expected = {"Firmware Revision": "TU-200 V2.14", "Lock Angle": "11.5", "Turn Direction": "right"}
    if read != expected:
        raise Failure(f"State boxes read {read}, expected {expected}")

    # The lamps: each a read-only check box named by its caption, checked
    # while lit, its description saying what the light means.
    lamps = find_all(state, pyatspi.ROLE_CHECK_BOX)
    if len(lamps) != 31:
        raise Failure(f"expected the 31 lamps as check boxes, found {len(lamps)}"
                      f" (roles under State: {sorted({n.getRoleName() for n in descendants(state)})})")
    heard = {}
    for lamp in lamps:
        s = states(lamp)
        heard.setdefault(lamp.name, []).append((lamp.description, "checked" in s, "read only" in s))
    for name, readings in sorted(heard.items()):
        for description, checked, read_only in readings:
            if not read_only:
                raise Failure(f"lamp {name!r} is not read-only")
            if checked != description.startswith("on, ") or (not checked and description != "off"):
                raise Failure(f"lamp {name!r}: checked={checked} but described as {description!r}")

    def only(name):
        if len(heard.get(name, [])) != 1:
            raise Failure(f"expected one lamp {name!r}, found {heard.get(name)}")
        return heard[name][0][:2]

    # The working unit always reports its lock angle reserve as used up (red)
    # and never a short circuit; its outputs show exactly one of moving
    # forward, moving backward or standing in position (yellow).
    quoted = {}
    for name, want in (("Lock Angle Reserve", ("on, fault", True)), ("Short Circuit at Output", ("off", False))):
        quoted[name] = only(name)
        if quoted[name] != want:
            raise Failure(f"lamp {name!r} reads {quoted[name]}, expected {want}")
    motion = {name: only(name) for name in ("Forward Start", "Backward Start", "In Position")}
    lit = [name for name, reading in motion.items() if reading == ("on, active", True)]
    unlit = [name for name, reading in motion.items() if reading == ("off", False)]
    if len(lit) != 1 or len(unlit) != 2:
        raise Failure(f"expected one of {sorted(motion)} on, active and the others off; read {motion}")
    quoted[lit[0]] = motion[lit[0]]
    # Both "Common Fault" lamps (error and output) are off on a working unit.
    if heard.get("Common Fault") != [("off", False, True)] * 2:
        raise Failure(f"the two 'Common Fault' lamps read {heard.get('Common Fault')}")
    for name, (description, checked) in quoted.items():
        log(f"lamp {name!r}: description {description!r}, checked {checked}")


def check_measurement(root, toolbar):
    press(find_one(toolbar, pyatspi.ROLE_PUSH_BUTTON, "Measurement"))
    window = find_one(root, pyatspi.ROLE_FRAME, "Measurement")
    label = find_one(window, pyatspi.ROLE_LABEL, "Current angle")
    box = find_one(window, pyatspi.ROLE_CHECK_BOX, "Update Measurement")
    changes, inserted = [], []

    def on_change(event):
        if event.source == label:
            if event.type.startswith("object:text-changed"):
                inserted.append(event.any_data)
            else:
                changes.append(event.source.description)

    events = ("object:property-change:accessible-description", "object:text-changed:insert")
    pyatspi.Registry.registerEventListener(on_change, *events)
    try:
        press(box)
        wait_for("measurement to start", lambda: "checked" in states(box))
        readings = []

        def two_readings():
            d = label.description
            if d.endswith(" °") and (not readings or readings[-1] != d):
                readings.append(d)
            return len(readings) >= 2

        try:
            wait_for("two different angles in the label's description", two_readings)
        finally:
            log("angle: name", repr(label.name), "descriptions read", readings)
        wait_for("the bus to announce a change of the angle", lambda: changes)
        wait_for("the bus to announce the label's new text", lambda: inserted)
        log("angle: announced", changes[:3], "text inserted", inserted[:3])
        for d in readings:
            try:
                float(d[:-2])
            except ValueError:
                raise Failure(f"the angle reads {d!r}, not a number and a degree sign")
        if label.name != "Current angle":
            raise Failure(f"the label's name changed to {label.name!r}")
        press(box)
        wait_for("measurement to stop", lambda: "checked" not in states(box))
        # Reviewing the window reads the label's text: the angle as shown.
        shown = label.queryText().getText(0, -1)
        log("angle: text", repr(shown), "description", repr(label.description))
        if shown.strip() != label.description or not shown.endswith(" °"):
            raise Failure(f"the label's text {shown!r} is not the angle it describes, {label.description!r}")
    finally:
        pyatspi.Registry.deregisterEventListener(on_change, *events)
        # Stopped whatever happened: the port stays open while it runs.
        if "checked" in states(box):
            press(box)
        wait_for("measurement to stop", lambda: "checked" not in states(box))


def check_message_box(root, main_window, com1):
    # Locked by another program, COM1 cannot be opened: an upload brings up
    # "Cannot open COM-Port!" with the reason, over several lines, beneath it.
    device = os.path.realpath(com1)
    holder = os.open(com1, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        toolbar = find_one(main_window, pyatspi.ROLE_TOOL_BAR, "ToolBar1")
        press(find_one(toolbar, pyatspi.ROLE_PUSH_BUTTON, "Upload"))
        read_message_box(root, device)
    finally:
        os.close(holder)


def read_message_box(root, device):
    def dialog():
        for kind in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT):
            found = find_all(root, kind, "Error")
            if found:
                return found[0]
        return None

    box = wait_for("the message box", dialog)
    spoken = [n.name for n in descendants(box) if n.getRole() == pyatspi.ROLE_LABEL and n.name]
    log("message box:", box.getRoleName(), repr(box.name), "labels:", spoken, "description:", repr(box.description))
    if "Cannot open COM-Port!" not in spoken:
        raise Failure(f"the message box does not read 'Cannot open COM-Port!': {spoken}")
    detail = [s for s in spoken if s != "Cannot open COM-Port!"]
    # The reason names the port and where it leads, over more than one line.
    if len(detail) != 1 or not detail[0].startswith("COM1 ") or device not in detail[0] or "\n" not in detail[0]:
        raise Failure(f"the reason beneath the message is not read in full: {detail}")
    if "<" in detail[0] or "&" in detail[0]:
        raise Failure(f"the reason is read with markup: {detail[0]!r}")
    press(find_one(box, pyatspi.ROLE_PUSH_BUTTON, "OK"))
    wait_for("the message box to close", lambda: dialog() is None)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    # Stopped from outside (a test timeout, Ctrl-C), it still ends its children.
    for stop in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(stop, lambda number, frame: sys.exit(128 + number))
    sys.exit(main(sys.argv[1], sys.argv[2]))
