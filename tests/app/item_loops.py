#!/usr/bin/env python3
"""The real program under Xvfb (an AddressSanitizer build in CI), one local
user (Alice) with headless client peers, and the conversation changing while
one of its items runs a loop of its own:

- a drag of a received file from Bob's conversation onto Carol's row in the
  sidebar: the drop opens Carol's conversation (clearing Bob's, with the
  dragged item in it) and attaches the file to the composer;
- the item menu open on Carol's text while her contact is removed from
  another of Alice's devices (a headless driver joined to her account): the
  view is cleared under the menu, then an entry is picked;
- the file menu open on Bob's file while his contact is removed the same way,
  then Escape.

The program must keep running and the sanitizers must stay silent. What the
program shows is read from its widget map (ORV_TEST_WIDGET_MAP) and from
screenshots, which stay in the output folder.

  item_loops.py --orv PATH --service PATH --driver PATH --out DIR
Exit code 0 on success, 77 when Xvfb, xdotool or ImageMagick is missing."""

import argparse
import os
import shutil
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from two_programs import Display, Failure, Service, empty_folder, log, skipped_for_tools, wait_for  # noqa: E402
from with_peers import PEER_TIMINGS, TIMEOUT, TRANSFER_TIMEOUT, WithPeers, field, named, sha256  # noqa: E402


class ItemLoops(WithPeers):

    def windows(self):
        """The program's visible top-level windows (a popup menu is one)."""
        try:
            with open(self.alice.map, encoding="utf-8") as f:
                return [line for line in f.read().splitlines() if line.startswith("window ")]
        except FileNotFoundError:
            return []

    def stderr_clean(self):
        path = os.path.join(self.out, "%s-%d.log.stderr" % (self.alice.name, self.alice.starts))
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "Sanitizer" in text or "runtime error:" in text:
            raise Failure("alice: the sanitizers reported, see " + path)

    def still_running(self, what):
        """Alive a while after the loop ended, when a late deletion would strike."""
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            self.alice.alive()
            time.sleep(0.1)
        self.stderr_clean()
        log("alice: still running after " + what)

    def placed(self, name, text):
        """The place of the visible widget of that name showing that text."""
        def found():
            self.alice.alive()
            self.alice.read_map()
            return next((g for n, t, g in self.alice.placed_texts if n == name and t == text and g and g[4]
                         and g[2] > 0 and g[3] > 0), None)
        return wait_for("alice: %s '%s'" % (name, text), found)

    def open_row(self, name, shown):
        """Clicks the contact's row once and waits until its conversation shows
        (a second click soon after would be a double click: the details)."""
        alice = self.alice

        def opened():
            row = next((r for r in alice.rows("listContacts") if named(r[5], name)), None)
            if not row:
                return None
            _, x, y, w, h, _ = row
            self.display.click(x + w // 2, y + h // 2)
            try:
                return wait_for("", lambda: alice.alive() or shown(), 10)
            except Failure:
                return None
        wait_for("alice: %s's conversation" % name, opened)

    # --- the steps ---------------------------------------------------------

    def files_from_peers(self):
        alice, bob, carol = self.alice, self.bob, self.carol
        self.bob_file = os.path.join(bob.work, "notes.txt")
        with open(self.bob_file, "w") as f:
            f.write("some notes\nfrom bob\n")
        bob.call("send_file %s %s" % (alice.address, self.bob_file.encode().hex()))
        carol.send_text(alice.address, "Carol says hello")
        alice.wait_rows("listContacts", lambda rows: any(named(r[5], "bob") and r[5][-1] == "1" for r in rows)
                        and any(named(r[5], "carol") and r[5][-1] == "1" for r in rows),
                        "bob's file and carol's text in their rows")
        self.open_row("bob", lambda: "notes.txt" in alice.texts("fileName"))
        x, y, w, h = self.icon_of("notes.txt")
        self.display.click(x + w // 2, y + h // 2)
        stored = wait_for("alice: notes.txt fetched", lambda: alice.alive() or next(
            (p for p in self.files_named(alice.home, "notes.txt") if sha256(p) == sha256(self.bob_file)), None),
            TRANSFER_TIMEOUT)
        log("alice: bob's file stored as " + stored)
        self.shot("file-fetched")

    def drag_onto_another_row(self):
        alice = self.alice
        x, y, w, h = self.icon_of("notes.txt")
        carol_row = next(r for r in alice.rows("listContacts") if named(r[5], "carol"))
        _, rx, ry, rw, rh, _ = carol_row
        sx, sy = x + w // 2, y + h // 2
        tx, ty = rx + rw // 2, ry + rh // 2
        run = self.display.run
        run("xdotool", "mousemove", "--sync", str(sx), str(sy))
        run("xdotool", "mousedown", "1")
        # Small steps, so that the toolkit sees the drag start and then the
        # pointer travel over the list.
        steps = 24
        for i in range(1, steps + 1):
            run("xdotool", "mousemove", "--sync", str(sx + (tx - sx) * i // steps), str(sy + (ty - sy) * i // steps))
            time.sleep(0.05)
        run("xdotool", "mousemove", "--sync", str(tx + 2), str(ty))
        time.sleep(0.3)
        run("xdotool", "mouseup", "1")
        # The drop opened Carol's conversation and attached the file.
        alice.wait_text("text", lambda t: t == "Carol says hello", "carol's conversation opened by the drop")
        alice.widget("AttachItemFile")
        # The chip's name only; the file item went with Bob's conversation.
        if alice.texts("fileName") != ["notes.txt"]:
            raise Failure("alice: bob's file item is still shown: %s" % alice.texts("fileName"))
        self.shot("dropped-on-carol")
        self.still_running("the drop on carol's row")
        alice.click("fileRemove")
        wait_for("alice: the chip removed", lambda: alice.alive() or not alice.has("AttachItemFile", 0.5))

    def own_device(self):
        """A headless driver joined to Alice's account, approved in her window."""
        alice = self.alice
        device = self.spawn("laptop")
        device.call("timing " + PEER_TIMINGS)
        device.call("init %s %s" % (os.path.join(device.work, "client.db"), device.transfers))
        start = device.mark()
        device.call("register_device %s alice-laptop" % alice.address)
        device.wait_event("registration as a device", lambda e: e.startswith("register_success ok=1"), start)
        device.call("start 1 0")
        x, y, w, h, _, _ = alice.widget("buttonBox")
        self.shot("device-request")

        # Approve comes first of the two buttons centred in the box.
        def joined():
            alice.alive()
            if alice.has("buttonBox", 0.5):
                bx, by, bw, bh, _, _ = alice.widget("buttonBox")
                self.display.click(bx + bw // 2 - 48, by + bh // 2)
            return any(e.startswith("device_join_success") for e in device.events[start:])
        wait_for("laptop: approved in alice's window", joined, TIMEOUT)
        # The laptop hears of the approval before the map is next written: the
        # request may still be listed there, and would be counted as a window
        # of the steps that follow.
        wait_for("alice: the device request closed", lambda: alice.alive() or not any(
            w.endswith(" Request to add a device") for w in self.windows()))
        # Alice's contacts reach the new device a while after it joined.
        def knows(peer):
            try:
                return field(device.call("contact " + peer.address), "trust") == "50"
            except Failure:
                device.process.poll()
                if device.process.returncode is not None:
                    raise
                return False
        for peer in (self.bob, self.carol):
            wait_for("laptop: %s known to it" % peer.name, lambda: knows(peer), TIMEOUT)
        self.device = device
        log("laptop: joined alice's account")

    def removed_under_menu(self, peer, shown, open_menu, choose, what):
        """Opens a menu on an item of the peer's conversation, has the laptop
        remove the peer, and chooses in the menu once the view is cleared."""
        alice = self.alice
        self.open_row(peer.name, shown)
        # Under load the device request approved just before can still be
        # listed here (the map lags behind a busy window), and a row's tool
        # tip is a window too: counted with either, the menu would add none.
        x, y, w, h, _, _ = alice.widget("streamArea")
        self.display.run("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h - 10))
        wait_for("alice: no window open but the main one", lambda: alice.alive() or len(self.windows()) == 1)
        # The menu is the window the map lists after the right click that it
        # did not list before; a window that closes meanwhile is not counted.
        before = set(self.windows())
        open_menu()
        menu = wait_for("alice: the menu open", lambda: alice.alive() or next(
            (w for w in self.windows() if w not in before), None))
        self.shot(what + "-menu-open")
        self.device.call("remove_contact " + peer.address)
        wait_for("alice: %s gone from the list while the menu is open" % peer.name, lambda: alice.alive() or not any(
            named(r[5], peer.name) for r in alice.rows("listContacts")))
        wait_for("alice: the conversation cleared under the menu", lambda: alice.alive() or not shown())
        if menu not in self.windows():
            raise Failure("alice: the menu closed before a choice was made")
        self.shot(what + "-cleared-under-menu")
        choose()
        wait_for("alice: the menu closed", lambda: alice.alive() or menu not in self.windows())
        self.shot(what + "-after-choice")
        self.still_running(what)

    def text_menu_then_entry(self):
        def open_menu():
            x, y, w, h = self.placed("text", "Carol says hello")[:4]
            self.display.run("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2))
            self.display.run("xdotool", "click", "3")

        def choose():
            # "&Edit", the first entry.
            self.alice.key("Down")
            self.alice.key("Return")
        self.removed_under_menu(self.carol, lambda: "Carol says hello" in self.alice.texts("text"), open_menu,
                                choose, "item-menu")

    def file_menu_then_escape(self):
        def open_menu():
            x, y, w, h = self.icon_of("notes.txt")
            self.display.run("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2))
            self.display.run("xdotool", "click", "3")
        self.removed_under_menu(self.bob, lambda: "notes.txt" in self.alice.texts("fileName"), open_menu,
                                lambda: self.alice.key("Escape"), "file-menu")

    def run(self):
        steps = [
            ("alice registers, bob and carol start headless", self.register),
            ("bob and carol become her contacts", self.contacts),
            ("bob's file fetched, carol's text", self.files_from_peers),
            ("a file dragged from the conversation onto carol's row", self.drag_onto_another_row),
            ("a second device of alice's", self.own_device),
            ("carol removed while her text's menu is open, then an entry", self.text_menu_then_entry),
            ("bob removed while his file's menu is open, then Escape", self.file_menu_then_escape),
        ]
        for title, step in steps:
            log("--- step: " + title)
            step()
            log("passed: " + title)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orv", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if skipped_for_tools(("Xvfb", "xdotool", "import")):
        return 77
    empty_folder(args.out)

    display = Display()
    service = Service(args.service, prefix="orv-loops-")
    test = None
    ok = False
    try:
        service.wait_ready()
        test = ItemLoops(args, display, service.config, service.work)
        test.run()
        ok = True
    except Failure as e:
        log("FAILED:", e)
        try:
            test and test.shot("failure")
        except Exception:
            pass
    finally:
        if test and not ok:
            shutil.copytree(test.alice.home, os.path.join(args.out, "alice-home"), ignore_dangling_symlinks=True,
                            ignore=shutil.ignore_patterns("run"), dirs_exist_ok=True)
        if test:
            for end in [p.quit for p in test.peers] + [test.alice.remove]:
                try:
                    end()
                except Failure as e:
                    log("FAILED at the end:", e)
                    ok = False
            try:
                test.stderr_clean()
            except (Failure, OSError) as e:
                log("FAILED at the end:", e)
                ok = False
        service.stop()
        display.stop()
    log("passed" if ok else "failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
