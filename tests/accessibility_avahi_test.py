#!/usr/bin/python3
"""The real orrila binary driven from outside, as a screen reader and a keyboard user drive it.

A window system (Xvfb, or with --session a headless sway or mutter), a private session bus and
accessibility bus (at-spi2-core), the simulated phone advertised through the namespace's Avahi
daemon, and the program with a home folder of its own. The first run pairs, downloads, previews,
copies a code and fetches the phone's clipboard through the accessibility bus (names, roles, the
Press action, editable text; the Menu key where a reader would press it); the second run, with a
fresh home, does the same with key presses only, reading the focus back from the bus.

Every step names the control it looked for; a failure prints the window's accessible tree.
Set ORRILA_A11Y_SCREENSHOTS to a folder to keep pictures of the keyboard focus (under X11).
"""

import json
import os
import select
import shutil
import signal
import socket as socketlib
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
PATIENCE = 90.0
PAIRING_CODE = "123456"
SMS_CODE = "482913"
PHONE_TEXT = "Phone note 42"
SENDER = "Bank"
OLDER_SENDER = "Anna"
PICTURES = ["Harbour.jpg", "Beach.jpg", "Hills.jpg"]
NOT_COPIED = "Not copied: this computer\u2019s clipboard did not take the text."
# Every reply of the phone waits this long, so a batch's progress stays on screen for a moment.
REPLY_DELAY_MS = "400"
CONTROL_ROLES = {"push button", "page tab", "page tab list", "check box", "text", "list",
                 "list item", "menu item", "scroll bar", "status bar", "notification", "alert",
                 "animation"}

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, Gio, GLib
    import pyatspi
except (ImportError, ValueError) as error:
    print(f"python3-pyatspi is not installed (scripts/packages.sh): {error}")
    sys.exit(1)


class Failure(Exception):
    pass


def tool(name):
    path = shutil.which(name)
    if path is None:
        raise Failure(f"{name} is not installed (scripts/packages.sh)")
    return path


def wait_for(what, condition, timeout=PATIENCE):
    """Polls `condition` (returning a value or None) while the bus's events are handled."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        pump(0.15)


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.03)


class Desktop:
    """A window system, a session bus and the accessibility bus on it, torn down in reverse."""

    def __init__(self, folder):
        self.processes = []
        self.folder = folder

    def open(self, window_system):
        # at-spi2-core's bus launcher puts the accessibility bus's socket in the runtime folder,
        # else in ~/.cache: sessions side by side (other tests, other runs) would take over each
        # other's bus, and a program would register with a registry nobody reads.
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        bus_socket = os.path.join(self.folder, "session-bus")
        self.bus = "unix:path=" + bus_socket
        self.start([tool("dbus-daemon"), "--session", "--nofork", "--address=" + self.bus])
        wait_for("the session bus", lambda: os.path.exists(bus_socket), 30)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
            raise Failure("at-spi2-core is not installed (scripts/packages.sh)")
        # The session bus starts at-spi2-core's bus launcher and registry on the first request,
        # and they end with it.
        wait_for("the accessibility registry", self.registry_answers, 60)
        self.windows = window_system(self)

    def start(self, command, **options):
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    @staticmethod
    def registry_answers():
        try:
            return pyatspi.Registry.getDesktop(0) is not None and \
                pyatspi.Registry.getDesktop(0).childCount >= 0
        except GLib.Error:
            return False

    def close(self):
        for process in reversed(self.processes):
            stop(process)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Phone:
    """The simulated phone, with three pictures, one SMS with a code and clipboard text."""

    def __init__(self, build, folder):
        self.build = build
        self.media = media = os.path.join(folder, "phone")
        os.makedirs(media)
        source = os.path.join(os.environ["ORRILA_SOURCE_DIR"], "assets", "sample-media", "DCIM",
                              "Camera")
        samples = sorted(name for name in os.listdir(source) if name.endswith(".jpg"))
        for minute, (name, sample) in enumerate(zip(PICTURES, samples)):
            path = os.path.join(media, name)
            shutil.copyfile(os.path.join(source, sample), path)
            os.utime(path, (1714550400 + 60 * minute, 1714550400 + 60 * minute))
        sms = os.path.join(folder, "sms.json")
        with open(sms, "w", encoding="utf-8") as file:
            now = int(time.time() * 1000)
            json.dump([{"id": 1, "sender": SENDER, "body": f"Your sign-in code is {SMS_CODE}.",
                        "date": now - 60_000},
                       {"id": 2, "sender": OLDER_SENDER, "body": "See you at noon.",
                        "date": now - 3_600_000}], file)
        self.arguments = [
            os.path.join(build, "tools", "phone-sim", "orrila-phone-sim"), "--print-json",
            "--media", media, "--code", PAIRING_CODE, "--sms", sms, "--clipboard", PHONE_TEXT,
            "--name", "Reader Test Phone", "--id", "reader-test-phone",
            "--delay-ms", REPLY_DELAY_MS,
            # Pages smaller than the lists, so that both "Load older" buttons show.
            "--page-size", "2", "--sms-page-size", "1"]
        self.start()

    def start(self):
        # No kept state: every start makes a key and certificate of its own.
        self.process = subprocess.Popen(self.arguments, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE)
        fingerprint = None
        for line in self.process.stdout:
            event = json.loads(line)
            fingerprint = event.get("fingerprint", fingerprint)
            if event.get("event") == "advertised":
                return fingerprint
        raise Failure("the phone simulator ended before it was advertised")

    def restart(self):
        """The phone reinstalled: the same id and name, a new certificate."""
        stop(self.process)
        return self.start()

    def close(self):
        stop(self.process)


class Program:
    """One run of the real binary with a home folder of its own."""

    def __init__(self, build, home, **environment):
        self.home = home
        for folder in ("config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(home, folder), mode=0o700)
        env = dict(os.environ)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        env.update(windows.program_env)
        env.update(environment)
        self.process = subprocess.Popen([os.path.join(build, "src", "app", "orrila")], env=env,
                                        stdin=subprocess.DEVNULL)
        try:
            self.app = wait_for("the program on the accessibility bus", self.find_app)
        except Failure as failure:
            raise Failure(f"{failure}\n{self.stacks()}") from None

    def stacks(self):
        """Where each of the program's threads is, for a program that does not answer."""
        if shutil.which("gdb") is None or self.process.poll() is not None:
            return "(no stacks: gdb is not installed or the program ended)"
        run = subprocess.run(["gdb", "-p", str(self.process.pid), "-batch", "-ex",
                              "thread apply all bt 30"], capture_output=True, timeout=120,
                             check=False)
        return run.stdout.decode(errors="replace")

    def find_app(self):
        if self.process.poll() is not None:
            raise Failure(f"orrila exited with {self.process.returncode}")
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    app.set_cache_mask(Atspi.Cache.NONE)
                    return app
            except GLib.Error:
                continue
        return None

    def window(self):
        try:
            return wait_for("the window 'Orrila'",
                            lambda: next((child for child in self.app if child is not None and
                                          child.name == "Orrila"), None))
        except Failure as failure:
            raise Failure(f"{failure}; the program's tree:\n" + "\n".join(tree(self.app))) \
                from None

    def downloads(self):
        return os.path.join(self.home, "Downloads", "Orrila")

    def close(self):
        stop(self.process)


# The accessible tree.

def children(node):
    """The children still there: one gone while the tree is read does not hide the others."""
    try:
        count = node.childCount
    except GLib.Error:
        return []
    found = []
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except GLib.Error:
            continue
        if child is not None:
            found.append(child)
    return found


def describe(node):
    try:
        actions = []
        if 'Action' in pyatspi.listInterfaces(node):
            action = node.queryAction()
            actions = [action.getName(i) for i in range(action.nActions)]
        states = node.getState()
        marks = [name for name, state in (("focused", pyatspi.STATE_FOCUSED),
                                           ("checked", pyatspi.STATE_CHECKED),
                                           ("selected", pyatspi.STATE_SELECTED),
                                           ("hidden", pyatspi.STATE_SHOWING),
                                           ("disabled", None)) if
                 (state is not None and state != pyatspi.STATE_SHOWING and
                  states.contains(state)) or
                 (state == pyatspi.STATE_SHOWING and not states.contains(state)) or
                 (state is None and not states.contains(pyatspi.STATE_ENABLED))]
        extra = (" [" + ", ".join(actions) + "]" if actions else "") + \
                (" (" + ", ".join(marks) + ")" if marks else "")
        return f"{node.getRoleName()} {node.name!r}{extra}"
    except GLib.Error as error:
        return f"<gone: {error.message}>"


def tree(node, depth=0, lines=None):
    lines = [] if lines is None else lines
    lines.append("  " * depth + describe(node))
    for child in children(node):
        tree(child, depth + 1, lines)
    return lines


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def has_state(node, state):
    """Whether the node has the state; a node gone has none."""
    try:
        return node.getState().contains(state)
    except GLib.Error:
        return False


def search(node, role, name):
    """The first control on screen with that role and name (hidden ones stay in the tree)."""
    for child in children(node):
        try:
            if child.getRoleName() == role and (name(child.name) if callable(name) else
                                                child.name == name) and showing(child):
                return child
        except GLib.Error:
            continue
        found = search(child, role, name)
        if found is not None:
            return found
    return None


def search_all(node, role, found=None):
    """Every descendant with that role (any role for None)."""
    found = [] if found is None else found
    for child in children(node):
        try:
            if role is None or child.getRoleName() == role:
                found.append(child)
        except GLib.Error:
            continue
        search_all(child, role, found)
    return found


class Reader:
    """Finds controls by role and name and acts on them through the bus."""

    def __init__(self, program):
        self.program = program
        self.window = program.window()

    def find(self, role, name, within=None, timeout=PATIENCE):
        root = within if within is not None else self.window
        label = name.__doc__ if callable(name) else repr(name)
        try:
            return wait_for(f"a {role} named {label}", lambda: search(root, role, name), timeout)
        except Failure as failure:
            raise Failure(f"{failure}\n{self.dump()}") from None

    def wait(self, what, condition):
        try:
            return wait_for(what, condition)
        except Failure as failure:
            raise Failure(f"{failure}\n{self.dump()}") from None

    def check_named(self, where):
        """Every control on screen has a name: an unnamed one is a silent stop for a reader."""
        def silent(node):
            # A tile's parts come and go while thumbnails load: a node gone since is no stop.
            try:
                return node.getRoleName() in CONTROL_ROLES and showing(node) and not node.name
            except GLib.Error:
                return False
        unnamed = [describe(node) for node in search_all(self.window, None) if silent(node)]
        if unnamed:
            raise Failure(f"unnamed controls {where}: {unnamed}\n{self.dump()}")

    def dump(self):
        return "The window's accessible tree:\n" + "\n".join(tree(self.window))

    def press(self, node):
        self.act(node, "Press")

    def act(self, node, name):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if names.count(name) != 1:
            raise Failure(f"{describe(node)} offers {names}, not one {name}\n{self.dump()}")
        if not action.doAction(names.index(name)):
            raise Failure(f"{describe(node)} refused its {name} action\n{self.dump()}")

    def take_keyboard(self):
        """The window system gives the window the keyboard, as on a click into it; waits until
        the program says its window is active."""
        windows.focus(self.program)
        self.wait("the window to be active", lambda: has_state(self.window, pyatspi.STATE_ACTIVE))

    def key_moving_focus(self, key):
        """Presses a key that moves the focus and waits until it has moved: the program has
        the keyboard and has taken the key."""
        before = self.focused()
        windows.keys(key)
        self.wait(f"{key} to move the focus from "
                  f"{describe(before) if before is not None else 'nothing'}",
                  lambda: self.focused() is not None and
                  (before is None or not has_state(before, pyatspi.STATE_FOCUSED)))

    def hand_in(self):
        """What a user's hand gives before a copy: a compositor lets only the window with the
        keyboard set the clipboard, and GNOME only with an input of its own newer than the
        selection's. A key into the window, seen to arrive, then the copy."""
        self.take_keyboard()
        self.key_moving_focus("Tab")

    def focused(self):
        """The innermost focused control (a list and its current item both say focused)."""
        def hit(node):
            for child in children(node):
                found = hit(child)
                if found is not None:
                    return found
                try:
                    if child.getState().contains(pyatspi.STATE_FOCUSED):
                        return child
                except GLib.Error:
                    continue
            return None
        return hit(self.window)


class Announcements:
    """Name changes the program sends over the bus: what a screen reader would speak."""

    def __init__(self):
        self.heard = []
        pyatspi.Registry.registerEventListener(self.note, "object:property-change:accessible-name")

    def note(self, event):
        # Qt sends only the object: its name is read at once, as a screen reader does.
        try:
            self.heard.append((event.source.getRoleName(), event.source.name))
        except GLib.Error:
            pass

    def wait(self, role, text):
        def heard():
            return any(seen_role == role and text in name for seen_role, name in self.heard)
        try:
            wait_for(f"a {role} announcing {text!r}", heard)
        except Failure as failure:
            raise Failure(f"{failure}; heard: {self.heard}") from None

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.note,
                                                 "object:property-change:accessible-name")


class X11:
    """Xvfb; keys through XTest (xdotool), the clipboard read with xclip."""

    def __init__(self, desktop):
        # Listening only on the network namespace's own abstract socket: a server of another
        # namespace may take the same display number, and the socket in /tmp with it.
        xvfb = desktop.start([tool("Xvfb"), "-displayfd", "1", "-nolisten", "tcp", "-nolisten",
                              "unix", "-screen", "0", "1280x900x24"], stdout=subprocess.PIPE)
        os.environ["DISPLAY"] = ":" + xvfb.stdout.readline().decode().strip()
        os.environ.pop("WAYLAND_DISPLAY", None)

    program_env = {"QT_QPA_PLATFORM": "xcb"}

    @staticmethod
    def keys(*names):
        subprocess.run([tool("xdotool"), "key", "--delay", "60", *names], timeout=30, check=True)

    @staticmethod
    def focus(program):
        """Gives the program's window the keyboard, as the window manager would on a click."""
        window_id = subprocess.run([tool("xdotool"), "search", "--sync", "--pid",
                                    str(program.process.pid), "--name", "^Orrila$"],
                                   capture_output=True, timeout=60, check=True).stdout.split()[0]
        subprocess.run([tool("xdotool"), "windowfocus", "--sync", window_id], timeout=30,
                       check=True)

    @staticmethod
    def clipboard():
        run = subprocess.run([tool("xclip"), "-o", "-selection", "clipboard"],
                             capture_output=True, timeout=30, check=False)
        return run.stdout.decode(errors="replace") if run.returncode == 0 else None


class Sway:
    """A headless sway (wlroots); keys through its virtual keyboard (wtype), the clipboard read
    with wl-paste, which sway serves through its data-control protocol, without a window that
    would take the keyboard. sway refuses to run as root: as root it runs as "nobody", in a
    runtime folder of that user's, and the others reach its socket by its full path."""

    def __init__(self, desktop):
        runtime = os.path.join(desktop.folder, "sway")
        os.makedirs(runtime)
        config = os.path.join(desktop.folder, "sway.conf")
        with open(config, "w", encoding="utf-8") as file:
            file.write("output * resolution 1280x900\n")
        command = [tool("sway"), "--config", config]
        if os.geteuid() == 0:
            os.chown(runtime, 65534, 65534)
            os.chmod(desktop.folder, 0o711)
            os.chmod(config, 0o644)
            command = [tool("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups",
                       "--"] + command
        desktop.start(command, env={"PATH": os.environ["PATH"], "XDG_RUNTIME_DIR": runtime,
                                    "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
                                    "WLR_LIBINPUT_NO_DEVICES": "1"})

        def socket():
            names = [name for name in os.listdir(runtime)
                     if name.startswith("wayland-") and not name.endswith(".lock")]
            return os.path.join(runtime, names[0]) if names else None
        os.environ["WAYLAND_DISPLAY"] = wait_for("sway's socket", socket, 60)
        os.environ.pop("DISPLAY", None)
        self.ipc = wait_for("sway's command socket", lambda: next(
            (os.path.join(runtime, name) for name in os.listdir(runtime)
             if name.startswith("sway-ipc.")), None), 60)
        self.desktop = desktop
        # A desktop has a keyboard all along, and the focused window holds it (and with it the
        # right to set the clipboard); a headless seat has none: one virtual keyboard stays.
        desktop.start([tool("wtype"), "-s", str(24 * 3600 * 1000)])
        wait_for("a keyboard on sway's seat",
                 lambda: seat_has_keyboard(os.environ["WAYLAND_DISPLAY"]), 60)

    program_env = {"QT_QPA_PLATFORM": "wayland", "QT_WAYLAND_DISABLE_WINDOWDECORATION": "1"}

    @staticmethod
    def keys(*names):
        for name in names:
            *modifiers, key = name.split("+")
            # Each run is a virtual keyboard of its own; the walks wait for each key's effect
            # before the next one that depends on it.
            command = [tool("wtype")]
            for modifier in modifiers:
                command += ["-M", modifier]
            command += ["-k", key]
            for modifier in modifiers:
                command += ["-m", modifier]
            subprocess.run(command, timeout=30, check=True)

    @staticmethod
    def focus(program):
        """sway gives the keyboard to the window that opened last: the program's."""

    def window_origin(self, pid):
        """Where sway placed the content of a program's window, in layout pixels."""
        tree = json.loads(subprocess.run([tool("swaymsg"), "-s", self.ipc, "-t", "get_tree"],
                                         capture_output=True, timeout=30, check=True).stdout)
        nodes = [tree]
        while nodes:
            node = nodes.pop()
            if node.get("pid") == pid and node.get("visible"):
                rect, content = node["rect"], node["window_rect"]
                return (rect["x"] + content["x"], rect["y"] + content["y"],
                        content["width"], content["height"])
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])
        return None

    def open_file_manager(self, folder):
        """Nautilus showing the folder, tiled beside the program; returns a point over its
        folder view where a drop lands in the folder."""
        manager = start_nautilus(self.desktop, "nautilus", folder)
        x, y, width, height = wait_for("Nautilus's window",
                                       lambda: self.window_origin(manager.pid))
        # Lower middle of its folder view: empty space whatever icons it shows.
        return x + width // 2, y + height * 3 // 4

    def open_other_window(self):
        """Another program's window, which sway gives the keyboard as it opens."""
        return start_nautilus(self.desktop, "elsewhere", self.desktop.folder)

    def drag(self, program, node, to):
        """Presses on the node, carries it past the drag distance and over the point, and lets go
        there, with the virtual pointer a headless seat lacks."""
        x, y, _, _ = wait_for("the program's window", lambda: self.window_origin(
            program.process.pid))
        box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        start = (x + box.x + box.width // 2, y + box.y + box.height // 2)
        steps = ["move", *start, "press", "move", start[0] + 12, start[1] + 4,
                 "move", start[0] + 30, start[1] + 8, "wait", 300,
                 "move", *to, "wait", 400, "move", to[0] + 3, to[1] + 2, "wait", 300,
                 "release", "wait", 200]
        subprocess.run([os.path.join(os.environ["ORRILA_BINARY_DIR"], "tests",
                                     "orrila_virtual_pointer"), "1280", "900",
                        *map(str, steps)], timeout=60, check=True)

    @staticmethod
    def clipboard():
        run = subprocess.run([tool("wl-paste"), "--no-newline"], capture_output=True,
                             timeout=30, check=False)
        return run.stdout.decode(errors="replace") if run.returncode == 0 else None


class Mutter:
    """A headless mutter (GNOME's compositor). It has no keyboard of its own: a remote-desktop
    session on the session bus gives it one, as a user's hands would, and keys go through it.
    GNOME hands the clipboard only to the window with the keyboard, so wl-paste would take the
    keyboard with a window of its own; the clipboard is read through the same session instead,
    as a remote desktop reads it, and the program keeps the keyboard."""

    KEYSYMS = {"Menu": 0xff67, "Tab": 0xff09, "Return": 0xff0d, "Right": 0xff53,
               "space": 0x20, "shift": 0xffe1}

    def __init__(self, desktop):
        runtime = os.path.join(desktop.folder, "mutter")
        os.makedirs(runtime, mode=0o700)
        self.desktop = desktop
        desktop.start([tool("mutter"), "--headless", "--wayland", "--no-x11",
                       "--wayland-display=orrila-mutter", "--virtual-monitor", "1280x900"],
                      env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
        socket = os.path.join(runtime, "orrila-mutter")
        os.environ["WAYLAND_DISPLAY"] = wait_for("mutter's socket",
                                                 lambda: os.path.exists(socket) and socket, 60)
        os.environ.pop("DISPLAY", None)
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        path = wait_for("mutter's remote desktop", self.create_session, 60)
        self.session = Gio.DBusProxy.new_sync(self.bus, Gio.DBusProxyFlags.NONE, None,
                                              "org.gnome.Mutter.RemoteDesktop", path,
                                              "org.gnome.Mutter.RemoteDesktop.Session", None)
        self.session.call_sync("Start", None, Gio.DBusCallFlags.NONE, 30000, None)
        self.session.call_sync("EnableClipboard", GLib.Variant("(a{sv})", ({},)),
                               Gio.DBusCallFlags.NONE, 30000, None)
        # The seat shows a keyboard only from the session's first key on, and a program that
        # starts before takes its keyboard late and loses that key: one goes to no window first.
        self.keys("shift")
        wait_for("a keyboard on mutter's seat", lambda: seat_has_keyboard(socket), 60)

    def create_session(self):
        try:
            reply = self.bus.call_sync("org.gnome.Mutter.RemoteDesktop",
                                       "/org/gnome/Mutter/RemoteDesktop",
                                       "org.gnome.Mutter.RemoteDesktop", "CreateSession", None,
                                       GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 30000,
                                       None)
            return reply.unpack()[0]
        except GLib.Error:
            return None

    program_env = {"QT_QPA_PLATFORM": "wayland", "QT_WAYLAND_DISABLE_WINDOWDECORATION": "1"}

    def keysym(self, name, down):
        code = self.KEYSYMS.get(name, ord(name) if len(name) == 1 else None)
        if code is None:
            raise Failure(f"no keysym for {name!r} in the test")
        self.session.call_sync("NotifyKeyboardKeysym", GLib.Variant("(ub)", (code, down)),
                               Gio.DBusCallFlags.NONE, 30000, None)

    def keys(self, *names):
        for name in names:
            *modifiers, key = name.split("+")
            for modifier in modifiers:
                self.keysym(modifier, True)
            self.keysym(key, True)
            self.keysym(key, False)
            for modifier in reversed(modifiers):
                self.keysym(modifier, False)

    @staticmethod
    def focus(program):
        """mutter gives the keyboard to the window that opened last: the program's."""

    def open_other_window(self):
        """Another program's window, which mutter gives the keyboard as it opens."""
        return start_nautilus(self.desktop, "elsewhere", self.desktop.folder)

    def clipboard(self):
        """The text on the clipboard, read through the remote-desktop session (None when no
        program holds it)."""
        try:
            reply, fds = self.session.call_with_unix_fd_list_sync(
                "SelectionRead", GLib.Variant("(s)", ("text/plain;charset=utf-8",)),
                Gio.DBusCallFlags.NONE, 30000, None, None)
        except GLib.Error:
            return None
        fd = fds.get(reply.unpack()[0])
        data = b""
        try:
            while True:
                if not select.select([fd], [], [], 30)[0]:
                    raise Failure("the clipboard's owner sent no end to its text")
                chunk = os.read(fd, 65536)
                if not chunk:
                    return data.decode(errors="replace")
                data += chunk
        finally:
            os.close(fd)


class KWin:
    """KWin (KDE's compositor) on a virtual output. Here it offers no virtual keyboard and no
    way for another program to read the clipboard, so the program is driven through the bus
    alone (a smoke run: the window, pairing, an original)."""

    def __init__(self, desktop):
        runtime = os.path.join(desktop.folder, "kwin")
        os.makedirs(runtime, mode=0o700)
        # Debian's kwin_wayland carries a file capability (for its scheduling) that a container
        # may not grant, and then it does not even start; a copy carries none and needs none.
        kwin = os.path.join(runtime, "kwin_wayland")
        shutil.copyfile(tool("kwin_wayland"), kwin)
        os.chmod(kwin, 0o755)
        desktop.start([kwin, "--virtual", "--no-lockscreen", "--socket", "orrila-kwin"],
                      env=dict(os.environ, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen"),
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = os.path.join(runtime, "orrila-kwin")
        os.environ["WAYLAND_DISPLAY"] = wait_for("KWin's socket",
                                                 lambda: os.path.exists(socket) and socket, 60)
        os.environ.pop("DISPLAY", None)

    program_env = {"QT_QPA_PLATFORM": "wayland", "QT_WAYLAND_DISABLE_WINDOWDECORATION": "1"}
    smoke_only = True


WINDOW_SYSTEMS = {"x11": X11, "sway": Sway, "mutter": Mutter, "kwin": KWin}
windows = None  # the session's window system, chosen on the command line


def clipboard():
    return windows.clipboard()


def start_nautilus(desktop, name, folder):
    """Nautilus showing the folder, in a home of its own."""
    home = os.path.join(desktop.folder, name)
    os.makedirs(os.path.join(home, "runtime"), mode=0o700)
    return desktop.start(
        [tool("nautilus"), "--new-window", folder],
        env=dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
                 GDK_BACKEND="wayland", GSETTINGS_BACKEND="memory"),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def seat_has_keyboard(socket_path):
    """Whether a Wayland client connecting now is offered a keyboard on the first seat: a few
    messages of the wire protocol (registry, bind, capabilities), no library needed."""
    try:
        return seat_capabilities(socket_path) & 2 != 0
    except OSError:
        return False


def seat_capabilities(socket_path):
    def message(target, opcode, payload):
        return struct.pack("<IHH", target, opcode, 8 + len(payload)) + payload

    def text(value):
        data = value.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    registry, listed, seat, bound = 2, 3, 4, 5
    seats = 0
    with socketlib.socket(socketlib.AF_UNIX, socketlib.SOCK_STREAM) as connection:
        connection.settimeout(30)
        connection.connect(socket_path)
        # wl_display.get_registry, then wl_display.sync to learn when every global was listed.
        connection.sendall(message(1, 1, struct.pack("<I", registry)) +
                           message(1, 0, struct.pack("<I", listed)))
        pending = b""
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return 0
            pending += chunk
            while len(pending) >= 8:
                target, opcode, size = struct.unpack("<IHH", pending[:8])
                if len(pending) < size:
                    break
                body, pending = pending[8:size], pending[size:]
                if target == registry and opcode == 0:
                    name, length = struct.unpack("<II", body[:8])
                    if body[8:8 + length - 1] == b"wl_seat" and seats == 0:
                        seats += 1
                        # wl_registry.bind, then a sync that answers after the capabilities.
                        connection.sendall(
                            message(registry, 0, struct.pack("<I", name) + text("wl_seat") +
                                    struct.pack("<II", 1, seat)) +
                            message(1, 0, struct.pack("<I", bound)))
                elif target == seat and opcode == 0:
                    return struct.unpack("<I", body[:4])[0]
                elif (target == listed and seats == 0) or target == bound:
                    # The listing ended without a seat, or the seat told no capabilities.
                    return 0


def wait_file(path, what):
    wait_for(f"{what} at {path}", lambda: os.path.isfile(path) and os.path.getsize(path) > 0)


def beginning(text):
    def match(name):
        return name.startswith(text)
    match.__doc__ = f"{text!r}…"
    return match


def named(text):
    def match(name):
        return name == text or name.startswith(text + ",")
    match.__doc__ = repr(text)
    return match


# The walks.

def walk_by_reader(program, phone):
    """Pairs, downloads, copies a code and gets the phone's clipboard through the bus only, then
    meets the phone again with a new certificate and trusts it."""
    reader = Reader(program)
    heard = Announcements()
    try:
        field = reader.find("text", "Pairing code")
        if 'EditableText' not in pyatspi.listInterfaces(field):
            raise Failure(f"the code field offers no editable text\n{reader.dump()}")
        reader.check_named("on the pairing view")
        connect = reader.find("push button", "Connect")
        # Without a code Connect does nothing, and a reader must hear it as unavailable.
        if connect.getState().contains(pyatspi.STATE_ENABLED):
            raise Failure(f"Connect is announced as available without a code\n{reader.dump()}")
        field.queryEditableText().setTextContents(PAIRING_CODE)
        wait_for("Connect to be enabled",
                 lambda: connect.getState().contains(pyatspi.STATE_ENABLED))
        reader.press(connect)

        # Every control of the photos tab, by role and name.
        grid = reader.find("list", "Photos and videos")
        # The first page holds the two newest; the oldest comes with the next.
        reader.find("push button", named(PICTURES[2]), within=grid)
        reader.press(reader.find("push button", "Load older", within=grid))
        tiles = [reader.find("push button", named(name), within=grid) for name in PICTURES]
        section = reader.find("page tab list", "Section")
        for tab in ("Photos", "SMS", "Clipboard"):
            reader.find("page tab", tab, within=section)
        media = reader.find("page tab list", "Media")
        for segment in ("All", "Photos", "Videos"):
            reader.find("page tab", segment, within=media)
        for control in ("Refresh", "More", "Reader Test Phone"):
            reader.find("push button", control)
        scroll = reader.find("scroll bar", "Photos and videos")
        actions = scroll.queryAction()
        names = [actions.getName(i) for i in range(actions.nActions)]
        if len(set(names)) != len(names):
            raise Failure(f"the scroll bar lists an action twice: {names}")
        reader.find("status bar", lambda name: name != "")
        reader.check_named("on the photos tab")

        # A tile's press fetches its original.
        reader.press(tiles[0])
        wait_file(os.path.join(program.downloads(), PICTURES[0]), "the pressed tile's original")

        # Two tiles selected through their toggle action, downloaded as a batch, whose progress
        # is announced.
        for tile in tiles[1:]:
            reader.act(tile, "Toggle")
        reader.press(reader.find("push button", "Download 2 originals"))
        for name in PICTURES[1:]:
            wait_file(os.path.join(program.downloads(), name), "a selected tile's original")
        heard.wait("notification", "Downloading")
        # Its end is said, and what it saved leaves the selection.
        heard.wait("notification", "2 originals saved")
        reader.wait("the saved tiles to leave the selection",
                    lambda: search(reader.window, "push button", "Clear selection") is None)
        reader.act(tiles[1], "Toggle")
        reader.press(reader.find("push button", "Clear selection"))
        reader.wait("the selection to clear",
                    lambda: search(reader.window, "push button", "Clear selection") is None)

        # A menu item's press acts and closes its menu.
        reader.press(reader.find("push button", "More"))
        reader.press(reader.find("menu item", "Show Downloads"))
        wait_for("the menu to close",
                 lambda: search(reader.window, "menu item", "Show Downloads") is None)

        # A tile's menu: a reader moves the focus to the tile and presses the Menu key; the
        # menu's Preview opens the preview, a dialog whose buttons answer Press.
        reader.take_keyboard()
        reader.act(tiles[0], "SetFocus")
        wait_for("the focus on the first tile",
                 lambda: tiles[0].getState().contains(pyatspi.STATE_FOCUSED))
        windows.keys("Menu")
        reader.press(reader.find("menu item", "Preview"))
        dialog = reader.find("dialog", "Preview")
        close = reader.find("push button", "Close", within=dialog)
        reader.find("push button", "Next", within=dialog)
        # The tile the reader focused: the oldest picture, last in the newest-first grid. The
        # picture has the focus, and the grid it covers is hidden.
        reader.find("label", PICTURES[0], within=dialog)
        def focus_on(role, match):
            node = reader.focused()
            return node is not None and node.getRoleName() == role and match(node.name)
        reader.wait("the focus on the picture",
                    lambda: focus_on("image", lambda name: name.startswith(PICTURES[0] + ", ")))
        if search(reader.window, "list", "Photos and videos") is not None:
            raise Failure("the grid under the preview is showing")
        reader.press(reader.find("push button", "Previous", within=dialog))
        reader.wait("the preview to move to another item",
                    lambda: search(reader.window, "label", PICTURES[0]) is None and
                    search(reader.window, "label", lambda name: name in PICTURES) is not None)
        shown = search(dialog, "label", lambda name: name in PICTURES).name
        reader.press(close)
        reader.wait("the preview to close",
                    lambda: search(reader.window, "push button", "Close") is None)
        # The focus is back on the tile of the picture shown last.
        reader.wait(f"the focus on the tile of {shown}",
                    lambda: focus_on("push button", named(shown)))

        # The filter: videos only leaves no tile.
        reader.press(reader.find("page tab", "Videos", within=media))
        wait_for("the tiles to leave with the videos filter",
                 lambda: search(grid, "push button", named(PICTURES[0])) is None)
        reader.press(reader.find("page tab", "All", within=media))
        reader.find("push button", named(PICTURES[0]), within=grid)

        # SMS: a list with one item per message, read as it is seen: sender, time and body.
        reader.press(reader.find("page tab", "SMS", within=section))
        messages = reader.find("list", "Messages")
        card = reader.find("list item", lambda name: name.startswith(SENDER + ", ") and
                           name.endswith(f", Your sign-in code is {SMS_CODE}."), within=messages)
        reader.find("check box", "Watch for codes", within=messages)
        reader.press(reader.find("push button", "Load older", within=messages))
        reader.find("list item", lambda name: name.startswith(OLDER_SENDER + ", "),
                    within=messages)
        reader.check_named("on the SMS tab")
        reader.hand_in()
        reader.press(reader.find("push button", f"Copy code {SMS_CODE}", within=card))
        reader.wait(f"the code {SMS_CODE} on the clipboard", lambda: clipboard() == SMS_CODE)
        # Each copy has an input of its own behind it, as a user's would.
        reader.hand_in()
        reader.press(reader.find("push button", "Copy message", within=card))
        message = f"Your sign-in code is {SMS_CODE}."
        reader.wait("the message on the clipboard", lambda: clipboard() == message)
        if search(card, "label", NOT_COPIED) is not None:
            raise Failure(f"the program says 'not copied' of a copy that landed\n{reader.dump()}")
        if hasattr(windows, "open_other_window"):
            copy_with_the_keyboard_elsewhere(reader, card, message)

        # Clipboard: the phone's text arrives and the status line says so.
        reader.press(reader.find("page tab", "Clipboard", within=section))
        reader.find("push button", "Send this computer\u2019s clipboard to phone")
        if search(reader.window, "notification", lambda name: True) is not None:
            raise Failure(f"an empty status line is exposed\n{reader.dump()}")
        get = reader.find("push button", "Get phone clipboard")
        reader.hand_in()
        reader.press(get)
        reader.wait(f"{PHONE_TEXT!r} on the clipboard", lambda: clipboard() == PHONE_TEXT)
        heard.wait("notification", "Copied on this computer.")
        reader.check_named("on the clipboard tab")

        # The phone menu lists the phone; choosing it again starts over with its pairing.
        reader.press(reader.find("push button", "Reader Test Phone"))
        reader.press(reader.find("menu item", beginning("Reader Test Phone")))
        reader.find("text", "Pairing code")

        # The phone reinstalled: its new identity is refused as it appears, with no Connect to
        # press until the reader compares and trusts it, and Cancel keeps the old one.
        fingerprint = phone.restart()
        reader.find("label", "Identity: " + fingerprint[-8:])
        trust = reader.find("push button", "Trust New Identity\u2026")
        connect = reader.find("push button", "Connect")
        if connect.getState().contains(pyatspi.STATE_ENABLED):
            raise Failure(f"Connect is offered for a refused identity\n{reader.dump()}")
        # The code the phone shows now, typed while the reader decides.
        reader.find("text", "Pairing code").queryEditableText().setTextContents(PAIRING_CODE)
        reader.press(trust)
        reader.press(reader.find("push button", "Cancel"))
        reader.wait("the trust dialog to close on Cancel",
                    lambda: search(reader.window, "push button", "Trust New Identity") is None)
        reader.press(trust)
        shown = reader.find("label", beginning("New identity: "))
        # The end of the fingerprint, grouped for reading after an ellipsis.
        suffix = shown.name[len("New identity: "):].lstrip("\u2026").replace(" ", "")
        if len(suffix) < 16 or not fingerprint.endswith(suffix):
            raise Failure(f"the dialog shows {shown.name!r}, not the end of {fingerprint}")
        reader.press(reader.find("push button", "Trust New Identity"))
        reader.wait("the trust button to go",
                    lambda: search(reader.window, "push button",
                                   "Trust New Identity\u2026") is None)
        # No second press: the trust pairs with the code typed. Back on the section it showed
        # last.
        reader.find("page tab list", "Section")
        if search(reader.window, "text", "Pairing code") is not None:
            raise Failure(f"still pairing after the new identity was trusted\n{reader.dump()}")
    finally:
        heard.close()


def copy_with_the_keyboard_elsewhere(reader, card, held):
    """Another window takes the keyboard: a copy pressed then may be refused, and the program
    must say so and leave the clipboard alone. Back in the window, a key, and the copy lands."""
    other = windows.open_other_window()
    try:
        reader.wait("another window to take the keyboard",
                    lambda: not has_state(reader.window, pyatspi.STATE_ACTIVE))
        code = reader.find("push button", f"Copy code {SMS_CODE}", within=card)
        reader.press(code)
        outcome = reader.wait("the code on the clipboard or the program saying it is not",
                              lambda: (clipboard() == SMS_CODE and "copied") or
                              (search(card, "label", NOT_COPIED) is not None and "refused"))
        print(f"{windows.__class__.__name__}: with the keyboard elsewhere the copy was {outcome}",
              flush=True)
        if outcome == "refused" and clipboard() != held:
            raise Failure(f"the program said 'not copied' and the clipboard changed\n"
                          f"{reader.dump()}")
        if outcome == "copied" and search(card, "label", NOT_COPIED) is not None:
            raise Failure(f"the program says 'not copied' of a copy that landed\n{reader.dump()}")
    finally:
        stop(other)
    reader.hand_in()
    reader.press(code)
    reader.wait(f"the code {SMS_CODE} on the clipboard", lambda: clipboard() == SMS_CODE)
    reader.wait("the 'not copied' line to go", lambda: search(card, "label", NOT_COPIED) is None)


def walk_to_the_doctor(program):
    """No phone around yet: the doctor is offered, checks, and what it found can be read (and a
    fix copied, where it offers one)."""
    reader = Reader(program)
    reader.press(reader.find("push button", "Check Connection"))
    found = reader.find("panel", "Findings")
    reader.check_named("after the doctor's check")
    # The program was started with the system bus out of reach, which the doctor offers a fix for.
    copies = [node for node in search_all(found, "push button")
              if node.name == "Copy" and showing(node)]
    if not copies:
        raise Failure(f"no finding offers a fix to copy\n{reader.dump()}")
    fixes = {node.name for node in search_all(found, "label")}
    for copy in copies:
        reader.hand_in()
        reader.press(copy)
        reader.wait("a fix on the clipboard and the button saying so",
                    lambda: clipboard() in fixes and copy.name == "Copied")
        if search(found, "notification", NOT_COPIED) is not None:
            raise Failure(f"the doctor says 'not copied' of a copy that landed\n{reader.dump()}")


def walk_by_keyboard(program, pictures):
    """The same flow with key presses only; the bus tells where the focus is."""
    reader = Reader(program)
    reader.take_keyboard()
    keys = windows.keys

    def tab_to(role, name, backwards=False, limit=30):
        """Tab (or Shift+Tab) until the focus is on the control; fails naming it."""
        for _ in range(limit):
            node = reader.focused()
            if node is not None and node.getRoleName() == role and \
                    (name(node.name) if callable(name) else node.name == name):
                return node
            reader.key_moving_focus("shift+Tab" if backwards else "Tab")
        label = name.__doc__ if callable(name) else repr(name)
        raise Failure(f"Tab never reached a {role} named {label}; the focus is on "
                      f"{describe(reader.focused()) if reader.focused() else 'nothing'}\n"
                      f"{reader.dump()}")

    field = reader.find("text", "Pairing code")
    wait_for("the focus in the code field",
             lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
    keys(*PAIRING_CODE)
    reader.wait("the code typed into its field",
                lambda: field.queryText().getText(0, -1) == PAIRING_CODE)
    keys("Return")

    grid = reader.find("list", "Photos and videos")
    reader.find("push button", named(PICTURES[2]), within=grid)
    tab_to("list", "Photos and videos")
    keys("Right")
    tile = wait_for("a focused tile", lambda: (lambda node: node if node is not None and
                                               node.getRoleName() == "push button" and
                                               node.name in PICTURES else None)(reader.focused()))
    pictures("focus-on-a-tile")
    keys("Return")
    wait_file(os.path.join(program.downloads(), tile.name), "the focused tile's original")

    tab_to("page tab", "Photos", backwards=True)
    reader.key_moving_focus("Right")
    tab_to("page tab", "SMS")
    pictures("focus-on-a-tab")
    keys("space")
    reader.find("list", "Messages")
    tab_to("list item", beginning(SENDER + ", "))
    pictures("focus-on-a-message")
    tab_to("push button", f"Copy code {SMS_CODE}")
    pictures("focus-on-a-code")
    keys("space")
    wait_for(f"the code {SMS_CODE} on the clipboard", lambda: clipboard() == SMS_CODE)
    pictures("a-copied-code")

    tab_to("page tab", "SMS", backwards=True)
    reader.key_moving_focus("Right")
    tab_to("page tab", "Clipboard")
    keys("space")
    reader.find("push button", "Get phone clipboard")
    tab_to("push button", "Get phone clipboard")
    pictures("focus-on-a-button")
    keys("space")
    wait_for(f"{PHONE_TEXT!r} on the clipboard", lambda: clipboard() == PHONE_TEXT)


def walk_smoke(program):
    """The window's controls, pairing and an original, through the bus alone."""
    reader = Reader(program)
    field = reader.find("text", "Pairing code")
    reader.check_named("on the pairing view")
    field.queryEditableText().setTextContents(PAIRING_CODE)
    connect = reader.find("push button", "Connect")
    wait_for("Connect to be enabled", lambda: connect.getState().contains(pyatspi.STATE_ENABLED))
    reader.press(connect)
    grid = reader.find("list", "Photos and videos")
    reader.press(reader.find("push button", named(PICTURES[2]), within=grid))
    wait_file(os.path.join(program.downloads(), PICTURES[2]), "the pressed tile's original")
    reader.check_named("on the photos tab")


def drag_out(program, phone):
    """Drags a saved original and one not yet downloaded out of the grid into the file manager,
    with the pointer; each must land there whole."""
    reader = Reader(program)
    reader.press(reader.find("page tab", "Photos", within=reader.find("page tab list", "Section")))
    grid = reader.find("list", "Photos and videos")
    folder = os.path.join(os.path.dirname(program.home), "dropped")
    os.makedirs(folder)
    drop = windows.open_file_manager(folder)
    shown = [name for name in PICTURES if search(grid, "push button", named(name))]
    saved = set(os.listdir(program.downloads()))
    for name in [next(name for name in shown if name in saved),
                 next(name for name in shown if name not in saved)]:
        tile = reader.find("push button", named(name), within=grid)
        windows.drag(program, tile, drop)
        path = os.path.join(folder, name)
        wait_file(path, f"{name} dropped into the file manager")
        with open(os.path.join(phone.media, name), "rb") as file:
            expected = file.read()

        def whole():
            with open(path, "rb") as file:
                return file.read() == expected
        wait_for(f"{name} whole in the file manager's folder", whole)


def run_session(session, build, pictures):
    """One whole session: the window system, the doctor with no phone, then both walks (or,
    where the window system allows no more, the smoke run)."""
    global windows
    windows = WINDOW_SYSTEMS[session]
    folder = tempfile.mkdtemp(prefix="orrila-a11y-")
    parts = []
    try:
        desktop = Desktop(folder)
        parts.append(desktop)
        desktop.open(windows)
        windows = desktop.windows

        def run(name, walk, **environment):
            """One walk in a program with a home folder of its own."""
            program = Program(build, os.path.join(folder, name), **environment)
            try:
                walk(program)
            finally:
                program.close()
            print(f"{session}, {name}: passed", flush=True)

        if getattr(windows, "smoke_only", False):
            parts.append(Phone(build, folder))
            run("smoke", walk_smoke)
            return 0
        # Before any phone is around, and with the system bus out of reach.
        run("doctor", walk_to_the_doctor,
            DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(folder, "no-bus"))
        phone = Phone(build, folder)
        parts.append(phone)
        run("reader", lambda program: walk_by_reader(program, phone))

        def by_keyboard(program):
            walk_by_keyboard(program, pictures)
            if hasattr(windows, "drag"):
                drag_out(program, phone)

        run("keyboard", by_keyboard)
        return 0
    except Failure as failure:
        print(f"FAILED under {session}: {failure}", flush=True)
        return 1
    finally:
        for part in reversed(parts):
            part.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if not os.environ.get("ORRILA_AVAHI"):
        print("needs an Avahi daemon in a private network namespace: run ./test")
        return SKIP
    session = sys.argv[sys.argv.index("--session") + 1] if "--session" in sys.argv else "x11"
    build = os.environ["ORRILA_BINARY_DIR"]
    shots = os.environ.get("ORRILA_A11Y_SCREENSHOTS")

    def pictures(name):
        if shots and session == "x11":
            subprocess.run([tool("import"), "-window", "root", os.path.join(shots, name + ".png")],
                           timeout=60, check=False)

    if session == "kwin" and not shutil.which("kwin_wayland"):
        print("kwin_wayland is not installed (Debian kwin-wayland)")
        return SKIP
    return run_session(session, build, pictures)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
