#!/usr/bin/env python3
"""The real program under Xvfb, one local user (Alice), meets headless client
peers (driver processes, each one real client) through the test service:

- Bob and Carol ask to become her contacts, Bob makes a group with her; both
  show in the sidebar's lists, a new message moves its row to the top with its
  unread count, and a click on the row opens the conversation;
- Bob sends texts with emoticons, a file and a picture, and the conversation
  shows them;
- Alice, driven as a user would (clicks, typed keys, the send key, the attach
  button and the file chooser), sends a text, a file and a picture; Bob's
  client receives them intact and answers, and Alice sees the answer.

What the program shows is read from its widget map (ORV_TEST_WIDGET_MAP) and
from screenshots, which stay in the output folder.

  with_peers.py --orv PATH --service PATH --driver PATH --out DIR
Exit code 0 on success, 77 when Xvfb, xdotool or ImageMagick is missing."""

import argparse
import hashlib
import os
import queue
import random
import shutil
import subprocess
import sys
import threading

# Importing the other program tests leaves no compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import journey  # noqa: E402
from two_programs import Display, Failure, Service, empty_folder, log, skipped_for_tools, wait_for  # noqa: E402

# Generous: other builds and tests load the machine.
TIMEOUT = 90
TRANSFER_TIMEOUT = 180

# The peers' shortened waits (watchdog second, event resend, transfer queue).
PEER_TIMINGS = ("watchdog.secondMs=100 events.resendMs=2000 events.pendingWaitMs=2100 events.ringFullRetryMs=200 "
                "services.localUploadDelayMs=200 transfer.queue.firstPassMs=300 transfer.queue.minWaitMs=100 "
                "transfer.queue.retryBaseMs=500 transfer.queue.retryLongMs=1000 transfer.sessions.tickMs=300 "
                "transfer.sessions.shortTickMs=200 transfer.sessions.sendTickMs=300")

TEXT, FILE, IMAGE = 1, 2, 3
TRANSFER_DONE = 19
TAB_CONTACTS, TAB_GROUPS = 0, 1


def field(line, key):
    for part in line.split(" "):
        if part.startswith(key + "="):
            return part[len(key) + 1:]
    return ""


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Peer:
    """One headless client: a driver process steered by command lines."""

    def __init__(self, name, driver, config, work, out):
        self.name = name
        self.work = os.path.join(work, name)
        self.transfers = os.path.join(self.work, "transfers")
        os.makedirs(self.transfers)
        self.log = os.path.join(out, name + "-driver.log")
        env = dict(os.environ, ORV_CONFIG=config, QT_QPA_PLATFORM="offscreen")
        self.process = subprocess.Popen([driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=open(self.log, "w"), env=env, text=True, encoding="utf-8",
                                        bufsize=1)
        self.events = []
        self.answers = {}
        self.lock = threading.Condition()
        self.next_id = 1
        self.ready = False
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        with self.lock:
            if not self.lock.wait_for(lambda: self.ready or self.process.poll() is not None, TIMEOUT) or not self.ready:
                raise Failure(name + ": the driver did not start")
        self.address = None

    def read(self):
        for line in self.process.stdout:
            line = line.rstrip("\n")
            with self.lock:
                if line == "READY":
                    self.ready = True
                elif line.startswith("EV "):
                    self.events.append(line[3:])
                elif line.startswith("OK ") or line.startswith("ERR "):
                    kind, _, rest = line.partition(" ")
                    ident, _, text = rest.partition(" ")
                    self.answers[ident] = (kind, text)
                self.lock.notify_all()
        with self.lock:
            self.lock.notify_all()

    def call(self, command, timeout=TIMEOUT):
        with self.lock:
            ident = str(self.next_id)
            self.next_id += 1
        self.process.stdin.write(ident + " " + command + "\n")
        self.process.stdin.flush()
        with self.lock:
            if not self.lock.wait_for(lambda: ident in self.answers or self.process.poll() is not None, timeout):
                raise Failure("%s: no answer to '%s'" % (self.name, command.split(" ")[0]))
            if ident not in self.answers:
                raise Failure("%s: the driver ended during '%s'" % (self.name, command.split(" ")[0]))
            kind, text = self.answers.pop(ident)
        if kind != "OK":
            raise Failure("%s: '%s' failed: %s" % (self.name, command.split(" ")[0], text))
        return text

    def mark(self):
        with self.lock:
            return len(self.events)

    def wait_event(self, what, predicate, start=0, timeout=TIMEOUT):
        def found():
            with self.lock:
                return next((e for e in self.events[start:] if predicate(e)), None)
        return wait_for(self.name + ": " + what, found, timeout)

    def wait_answer(self, what, command, predicate, timeout=TIMEOUT):
        return wait_for(self.name + ": " + what, lambda: (lambda a: a if predicate(a) else None)(self.call(command)),
                        timeout)

    def register(self):
        self.call("timing " + PEER_TIMINGS)
        self.call("init %s %s" % (os.path.join(self.work, "client.db"), self.transfers))
        start = self.mark()
        self.call("register %s %s-pc" % (self.name, self.name))
        self.wait_event("registration", lambda e: e.startswith("register_success ok=1"), start)
        self.call("start 1 0")
        self.wait_answer("connected", "connected", lambda a: a == "connected=1")
        self.address = field(self.call("profile"), "address")
        log("%s: registered as %s" % (self.name, self.address))

    def send_text(self, to, text):
        return int(field(self.call("send_text %s %s" % (to, text.encode().hex())), "item"))

    def quit(self):
        if self.process.poll() is None:
            try:
                self.call("quit", 60)
            except Failure:
                pass
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise Failure(self.name + ": the driver did not end")
        with open(self.log, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "Sanitizer" in text or "runtime error:" in text:
            raise Failure(self.name + ": the sanitizers reported in " + self.log)
        if self.process.returncode != 0:
            raise Failure("%s: the driver ended with code %d" % (self.name, self.process.returncode))


class Alice(journey.User):
    """The program's user, with the rows and tabs of the widget map."""

    def map_lines(self, kind):
        try:
            with open(self.map, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        out = []
        for line in lines:
            parts = line.split(" ")
            if parts[0] == kind and len(parts) >= 7:
                out.append((parts[1], int(parts[2]), int(parts[3]), int(parts[4]), int(parts[5]), int(parts[6]),
                            " ".join(parts[7:])))
        return out

    def rows(self, view):
        """The rows the view shows, top first: (row, x, y, w, h, [texts])."""
        return sorted(((r, x, y, w, h, [t.strip() for t in text.split(" | ")])
                       for name, r, x, y, w, h, text in self.map_lines("row") if name == view))

    def tabs(self):
        return sorted((i, x, y, w, h, text) for name, i, x, y, w, h, text in self.map_lines("tab")
                      if name == "sidebarTab")

    def wait_rows(self, view, predicate, what, timeout=TIMEOUT):
        return wait_for("alice: " + what, lambda: self.alive() or (lambda r: r if predicate(r) else None)(
            self.rows(view)), timeout)

    def click_tab(self, index, view):
        def shown():
            tab = next((t for t in self.tabs() if t[0] == index), None)
            if not tab:
                return None
            _, x, y, w, h, _ = tab
            self.display.click(x + w // 2, y + h // 2)
            return self.has(view, 2)
        wait_for("alice: the sidebar tab with " + view, shown)

    def click_row(self, view, row_index, then):
        def opened():
            row = next((r for r in self.rows(view) if r[0] == row_index), None)
            if not row:
                return None
            _, x, y, w, h, _ = row
            self.display.click(x + w // 2, y + h // 2)
            return then()
        wait_for("alice: row %d of %s to open" % (row_index, view), opened)

    def key(self, *keys):
        self.display.run("xdotool", "key", *keys)

    def register_on_welcome(self):
        """Registers through the welcome page of the started program; her
        address is the one the title shows."""
        self.click("groupNewUser")
        self.click("userNameEdit")
        self.display.type(self.name)
        self.click("buttonRegister")
        self.widget("buttonOK")
        self.click("buttonOK")
        self.widget("PageMain")
        title = wait_for(self.name + ": her address in the title", lambda: "*" in self.title() and self.title())
        self.address = title.split(" - ")[1]
        return self.address

    def accepted(self, peer, timeout=TIMEOUT, on_dialog=lambda: None):
        """Waits until the peer's contact request to her is accepted. With
        "accept contact requests automatically" (the default) no dialog asks;
        when one does, its default button accepts."""
        def trusted():
            if self.has("ContactRequestDialog", 0.5):
                on_dialog()
                self.key("Return")
            return field(peer.call("contact " + self.address), "trust") == "50"
        wait_for(peer.name + ": " + self.name + " accepted", lambda: self.alive() or trusted(), timeout)


def named(texts, name):
    return bool(texts) and texts[0] == name


class WithPeers:
    def __init__(self, args, display, config, work):
        self.args = args
        self.display = display
        self.config = config
        self.work = work
        self.out = args.out
        self.alice = Alice("alice", args.orv, display, config, args.out)
        self.peers = []
        self.shots = 0

    def shot(self, name):
        self.shots += 1
        path = os.path.join(self.out, "%02d-%s.png" % (self.shots, name))
        self.display.screenshot(path)
        return path

    def spawn(self, name):
        peer = Peer(name, self.args.driver, self.config, self.work, self.out)
        self.peers.append(peer)
        return peer

    # --- the steps ---------------------------------------------------------

    def register(self):
        alice = self.alice
        alice.start()
        # The peers register while the program starts.
        results = queue.Queue()

        def register(name):
            try:
                peer = self.spawn(name)
                peer.register()
                results.put(peer)
            except Exception as e:  # handed to the main thread
                results.put(e)
        threads = [threading.Thread(target=register, args=(n,)) for n in ("bob", "carol")]
        for t in threads:
            t.start()
        alice.register_on_welcome()
        log("alice: registered as " + alice.address)
        for t in threads:
            t.join()
        peers = {}
        while not results.empty():
            r = results.get()
            if isinstance(r, Exception):
                raise r
            peers[r.name] = r
        self.bob, self.carol = peers["bob"], peers["carol"]
        wait_for("alice: online", lambda: alice.alive() or alice.title().endswith(" - Online"), TIMEOUT)

    def contacts(self):
        alice, bob, carol = self.alice, self.bob, self.carol
        for peer in (bob, carol):
            if peer.call("add_contact " + alice.address) != "added=1":
                raise Failure(peer.name + ": the request to alice was not made")
        for peer in (bob, carol):
            alice.accepted(peer, on_dialog=lambda: self.shot("contact-request"))
        alice.wait_rows("listContacts", lambda rows: {r[5][0] for r in rows if r[5]} >= {"bob", "carol"},
                        "bob and carol in the contact list")
        self.shot("contacts")

    def group(self):
        alice, bob = self.alice, self.bob
        start = bob.mark()
        bob.call("create_group " + "Weekend".encode().hex())
        created = bob.wait_event("the group made", lambda e: e.startswith("group_created"), start)
        self.group_id = field(created, "group")
        bob.call("invite %s %s" % (self.group_id, alice.address))
        # "accept group invitations automatically" is on by default.
        bob.wait_answer("alice a member of the group", "group " + self.group_id,
                        lambda a: alice.address + ":" in field(a, "members"), TIMEOUT)
        alice.click_tab(TAB_GROUPS, "listGroups")
        alice.wait_rows("listGroups", lambda rows: any(named(r[5], "Weekend") for r in rows),
                        "the group Weekend in the group list")
        bob.call("send_text_group %s %s" % (self.group_id, "Plans for Saturday?".encode().hex()))
        rows = alice.wait_rows("listGroups", lambda rows: rows and named(rows[0][5], "Weekend")
                               and "Plans for Saturday?" in rows[0][5] and rows[0][5][-1] == "1",
                               "the group's row with bob's text and one unread")
        log("alice: group row " + " | ".join(rows[0][5]))
        self.shot("groups")
        alice.click_tab(TAB_CONTACTS, "listContacts")

    def unread_and_order(self):
        alice, bob, carol = self.alice, self.bob, self.carol
        # Each new message brings its sender's row to the top, with its count.
        for peer, text in ((carol, "Hi Alice, Carol here"), (bob, "Hello Alice \U0001F600 \u2764")):
            peer.send_text(alice.address, text)
            rows = alice.wait_rows(
                "listContacts", lambda rows: rows and named(rows[0][5], peer.name) and text in rows[0][5]
                and rows[0][5][-1] == "1", peer.name + "'s row on top with its text and one unread")
            log("alice: top row " + " | ".join(rows[0][5]))
        rows = alice.rows("listContacts")
        if not (len(rows) >= 2 and named(rows[1][5], "carol") and rows[1][5][-1] == "1"):
            raise Failure("alice: carol's row should follow with its unread count: %s" % rows)
        badge = wait_for("alice: the contacts tab's unread badge",
                         lambda: next((t[5] for t in alice.tabs() if t[0] == TAB_CONTACTS and t[5]), None))
        if badge != "2":
            raise Failure("alice: the contacts tab's badge reads '%s', not 2" % badge)
        self.shot("new-messages")

    def conversation_from_bob(self):
        alice, bob = self.alice, self.bob
        self.bob_file = os.path.join(bob.work, "notes.txt")
        with open(self.bob_file, "w") as f:
            f.write("some notes\nfrom bob\n")
        bob.call("send_file %s %s" % (alice.address, self.bob_file.encode().hex()))
        picture = os.path.join(bob.work, "sunset.jpg")
        preview = os.path.join(bob.work, "sunset-preview.jpg")
        self.display.run("convert", "-size", "640x400", "gradient:orange-purple", picture)
        self.display.run("convert", picture, "-resize", "320x200", "-quality", "50", preview)
        bob.call("send_image %s %s %s %s" % (alice.address, picture.encode().hex(), "at the beach".encode().hex(),
                                            preview.encode().hex()))
        alice.wait_rows("listContacts", lambda rows: rows and named(rows[0][5], "bob") and rows[0][5][-1] == "3",
                        "bob's row with three unread")
        # A click on his row opens the conversation.
        alice.click_row("listContacts", 0, lambda: alice.has("sendText", 2) and alice.texts("fileName"))
        alice.wait_text("text", lambda t: "Hello Alice" in t and "emoji_one/1f600" in t,
                        "bob's text with its emoticon picture")
        alice.wait_text("fileName", lambda t: t == "notes.txt", "bob's file")
        alice.wait_text("text", lambda t: t == "at the beach", "the picture's caption")
        alice.widget("imagePreview")
        alice.wait_rows("listContacts", lambda rows: rows and named(rows[0][5], "bob") and rows[0][5][-1] != "3",
                        "bob's unread count gone once his conversation is open")
        self.shot("conversation-from-bob")

        # A click on the file's icon and on the picture fetches them; they
        # arrive in her home as Bob sent them.
        x, y, w, h = self.icon_of("notes.txt")
        self.display.click(x + w // 2, y + h // 2)
        x, y, w, h = alice.widget("imagePreview")[:4]
        self.display.click(x + w // 2, y + h // 2)
        for original in (self.bob_file, picture):
            name = os.path.basename(original)
            stored = wait_for("alice: " + name + " stored in her home as sent",
                              lambda: alice.alive() or next((p for p in self.files_named(alice.home, name)
                                                             if sha256(p) == sha256(original)), None),
                              TRANSFER_TIMEOUT)
            log("alice: %s fetched intact as %s" % (name, stored))
        self.shot("fetched-from-bob")

    def icon_of(self, file_name):
        """The icon of the file item that shows `file_name`."""
        alice = self.alice

        def found():
            widgets = alice.read_map()[0]
            label = next((g for n, t, g in alice.placed_texts if n == "fileName" and t == file_name), None)
            if not label:
                return None
            icons = [g for g in widgets.get("icon", []) if g[4] and g[0] < label[0]
                     and abs((g[1] + g[3] // 2) - (label[1] + label[3] // 2)) < 40]
            return min(icons, key=lambda g: label[0] - g[0])[:4] if icons else None
        return wait_for("alice: the icon of " + file_name, found)

    @staticmethod
    def files_named(top, name):
        for folder, _, files in os.walk(top):
            if name in files:
                yield os.path.join(folder, name)

    def alice_sends(self):
        alice, bob = self.alice, self.bob
        text = "Hello Bob, how are you? \U0001F44D"
        start = bob.mark()
        alice.click("sendText")
        self.display.type("Hello Bob, how are you? ")
        journey.Journey.type_glyph(self, alice, "\U0001F44D")
        # The send key of the default settings.
        alice.key("ctrl+Return")
        got = bob.wait_event("alice's text", lambda e: e.startswith("received") and field(e, "type") == str(TEXT)
                             and bytes.fromhex(field(e, "text")).decode() != "", start)
        if bytes.fromhex(field(got, "text")).decode() != text:
            raise Failure("bob: alice's text arrived as %r" % bytes.fromhex(field(got, "text")).decode())

        # A file of random bytes and a picture, through the file chooser.
        home = alice.home
        report = os.path.join(home, "report.bin")
        rng = random.Random(7)
        with open(report, "wb") as f:
            f.write(bytes(rng.getrandbits(8) for _ in range(300000)))
        photo = os.path.join(home, "photo.jpg")
        self.display.run("convert", "-size", "800x600", "plasma:fractal", "-seed", "3", photo)
        start = bob.mark()
        journey.Journey.choose_file(self, alice, report)
        journey.Journey.choose_file(self, alice, photo)
        self.shot("attached")
        alice.click("sendText")
        self.display.type("the report and a photo")
        alice.key("ctrl+Return")
        done = {}
        for kind, original in ((FILE, report), (IMAGE, photo)):
            name = os.path.basename(original)
            msg = bob.wait_event("alice's " + name, lambda e: e.startswith("received") and field(e, "type") == str(kind),
                                 start)
            item = field(msg, "item")
            finished = bob.wait_event(name + " stored", lambda e: e.startswith("transfer_finished") and
                                      field(e, "item") == item and field(e, "state") == str(TRANSFER_DONE),
                                      start, TRANSFER_TIMEOUT)
            stored = bytes.fromhex(field(finished, "path")).decode()
            if sha256(stored) != sha256(original):
                raise Failure("bob: %s arrived changed (%d bytes, sent %d)" % (name, os.path.getsize(stored),
                                                                              os.path.getsize(original)))
            done[kind] = msg
            log("bob: %s arrived intact as %s" % (name, stored))
        if bytes.fromhex(field(done[IMAGE], "text")).decode() != "the report and a photo":
            raise Failure("bob: the text did not ride on the last file: %r" % done[IMAGE])
        wait_for("alice: the chips gone once sent", lambda: not alice.read_map()[0].get("AttachItemFile"))
        alice.wait_text("fileName", lambda t: t == "report.bin", "her file in the conversation")
        self.shot("alice-sent")

        bob.send_text(alice.address, "Got both, thanks! \U0001F60A")
        alice.wait_text("text", lambda t: "Got both, thanks!" in t and "emoji_one/1f60a" in t, "bob's answer")
        alice.wait_rows("listContacts", lambda rows: rows and named(rows[0][5], "bob") and "Got both, thanks!" in
                        " ".join(rows[0][5]), "bob's answer in his row")
        self.shot("bob-answered")
        # Touching the composer of the open conversation reads it: the count goes.
        alice.click("sendText")
        alice.wait_rows("listContacts", lambda rows: rows and named(rows[0][5], "bob") and not
                        rows[0][5][-1].isdigit(), "bob's unread count gone once she touches the composer")
        self.shot("answer-read")

    def ends(self):
        return [p.quit for p in self.peers] + [self.alice.remove]

    def run(self):
        steps = [
            ("alice registers, bob and carol start headless", self.register),
            ("bob and carol become her contacts", self.contacts),
            ("bob's group with alice", self.group),
            ("new messages move their rows to the top with unread counts", self.unread_and_order),
            ("bob's texts, file and picture in the conversation", self.conversation_from_bob),
            ("alice sends a text, a file and a picture, bob answers", self.alice_sends),
        ]
        for title, step in steps:
            log("--- step: " + title)
            step()
            log("passed: " + title)


def main_with_peers(tools, prefix, make_test, post_mortem=lambda test: None):
    """The main of a test of the program with headless peers: parses --orv,
    --service, --driver and --out, starts a display and the service, makes the
    test with make_test(args, display, service) and runs it. A failed test
    leaves a screenshot and what post_mortem(test) keeps; at the end every
    process the test started is ended (test.ends()). Returns the exit code,
    77 when one of the tools is missing."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--orv", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if skipped_for_tools(tools):
        return 77
    empty_folder(args.out)

    display = Display()
    service = Service(args.service, prefix=prefix)
    test = None
    ok = False
    try:
        service.wait_ready()
        test = make_test(args, display, service)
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
            post_mortem(test)
        if test:
            for end in test.ends():
                try:
                    end()
                except Failure as e:
                    log("FAILED at the end:", e)
                    ok = False
        service.stop()
        display.stop()
    log("passed" if ok else "failed")
    return 0 if ok else 1


def keep_alice(test):
    log("--- alice widgets: " + " ".join(sorted(test.alice.read_map()[0].keys())))
    # Her database and files, for the post-mortem.
    shutil.copytree(test.alice.home, os.path.join(test.out, "alice-home"), ignore_dangling_symlinks=True,
                    ignore=shutil.ignore_patterns("run"), dirs_exist_ok=True)


if __name__ == "__main__":
    sys.exit(main_with_peers(("Xvfb", "xdotool", "import", "convert"), "orv-peers-",
                             lambda args, display, service: WithPeers(args, display, service.config, service.work),
                             keep_alice))
