#!/usr/bin/env python3
"""Where the keyboard is, as a person meets it: the test service and two real
programs under Xvfb with a window manager (openbox), driven by clicks and
keys (xdotool) alone. The welcome page's name field takes the typing without
a click and Return registers; after attaching a file through the file chooser
the next words land in the message, not in the paperclip or another chooser;
a name that is no file makes no chip; after picking an emoticon the first
click into the editor takes the typing. The screenshots, among them the
composer after an attachment, stay in the output folder.

  keyboard.py --orv PATH --service PATH --out DIR
Exit code 0 on success, 77 when Xvfb, openbox, xdotool or import is missing."""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import two_programs  # noqa: E402
from two_programs import Display, Failure, log, wait_for, TIMEOUT  # noqa: E402
from journey import Journey, glyph_of_column, wait_for_quietly  # noqa: E402


class WindowManager:
    def __init__(self, display):
        self.display = display
        self.process = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=display.name),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the window manager", lambda: "window id" in display.run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Keyboard(Journey):
    def welcome(self):
        Journey.welcome(self)
        # The window manager centres new windows: side by side, apart.
        self.alice.place(0)
        wait_for("alice's window to move", lambda: self.alice.widget("groupNewUser")[0] < 400)

    def wait_active(self, user):
        """The window manager has given the keyboard to the user's program."""
        def active():
            out = self.display.run("xdotool", "getactivewindow", "getwindowpid", check=False).stdout.split()
            return out and out[-1] == str(user.process.pid)
        wait_for(user.name + ": its window active", active)

    def composer_text(self, user):
        return "".join(user.texts("sendText"))

    def register_by_keyboard(self):
        """The name goes into the field without a click, Return registers."""
        for user, tile in ((self.alice, "labelNewUserDescription"), (self.bob, "labelNewUser")):
            user.click(tile)
            user.widget("userNameEdit")
            self.display.type(user.name)
            user.wait_text("userNameEdit", lambda t, n=user.name: t == n, "the name typed without a click")
            self.shot(user.name + "-register-typed")
            self.display.run("xdotool", "key", "Return")
            user.widget("buttonOK")
            user.click("buttonOK")
            user.widget("PageMain")
            title = wait_for(user.name + ": address in the title", lambda: "*" in user.title() and user.title())
            user.address = title.split(" - ")[1]
            log(user.name + ": registered as " + user.address)

    def attach_then_type(self):
        alice = self.alice
        archive = os.path.join(alice.home, "archive.zip")
        with open(archive, "wb") as f:
            f.write(b"PK\x05\x06" + bytes(18))
        self.choose_file(alice, archive)
        self.wait_active(alice)
        self.display.type("Here is the archive")
        wait_for("alice: the words in the message",
                 lambda: self.composer_text(alice) == "Here is the archive" or None)
        # No second chooser opened by the space, no chip from the words.
        if alice.shown("fileNameEdit"):
            raise Failure("alice: the typing opened the file chooser again")
        if len(alice.shown("AttachItemFile")) != 1:
            raise Failure("alice: %d chips instead of one" % len(alice.shown("AttachItemFile")))
        self.shot("composer-after-attachment")

    def no_chip_for_a_missing_file(self):
        alice = self.alice
        missing = os.path.join(alice.home, "no-such-file.txt")
        alice.click("attachFile")
        alice.click("fileNameEdit")
        self.display.type(missing)
        alice.wait_text("fileNameEdit", lambda t: t == missing, "the typed name in the file chooser")
        self.display.run("xdotool", "key", "Return")
        self.shot("missing-file-refused")

        # The chooser refuses the name (its notice first); leave both.
        def closed():
            self.display.run("xdotool", "key", "Escape")
            return wait_for_quietly(lambda: not alice.shown("fileNameEdit"), 2)
        wait_for("alice: the chooser to close", closed)
        if len(alice.shown("AttachItemFile")) != 1:
            raise Failure("alice: a chip for a file that does not exist")
        if self.composer_text(alice) != "Here is the archive":
            raise Failure("alice: the message changed to '%s'" % self.composer_text(alice))

    def emoticon_then_click_and_type(self):
        alice = self.alice
        alice.click("insertEmoticon")
        x, y, w, _, _, _ = alice.widget("emoticonsFrame")
        self.display.click(x + w // 16, y + w // 16)
        glyph = glyph_of_column(0)
        alice.wait_text("sendText", lambda t: t.endswith(glyph), "the chosen glyph in the composer")
        self.shot("emoticon-picked")
        # One click into the editor leaves the chooser and places the cursor.
        ex, ey, ew, eh, _, _ = alice.widget("sendText")
        self.display.click(ex + ew - 10, ey + eh - 10)
        wait_for("alice: the chooser to close", lambda: not alice.shown("emoticonsFrame"))
        self.display.type(" ok")
        alice.wait_text("sendText", lambda t: t.endswith(glyph + " ok"), "the typing after one click")
        self.shot("typed-after-emoticon")

    def run(self):
        steps = [
            ("welcome pages", self.welcome),
            ("the name is typed without a click and Return registers", self.register_by_keyboard),
            ("Alice invites Bob by address, Bob accepts", self.invite),
            ("after attaching a file the words go into the message", self.attach_then_type),
            ("a name that is no file makes no chip", self.no_chip_for_a_missing_file),
            ("after an emoticon one click into the editor takes the typing", self.emoticon_then_click_and_type),
        ]
        return self.run_steps(steps)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orv", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if two_programs.skipped_for_tools(("Xvfb", "openbox", "xdotool", "import", "xprop")):
        return 77
    two_programs.empty_folder(args.out)
    display = Display()
    manager = None
    service = two_programs.Service(args.service)
    keyboard = None
    ok = False
    try:
        manager = WindowManager(display)
        service.wait_ready()
        keyboard = Keyboard(args, display, service.config)
        ok = keyboard.run()
    finally:
        if keyboard:
            ok = keyboard.remove() and ok
        service.stop()
        if manager:
            manager.stop()
        display.stop()
    log("passed" if ok else "failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
