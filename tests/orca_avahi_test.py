#!/usr/bin/python3
"""The real orrila binary as a screen-reader user meets it: Orca itself, driven by keys alone.

Beside the accessibility walks (accessibility_avahi_test.py, whose desktop, phone and program
this reuses): Xvfb, a private session bus and accessibility bus, Orca (Debian's) with a settings
file and home of its own, and speech-dispatcher with a configuration of its own whose one output
module writes every text it is given to a file instead of a sound card. Each step presses keys,
then waits until that file has the phrase the step must have made Orca say.

Steps the program does not make Orca say yet are listed in KNOWN_SILENT. They run all the same,
and the test checks they are still silent: a later step that is heard shows Orca has spoken
everything queued before it. A step that starts being heard fails the run until it leaves the list.
"""

import contextlib
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accessibility_avahi_test as walks  # noqa: E402
from accessibility_avahi_test import Failure, tool, wait_for  # noqa: E402

SKIP = 77
PATIENCE = 90.0
WRONG_CODE = "000000"

# Each step of the walk, in order, and the phrases (in that order, any case) Orca must have said
# after it; {tile} is the name of the tile the keyboard arrived on.
PHRASES = {
    "the window": ["Orrila", "frame"],
    "a wrong code": ["Wrong code"],
    "paired: the grid": ["Photos and videos", "list"],
    "arriving on a tile": ["{tile}", "photo"],
    "a finished download": ["{tile}", "saved"],
    "the preview": ["{tile}", "1 of"],
    "the next picture in the preview": ["{tile}", "2 of"],
    "back from the preview": ["{tile}", "push button"],
    "a page tab": ["SMS", "page tab"],
    "a message": [walks.SENDER, f"Your sign-in code is {walks.SMS_CODE}"],
    "a code button": ["Copy message", "push button", f"Copy code {walks.SMS_CODE}", "push button"],
    "a copied code and its clearing": ["copied", "cleared"],
    "the code copied again": ["copied", "cleared"],
    "load older after the messages": ["Load older", "push button"],
    "the clipboard's button": ["Get phone clipboard", "push button"],
    "the phone's clipboard arriving": ["Copied on this computer"],
    "a changed identity": ["identity changed"],
    "the trust button": ["Trust New Identity", "push button"],
}

# Steps the program does not make Orca say yet, with what Orca's debug log shows of why.
KNOWN_SILENT = {
}


def normal(text):
    """Text as compared: one case, one apostrophe, single spaces."""
    return re.sub(r"\s+", " ", text.replace("\u2019", "'")).strip().lower()


class Speech:
    """speech-dispatcher on a socket of its own, whose output module appends each text to a file:
    no sound card, no daemon of the user's or the system's."""

    def __init__(self, desktop, folder):
        self.folder = folder
        config = os.path.join(folder, "config")
        os.makedirs(os.path.join(config, "modules"))
        self.spoken = os.path.join(folder, "spoken.txt")
        open(self.spoken, "w", encoding="utf-8").close()
        say = os.path.join(folder, "say")
        with open(say, "w", encoding="utf-8") as file:
            # One text a line: the module passes it as one argument, its quotes escaped.
            file.write(f'#!/bin/sh\nprintf \'%s\\n\' "$1" >> {shlex.quote(self.spoken)}\n')
        os.chmod(say, 0o755)
        with open(os.path.join(config, "modules", "file.conf"), "w", encoding="utf-8") as file:
            file.write(f"GenericExecuteSynth \"{say} \\'$DATA\\'\"\n"
                       'AddVoice "en" "MALE1" "default"\n'
                       'GenericLanguage "en" "en" "utf-8"\n'
                       # One run of the command per text, not one per sentence: a text Orca
                       # interrupts is then written whole or not at all.
                       'GenericDelimiters ""\n'
                       'GenericMaxChunkLength 100000\n')
        with open(os.path.join(config, "speechd.conf"), "w", encoding="utf-8") as file:
            # libao's null driver (chosen in the home below): the module never plays a sound,
            # but the server opens an audio output for each module all the same.
            file.write('AddModule "file" "sd_generic" "file.conf"\n'
                       'DefaultModule "file"\n'
                       'AudioOutputMethod "libao"\n'
                       'LogLevel 3\n')
        home = os.path.join(folder, "home")
        os.makedirs(home)
        with open(os.path.join(home, ".libao"), "w", encoding="utf-8") as file:
            file.write("default_driver=null\n")
        logs = os.path.join(folder, "log")
        os.makedirs(logs)
        self.socket = os.path.join(folder, "speechd.sock")
        self.log = open(os.path.join(folder, "server.txt"), "wb")
        desktop.start([tool("speech-dispatcher"), "--run-single", "--timeout", "0",
                       "--communication-method", "unix_socket", "--socket-path", self.socket,
                       "--config-dir", config, "--pid-file", os.path.join(folder, "pid"),
                       "--log-dir", logs, "--module-dir", "/usr/lib/speech-dispatcher-modules"],
                      env=dict(os.environ, HOME=home), stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("speech-dispatcher's socket", lambda: os.path.exists(self.socket), 60)
        self.address = "unix_socket:" + self.socket

    def lines(self):
        with open(self.spoken, encoding="utf-8", errors="replace") as file:
            return file.read().splitlines()


class Orca:
    """Debian's Orca with a home and settings of its own, speaking through the speech above.
    Orca refuses to start while another Orca of the same user runs (and --replace would kill
    that one): it runs in a process namespace of its own, where it sees only itself."""

    def __init__(self, desktop, folder, speech):
        self.folder = folder
        home = os.path.join(folder, "home")
        prefs = os.path.join(folder, "prefs")
        for path in (home, prefs, os.path.join(home, "runtime")):
            os.makedirs(path, mode=0o700)
        general = {
            "enableSpeech": True, "speechServerFactory": "speechdispatcherfactory",
            "enableBraille": False, "enableSound": False, "enableKeyEcho": False,
            "enableEchoByCharacter": False, "enableEchoByWord": False,
            "enableTutorialMessages": False, "enableMouseReview": False,
            "verbalizePunctuationStyle": 3, "enableFlashMessages": False,
            "profile": ["Default", "default"], "startingProfile": ["Default", "default"],
            "activeProfile": ["Default", "default"],
        }
        with open(os.path.join(prefs, "user-settings.conf"), "w", encoding="utf-8") as file:
            json_text = json.dumps({
                "general": general, "profiles": {"default": {"profile": ["Default", "default"]}},
                "pronunciations": {}, "keybindings": {}}, indent=1)
            file.write(json_text)
        self.debug = os.path.join(folder, "debug.txt")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"), GSETTINGS_BACKEND="memory",
                   SPEECHD_ADDRESS=speech.address)
        self.output = open(os.path.join(folder, "output.txt"), "wb")
        self.process = desktop.start(
            [tool("unshare"), "--pid", "--fork", "--mount-proc", "--kill-child",
             tool("orca"), "--user-prefs", prefs, "--debug-file", self.debug],
            env=env, stdout=self.output, stderr=subprocess.STDOUT)

    def close(self):
        """Orca itself is told to end (unshare only waits for it), then unshare ends with it."""
        try:
            with open(f"/proc/{self.process.pid}/task/{self.process.pid}/children",
                      encoding="ascii") as file:
                for pid in file.read().split():
                    os.kill(int(pid), signal.SIGTERM)
        except (OSError, ProcessLookupError):
            pass
        walks.stop(self.process)
        self.output.close()

    def said(self, pattern):
        """What Orca's log says it spoke, for a failure's report."""
        try:
            with open(self.debug, encoding="utf-8", errors="replace") as file:
                return [line.rstrip() for line in file if pattern in line]
        except OSError:
            return []


class Listener:
    """Reads what was spoken since a mark, and waits for phrases in it."""

    def __init__(self, speech, orca):
        self.speech = speech
        self.orca = orca

    def heard(self, phrases, mark, end=None):
        """The line after the one that completes the phrases, in order, spoken since the mark
        (and before the end); None if they were not."""
        lines = self.speech.lines()[:end]
        at, line = 0, mark
        for phrase in phrases:
            phrase = normal(phrase)
            while line < len(lines):
                found = normal(lines[line]).find(phrase, at)
                if found >= 0:
                    at = found + len(phrase)
                    break
                line, at = line + 1, 0
            else:
                return None
        return line + 1

    def wait(self, what, phrases, mark, timeout=PATIENCE):
        try:
            return wait_for(f"Orca to say {phrases!r} ({what})",
                            lambda: self.heard(phrases, mark), timeout)
        except Failure as failure:
            raise Failure(f"{failure}\n{self.report()}") from None

    def report(self):
        events = self.orca.said("EVENT MANAGER: ")[-40:]
        return "\n".join(["Spoken:"] + [f"  {line}" for line in self.speech.lines()] +
                         ["Orca's last events:"] + events)


class Walk:
    """The steps, each a key press (or the phone's doing) and the phrases it must make Orca say,
    run in order on one program; known silent steps are checked silent at the next heard one."""

    def __init__(self, listener):
        self.listener = listener
        self.pending = []  # known silent steps since the last heard one: (name, phrases, mark)
        self.results = []

    def step(self, name, action, **values):
        """Runs the step's action, which may return values its phrases name."""
        mark = len(self.listener.speech.lines())
        values.update(action() or {})
        phrases = [phrase.format(**values) for phrase in PHRASES[name]]
        if name in KNOWN_SILENT:
            self.pending.append((name, phrases, mark))
        else:
            self.listener.wait(name, phrases, mark)
            self.results.append((name, "heard"))
            self.settle(self.listener.heard(phrases[:1], mark) - 1)
        return values

    def settle(self, end):
        """Orca speaks in the order events reach it: once a later step was heard (from the line
        `end` on), a step before it that would be heard has been, before that line."""
        for name, phrases, mark in self.pending:
            if self.listener.heard(phrases, mark, end):
                raise Failure(f"step {name!r} is heard now ({phrases!r}): take it out of "
                              f"KNOWN_SILENT\n{self.listener.report()}")
            self.results.append((name, "KNOWN SILENT, still: " + KNOWN_SILENT[name]))
        self.pending = []

    def finish(self):
        missed = set(PHRASES) - {name for name, _ in self.results}
        if missed:
            raise Failure(f"the walk never took the steps {sorted(missed)}")
        if self.pending:
            raise Failure(f"the walk ended on a known silent step {self.pending[-1][0]!r}: "
                          "nothing heard after it shows it is still silent")
        results = dict(self.results)
        for name in PHRASES:
            print(f"  {name}: {results[name]}", flush=True)


def walk(program, phone, listener):
    """Pairs after a wrong code, arrives on a tile, downloads and previews it, copies a code,
    gets the phone's clipboard and meets the phone with a new identity: keys alone, the bus
    read only to know when a key has done its work."""
    reader = walks.Reader(program)
    keys = walks.windows.keys
    steps = Walk(listener)

    def focused(role, name):
        node = reader.focused()
        try:
            return node if node is not None and node.getRoleName() == role and \
                (name(node.name) if callable(name) else node.name == name) else None
        except walks.GLib.Error:
            return None

    def tab_to(role, name, backwards=False, limit=30):
        for _ in range(limit):
            if focused(role, name):
                return
            reader.key_moving_focus("shift+Tab" if backwards else "Tab")
        raise Failure(f"Tab never reached a {role} named {name!r}\n{reader.dump()}")

    def tab_next(role, name):
        """One Tab, which must land on this control: the order as the user meets it."""
        reader.key_moving_focus("Tab")
        if not focused(role, name):
            label = name.__doc__ if callable(name) else repr(name)
            raise Failure(f"Tab went to {walks.describe(reader.focused())}, not to the {role} "
                          f"named {label}\n{reader.dump()}")

    def type_code(code):
        field = reader.find("text", "Pairing code")
        reader.wait("the focus in the code field",
                    lambda: walks.has_state(field, walks.pyatspi.STATE_FOCUSED))
        keys("ctrl+a", *code)
        reader.wait(f"{code} in the code field",
                    lambda: field.queryText().getText(0, -1) == code)
        keys("Return")

    def wrong_code():
        type_code(WRONG_CODE)
        reader.find("status bar", walks.beginning("Wrong code"))

    def pair():
        type_code(walks.PAIRING_CODE)
        # The newest picture's tile: the grid has its first page, and the arrows something to
        # move to.
        reader.find("push button", walks.named(walks.PICTURES[2]),
                    within=reader.find("list", "Photos and videos"))

    steps.step("the window", reader.take_keyboard)
    steps.step("a wrong code", wrong_code)
    steps.step("paired: the grid", pair)

    def arrive():
        tab_to("list", "Photos and videos")
        keys("Right")
        return {"tile": reader.wait("the focus on a tile", lambda: focused(
            "push button", lambda name: name in walks.PICTURES)).name}
    tile = steps.step("arriving on a tile", arrive)["tile"]

    def download():
        keys("Return")
        walks.wait_file(os.path.join(program.downloads(), tile), "the tile's original")
    steps.step("a finished download", download, tile=tile)

    def preview():
        keys("space")
        reader.find("push button", "Close")
    steps.step("the preview", preview, tile=tile)

    def next_picture():
        keys("Right")
        return {"tile": reader.find("label", lambda name: name in walks.PICTURES and
                                    name != tile).name}
    # The focus goes back to the tile of the picture shown last.
    tile = steps.step("the next picture in the preview", next_picture)["tile"]

    def close_preview():
        keys("Escape")
        reader.wait("the preview to close",
                    lambda: walks.search(reader.window, "push button", "Close") is None)
        reader.wait("the focus back in the grid",
                    lambda: focused("push button", tile))
    steps.step("back from the preview", close_preview, tile=tile)

    def to_tab(current, tab):
        tab_to("page tab", current, backwards=True)
        reader.key_moving_focus("Right")
        tab_to("page tab", tab)
        keys("space")

    def to_sms():
        to_tab("Photos", "SMS")
        reader.find("list", "Messages")
    steps.step("a page tab", to_sms)

    def to_message():
        # Once the messages are in: the switch on top, then the newest message before anything
        # under it.
        reader.find("list item", walks.beginning(walks.SENDER + ", "),
                    within=reader.find("list", "Messages"))
        tab_to("check box", "Watch for codes")
        tab_next("list item", walks.beginning(walks.SENDER + ", "))
    steps.step("a message", to_message)

    def to_code():
        tab_next("push button", "Copy message")
        tab_next("push button", f"Copy code {walks.SMS_CODE}")
    steps.step("a code button", to_code)

    def copy_code():
        keys("space")
        wait_for("the code on the clipboard", lambda: walks.clipboard() == walks.SMS_CODE)
    steps.step("a copied code and its clearing", copy_code)
    # The same words again: the code's minute starts over.
    steps.step("the code copied again", lambda: keys("space"))
    steps.step("load older after the messages", lambda: tab_next("push button", "Load older"))

    def to_clipboard():
        to_tab("SMS", "Clipboard")
        tab_to("push button", "Get phone clipboard")
    steps.step("the clipboard's button", to_clipboard)

    def get_clipboard():
        keys("space")
        wait_for("the phone's text on the clipboard",
                 lambda: walks.clipboard() == walks.PHONE_TEXT)
    steps.step("the phone's clipboard arriving", get_clipboard)

    def changed_identity():
        # The phone reinstalled: it says goodbye and comes back with a new identity, which
        # the program meets with its pairing view again, refusing it as it appears.
        mark = len(listener.speech.lines())
        fingerprint = phone.restart()
        reader.find("status bar", walks.beginning("This phone\u2019s identity changed"))
        reader.find("label", "Identity: " + fingerprint[-8:])
        # As a user would: the code goes in once the refusal has been heard, not over it.
        listener.wait("the refusal", PHRASES["a changed identity"], mark)
        tab_to("text", "Pairing code")
        type_code(walks.PAIRING_CODE)
        reader.find("push button", "Trust New Identity\u2026")
    steps.step("a changed identity", changed_identity)
    steps.step("the trust button", lambda: tab_to("push button", "Trust New Identity\u2026"))
    steps.finish()


def main():
    if not os.environ.get("ORRILA_AVAHI"):
        print("needs an Avahi daemon in a private network namespace: run ./test")
        return SKIP
    build = os.environ["ORRILA_BINARY_DIR"]
    started = time.monotonic()
    # Closed in reverse: the program, the phone, then the desktop with Orca and the speech.
    with contextlib.ExitStack() as parts:
        folder = tempfile.mkdtemp(prefix="orrila-orca-")
        if os.environ.get("ORRILA_ORCA_KEEP"):
            print(f"keeping {folder}", flush=True)
        else:
            parts.callback(shutil.rmtree, folder, ignore_errors=True)
        try:
            for name in ("orca", "speech-dispatcher"):
                tool(name)
            desktop = walks.Desktop(folder)
            parts.callback(desktop.close)
            desktop.open(walks.X11)
            walks.windows = desktop.windows
            speech = Speech(desktop, os.path.join(folder, "speech"))
            orca = Orca(desktop, os.path.join(folder, "orca"), speech)
            parts.callback(orca.close)
            listener = Listener(speech, orca)
            listener.wait("Orca starting", ["Screen reader on"], 0)
            phone = walks.Phone(build, folder)
            parts.callback(phone.close)
            program = walks.Program(build, os.path.join(folder, "program"))
            parts.callback(program.close)
            walk(program, phone, listener)
        except Failure as failure:
            print(f"FAILED: {failure}", flush=True)
            return 1
    print(f"passed in {time.monotonic() - started:.0f} s", flush=True)
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
