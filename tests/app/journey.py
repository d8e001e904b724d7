#!/usr/bin/env python3
"""The whole program as a user meets it: the test service and two real
programs under Xvfb, each a local user of its own (its own HOME), Alice in
English and Bob in German, driven only through what a user sees: synthesised
clicks and keys (xdotool) on the widgets whose places and texts the program
reports (ORV_TEST_WIDGET_MAP), and screenshots: both register, Alice invites
Bob, they write with emoticons (typed, and picked from the chooser), read
each other's texts, Alice sends a file and a picture through the file
chooser and Bob's program downloads them, Alice makes a group in its dialog
and invites Bob, who joins in the invitation dialog, both write in it, Alice
looks at Bob's contact details, quits and starts again. A step whose user
interface is missing is reported as skipped with the reason and fails the
run.

  journey.py --orv PATH --service PATH --out DIR [--images DIR]
Exit code 0 when every step passed, 77 when Xvfb, xdotool or import is
missing. The screenshots of each step stay in DIR."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import two_programs  # noqa: E402
from two_programs import Display, Failure, log, wait_for, TIMEOUT  # noqa: E402


def glyph_of_column(column):
    """The chooser's first row: grinning faces from U+1F600 on."""
    return chr(0x1F600 + column)


def wait_for_quietly(predicate, timeout):
    try:
        return wait_for("", predicate, timeout)
    except Failure:
        return None

# How long a step waits for a part of the user interface before it decides
# that this build does not have it.
PRESENCE_TIMEOUT = 20


class Skipped(Exception):
    pass


class User:
    """One local user: a home folder that outlives restarts of its program."""

    def __init__(self, name, orv, display, config, out, lang=None):
        self.name = name
        self.orv = orv
        self.display = display
        self.out = out
        self.home = tempfile.mkdtemp(prefix="orv-" + name + "-")
        os.makedirs(os.path.join(self.home, "run"), mode=0o700)
        self.map = os.path.join(self.home, "widgets.txt")
        self.env = dict(os.environ, DISPLAY=display.name, HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                        XDG_RUNTIME_DIR=os.path.join(self.home, "run"),
                        ORV_CONFIG=config, ORV_TEST_WIDGET_MAP=self.map)
        for v in ("QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANGUAGE"):
            self.env.pop(v, None)
        self.env["LANG"] = lang or "C.UTF-8"
        # libxkbcommon-x11 hands strndup a buffer without terminator. The GL
        # driver the X connection loads leaks at exit from frames of an unloaded
        # library, which no suppression can name; the journey checks that the
        # program ends cleanly, leaks are the widget tests' business.
        self.env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":strict_string_checks=0:detect_leaks=0"
        self.starts = 0
        self.process = None
        self.address = None

    def start(self):
        self.starts += 1
        if os.path.exists(self.map):
            os.remove(self.map)
        log_path = os.path.join(self.out, "%s-%d.log" % (self.name, self.starts))
        self.process = subprocess.Popen([self.orv, "-log", log_path], env=self.env,
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(log_path + ".stderr", "w"))

    def read_map(self):
        try:
            with open(self.map, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return {}, {}, []
        widgets, texts, windows = {}, {}, []
        self.placed_texts = []
        last = None
        for line in lines:
            parts = line.split(" ")
            if parts[0] == "widget" and len(parts) >= 8:
                g = (int(parts[3]), int(parts[4]), int(parts[5]), int(parts[6]), parts[7] == "1", parts[2])
                widgets.setdefault(parts[1], []).append(g)
                last = g
            elif parts[0] == "text" and len(parts) >= 2:
                texts.setdefault(parts[1], []).append(" ".join(parts[2:]))
                self.placed_texts.append((parts[1], " ".join(parts[2:]), last))
            elif parts[0] == "window" and len(parts) >= 5:
                windows.append(" ".join(parts[5:]))
        return widgets, texts, windows

    def alive(self):
        if self.process.poll() is not None:
            raise Failure(self.name + ": the program ended with code %d" % self.process.returncode)

    def widget(self, name, timeout=TIMEOUT):
        def found():
            self.alive()
            for w in self.read_map()[0].get(name, []):
                if w[4] and w[2] > 0 and w[3] > 0:
                    return w
            return None
        return wait_for(self.name + ": widget " + name, found, timeout)

    def has(self, name, timeout=PRESENCE_TIMEOUT):
        try:
            return self.widget(name, timeout)
        except Failure:
            self.alive()
            return None

    def texts(self, name):
        return self.read_map()[1].get(name, [])

    def wait_text(self, name, predicate, what, timeout=TIMEOUT):
        return wait_for(self.name + ": " + what,
                        lambda: self.alive() or next((t for t in self.texts(name) if predicate(t)), None), timeout)

    def title(self):
        return next((t for t in self.read_map()[2] if t.startswith("Orv")), "")

    def click(self, name, dx=None, dy=None):
        x, y, w, h, _, _ = self.widget(name)
        self.display.click(x + (w // 2 if dx is None else dx), y + (h // 2 if dy is None else dy))

    def shown(self, name):
        """Every visible place of the widgets or QML items of that name."""
        return [w for w in self.read_map()[0].get(name, []) if w[4] and w[2] > 0 and w[3] > 0]

    def click_on(self, g, double=False):
        self.display.click(g[0] + g[2] // 2, g[1] + g[3] // 2, 2 if double else 1)

    def settle(self, name, timeout=TIMEOUT):
        """The place of a widget once it has stopped moving (QML pages slide in)."""
        last = [None]

        def still():
            self.alive()
            places = self.shown(name)
            g = places[0] if len(places) == 1 else None
            done = g is not None and g == last[0]
            last[0] = g
            return g if done else None
        return wait_for(self.name + ": " + name + " at rest", still, timeout)

    def write_settings(self, **values):
        """Preferences as the user left them, before the program's first start."""
        folder = self.env["XDG_CONFIG_HOME"]
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "orv.conf"), "w") as f:
            f.write("[General]\n")
            for key, value in values.items():
                f.write("%s=%s\n" % (key, value))

    def tab(self, index):
        """Clicks the sidebar's tab of that index (contacts, groups, own devices)."""
        x, y, w, _, _, _ = self.widget("tabWidget")
        # The tab bar is the strip above the shown page.
        pages = self.shown("ContactsTab") + self.shown("GroupsTab") + self.shown("DevicesTab")
        top = min(g[1] for g in pages) if pages else y + 34
        self.display.click(x + w * (2 * index + 1) // 6, y + (top - y) // 2)

    def find_file(self, name):
        for folder, _, files in os.walk(self.home):
            if name in files:
                return os.path.join(folder, name)
        return None

    def window_id(self):
        out = wait_for(self.name + ": its window",
                       lambda: self.display.run("xdotool", "search", "--onlyvisible", "--pid",
                                                str(self.process.pid), check=False).stdout.split())
        return out[-1]

    def place(self, x):
        self.display.run("xdotool", "windowmove", self.window_id(), str(x), "0")

    def quit(self):
        if self.process and self.process.poll() is None:
            subprocess.run([self.orv, "-shutdown"], env=self.env, timeout=TIMEOUT)
            try:
                self.process.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise Failure(self.name + ": the program did not end after -shutdown")
            if self.process.returncode != 0:
                raise Failure(self.name + ": the program ended with code %d" % self.process.returncode)

    def remove(self):
        try:
            self.quit()
        finally:
            shutil.rmtree(self.home, ignore_errors=True)


class Journey:
    def __init__(self, args, display, config):
        self.args = args
        self.display = display
        self.out = args.out
        self.alice = User("alice", args.orv, display, config, args.out)
        self.bob = User("bob", args.orv, display, config, args.out, lang="de_DE.UTF-8")
        # Bob answers contact requests and group invitations himself.
        self.bob.write_settings(autoAcceptContact="false", autoAcceptTeam="false")
        self.shots = 0
        self.talked = False

    def shot(self, name):
        self.shots += 1
        self.display.screenshot(os.path.join(self.out, "%02d-%s.png" % (self.shots, name)))

    # --- steps -----------------------------------------------------------

    def welcome(self):
        self.alice.start()
        self.alice.widget("groupNewUser")
        self.bob.start()
        self.bob.widget("groupNewUser")
        # No window manager: both windows open at the same place.
        self.bob.place(820)
        wait_for("bob's window to move", lambda: self.bob.widget("groupNewUser")[0] >= 820)
        expected = {
            self.alice: {"labelNewUser": "New User", "labelAddDevice": "I have a Orv address",
                         "labelClaim": "Secure Messaging and File Transfer"},
            self.bob: {"labelNewUser": "Neuer Benutzer", "labelAddDevice": "Orv-Adresse vorhanden",
                       "labelClaim": "Sichere Nachrichten und Dateiübertragung"},
        }
        for user, texts in expected.items():
            for name, text in texts.items():
                user.wait_text(name, lambda t, text=text: t == text, name + " '" + text + "'")
        self.shot("welcome")

    def register(self):
        # On the choice's texts: the click belongs to the choice under them.
        for user, text in ((self.alice, "labelNewUserDescription"), (self.bob, "labelNewUser")):
            user.click(text)
            user.click("userNameEdit")
            self.display.type(user.name)
            user.click("buttonRegister")
            user.widget("buttonOK")
            self.shot(user.name + "-registered")
            user.click("buttonOK")
            user.widget("PageMain")
            title = wait_for(user.name + ": address in the title", lambda: "*" in user.title() and user.title())
            user.address = title.split(" - ")[1]
            log(user.name + ": registered as " + user.address)
        self.shot("main-pages")

    def invite(self):
        alice, bob = self.alice, self.bob
        if not alice.has("addContact", 5):
            raise Skipped("the sidebar's add-contact button (addContact) is not in this build")
        sidebar_button = alice.widget("addContact")
        alice.click("addContact")
        if not alice.has("enterContactOrv"):
            self.shot("no-invitation-dialog")
            raise Skipped("the invitation dialog (enterContactOrv) is not in this build")
        alice.click("enterContactOrv")
        self.display.type(bob.address)
        self.shot("invite")
        # The dialog's send button shares its name with the sidebar's button.
        send = wait_for("alice: the dialog's send button", lambda: next(
            (w for w in alice.read_map()[0].get("addContact", []) if w[4] and w[:4] != sidebar_button[:4]), None))
        self.display.click(send[0] + send[2] // 2, send[1] + send[3] // 2)
        # Bob has turned off accepting contact requests automatically: the
        # request waits in his list until he opens it and accepts.
        def requested():
            if bob.has("ContactRequestDialog", 2):
                return True
            x, y, w, _, _, _ = bob.widget("listContacts")
            self.display.click(x + w // 2, y + 25)
            return bob.has("ContactRequestDialog", 2)
        wait_for("bob: the contact request dialog", requested)
        bob.wait_text("labelContactName", lambda t: "alice" in t, "alice's name in the request")
        self.shot("contact-request")
        bob.click("buttonAccept")
        wait_for("bob: the request dialog to close", lambda: not bob.has("ContactRequestDialog", 0.5), 30)
        # Each finds the other in the contact list: a click on the first row
        # opens the conversation with its composer.
        for user in (alice, bob):
            self.open_conversation(user)
        self.shot("contact-accepted")

    def type_glyph(self, user, glyph):
        # xdotool types a character outside the keyboard map through a key it
        # maps for the moment; the key can arrive before the program has read
        # the new mapping, so the composer is checked and the key typed again.
        def typed():
            self.display.run("xdotool", "type", "--delay", "300", glyph)
            return wait_for_quietly(lambda: glyph in "".join(user.texts("sendText")), 3)
        wait_for(user.name + ": the glyph in the composer", typed, TIMEOUT)

    def open_conversation(self, user, list_name="listContacts"):
        x, y, w, h, _, _ = user.widget(list_name)

        def opened():
            self.display.click(x + w // 2, y + 25)
            return user.has("sendText", 2)
        wait_for(user.name + ": the conversation in the first row of " + list_name, opened)

    def choose_emoticon(self, user, column):
        """Picks the glyph in that column of the chooser's first row."""
        user.click("insertEmoticon")
        x, y, w, _, _, _ = user.widget("emoticonsFrame")
        # Eight glyph buttons a row; a row is about as high as a column is wide.
        self.display.click(x + w * (2 * column + 1) // 16, y + w // 16)
        # The chooser stays for more glyphs until the user leaves it.
        user.wait_text("sendText", lambda t: t.endswith(glyph_of_column(column)), "the chosen glyph in the composer")
        self.shot(user.name + "-emoticon-chooser")
        self.display.run("xdotool", "key", "Escape")
        wait_for(user.name + ": the chooser to close", lambda: not user.shown("emoticonsFrame"))

    def texts(self):
        alice, bob = self.alice, self.bob
        for user in (alice, bob):
            if not user.has("listContacts", 5) or not user.has("sendText", 5):
                raise Skipped("the sidebar's contact list (listContacts) and the composer (sendText) are not "
                              "both in this build")
        self.open_conversation(alice)
        alice.click("sendText")
        self.display.type("Hello Bob ")
        self.type_glyph(alice, "\U0001F600")
        alice.click("sendButton")
        self.open_conversation(bob)
        bob.wait_text("text", lambda t: "Hello Bob" in t and "emoji_one/1f600" in t,
                      "alice's text with its emoticon picture")
        # Bob takes his emoticon from the chooser beside his composer.
        bob.click("sendText")
        self.display.type("Hallo Alice ")
        self.choose_emoticon(bob, 1)
        bob.click("sendButton")
        alice.wait_text("text", lambda t: "Hallo Alice" in t and "emoji_one/1f601" in t,
                        "bob's text with its emoticon picture")
        self.talked = True
        self.shot("conversation")

    def status_of(self, user, text):
        """The message state picture beside the item showing `text`, as the
        user sees it: the name of the state picture it matches, or "none"
        when the place is empty."""
        user.read_map()
        item = next((g for name, t, g in user.placed_texts if name == "text" and text in t), None)
        if not item:
            return None
        mid = item[1] + item[3] // 2
        places = [g for g in user.read_map()[0].get("status", []) if g[4] and abs(g[1] - mid) < item[3] + 20]
        if not places:
            return None
        x, y, w, h = min(places, key=lambda g: abs(g[1] - mid))[:4]
        shot = os.path.join(self.out, "status.png")
        self.display.run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", shot)
        spread = float(self.display.run("convert", shot, "-colorspace", "Gray", "-format",
                                        "%[fx:standard_deviation]", "info:").stdout or "0")
        if spread < 0.01:
            return "none"
        background = self.display.run("convert", shot, "-format", "%[pixel:p{0,0}]", "info:").stdout.strip()
        best, best_error = None, None
        for state in ("queued", "sent", "delivered", "unread", "error"):
            picture = os.path.join(self.args.images, "message_status_%s.png" % state)
            flat = os.path.join(self.out, "status-ref.png")
            # The label shows the picture scaled into its place.
            self.display.run("convert", picture, "-background", background, "-flatten", "-resize",
                             "%dx%d" % (w, h), "-gravity", "center", "-extent", "%dx%d" % (w, h), flat)
            out = self.display.run("compare", "-metric", "RMSE", shot, flat, "null:", check=False).stderr
            try:
                error = float(out.split("(")[1].split(")")[0])
            except (IndexError, ValueError):
                continue
            if best_error is None or error < best_error:
                best, best_error = state, error
        log("%s: the picture beside '%s' looks like %s (%.3f)" % (user.name, text, best, best_error or -1))
        return best

    def read(self):
        alice, bob = self.alice, self.bob
        if not self.args.images:
            raise Skipped("no folder of the state pictures given (--images)")
        if not self.talked:
            raise Skipped("nothing was said: see the step before")
        # Bob's text came while Alice had the conversation open: it waits as
        # unread until she presses into her composer, then it is read (no
        # picture) and her program tells the service. The sender keeps
        # DELIVERED: the service hands read markers to no one else.
        wait_for("bob: DELIVERED beside his text", lambda: self.status_of(bob, "Hallo Alice") == "delivered")
        wait_for("alice: bob's text unread while she has not touched the conversation",
                 lambda: self.status_of(alice, "Hallo Alice") == "unread")
        self.shot("unread-at-alice")
        alice.click("sendText")
        wait_for("alice: bob's text read (no picture) once she pressed into her composer",
                 lambda: self.status_of(alice, "Hallo Alice") == "none")
        if self.status_of(bob, "Hallo Alice") != "delivered":
            raise Failure("bob: his text no longer shows DELIVERED after Alice read it")
        self.shot("read-by-alice")

    def delivered_and_read(self):
        alice, bob = self.alice, self.bob
        if not self.args.images:
            raise Skipped("no folder of the state pictures given (--images)")
        if not self.talked:
            raise Skipped("nothing was said: see the step before")
        # Bob has the conversation open but does not touch it: Alice's text
        # shows DELIVERED, his copy unread until he presses into his composer.
        alice.click("sendText")
        self.display.type("Did you read this?")
        alice.click("sendButton")
        wait_for("alice: DELIVERED beside her question", lambda: self.status_of(alice, "Did you read this?") == "delivered")
        wait_for("bob: alice's question unread", lambda: self.status_of(bob, "Did you read this?") == "unread")
        self.shot("delivered")
        bob.click("sendText")
        wait_for("bob: alice's question read (no picture) once he pressed into his composer",
                 lambda: self.status_of(bob, "Did you read this?") == "none")
        self.shot("read-by-bob")

    def looks_like(self, user, name, picture):
        """Whether the widget of that name shows the picture (scaled into it)."""
        places = user.shown(name)
        if not places:
            return False
        x, y, w, h = places[-1][:4]
        shot = os.path.join(self.out, "preview.png")
        flat = os.path.join(self.out, "preview-ref.png")
        self.display.run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", shot)
        self.display.run("convert", picture, "-resize", "%dx%d!" % (w, h), flat)
        out = self.display.run("compare", "-metric", "RMSE", shot, flat, "null:", check=False).stderr
        try:
            error = float(out.split("(")[1].split(")")[0])
        except (IndexError, ValueError):
            return False
        log("%s: %s differs from %s by %.3f" % (user.name, name, os.path.basename(picture), error))
        # A plain area or a file icon differs by 0.4 and more.
        return error < 0.2

    def choose_file(self, user, path):
        """Attaches a file through the composer's attach button and the file chooser."""
        chips = len(user.shown("AttachItemFile"))
        user.click("attachFile")
        user.click("fileNameEdit")
        self.display.type(path)
        user.wait_text("fileNameEdit", lambda t: t == path, "the typed path in the file chooser")
        self.shot("file-chooser-" + os.path.basename(path).split(".")[0])
        # The first Return may only take the completer's suggestion.
        def accepted():
            self.display.run("xdotool", "key", "Return")
            return wait_for_quietly(lambda: not user.shown("fileNameEdit"), 5)
        wait_for(user.name + ": the chooser to close", accepted)
        wait_for(user.name + ": the chip of " + os.path.basename(path),
                 lambda: len(user.shown("AttachItemFile")) == chips + 1)

    def file_and_picture(self):
        alice, bob = self.alice, self.bob
        if not self.talked:
            raise Skipped("no conversation open: see the steps before")
        if not alice.has("attachFile", 5):
            raise Skipped("the composer's attach button (attachFile) is not in this build")
        folder = os.path.join(alice.home, "Desktop")
        os.makedirs(folder, exist_ok=True)
        notes = os.path.join(folder, "notes-for-bob.txt")
        with open(notes, "wb") as f:
            f.write(b"".join(b"line %05d of the notes for Bob\n" % i for i in range(3000)))
        picture = os.path.join(folder, "garden.jpg")
        self.display.run("convert", "-size", "640x420", "gradient:#2a6fbf-#f2c14e", "-fill", "#2e8b57",
                         "-draw", "circle 320,260 320,140", picture)
        self.choose_file(alice, notes)
        self.choose_file(alice, picture)
        alice.wait_text("fileName", lambda t: t == "garden.jpg", "the picture's chip")
        alice.wait_text("fileName", lambda t: t == "notes-for-bob.txt", "the file's chip")
        alice.click("sendText")
        self.display.type("The notes and a picture")
        self.shot("attached")
        alice.click("sendButton")
        wait_for("alice: the chips gone after sending", lambda: not alice.shown("AttachItemFile"))
        bob.wait_text("fileName", lambda t: t == "notes-for-bob.txt", "the file item")
        bob.widget("widgetFile")
        bob.wait_text("text", lambda t: "The notes and a picture" in t, "the caption under the picture")
        wait_for("bob: the picture itself in its item, not a file icon",
                 lambda: self.looks_like(bob, "imagePreview", picture))
        for path in (notes, picture):
            name = os.path.basename(path)
            with open(path, "rb") as f:
                sent = f.read()

            def arrived():
                found = bob.find_file(name)
                if found:
                    with open(found, "rb") as f:
                        if f.read() == sent:
                            return found
                return None
            got = wait_for("bob: " + name + " downloaded whole", arrived)
            log("bob: %s arrived as %s" % (name, os.path.relpath(got, bob.home)))
        self.shot("file-and-picture")

    def group(self):
        alice, bob = self.alice, self.bob
        if not self.talked:
            raise Skipped("no contacts: see the steps before")
        alice.tab(1)
        if not alice.has("addGroup", 10):
            raise Skipped("the sidebar's group tab (addGroup) is not in this build")
        alice.click("addGroup")
        alice.click("inputName")
        self.display.type("Garden Club")
        alice.wait_text("inputName", lambda t: t == "Garden Club", "the group name typed")
        alice.click("groupType1")
        self.shot("group-create")
        alice.click("dialogButton0")
        add = alice.settle("buttonAddFromContacts")
        # The page slides in on the scene graph, past what the map reports.
        time.sleep(0.6)
        self.shot("group-created")
        alice.click_on(add)
        check = alice.settle("memberCheck")
        alice.wait_text("memberName", lambda t: t == "bob", "bob offered as a member")
        alice.click_on(check)
        self.shot("group-add-bob")
        alice.click("dialogButton0")
        alice.wait_text("memberName", lambda t: t == "bob", "bob among the members")
        wait_for("alice: the add mode left", lambda: alice.shown("buttonAddFromContacts"))
        self.shot("group-bob-invited")
        alice.click("dialogButton0")
        wait_for("alice: the group dialog closed", lambda: not alice.shown("dialogButton0"))
        # Bob accepts invitations himself (his preference): the group waits in
        # his list until he says yes in the invitation dialog.
        bob.tab(1)
        bob.widget("listGroups")

        def invited():
            x, y, w, _, _, _ = bob.widget("listGroups")
            self.display.click(x + w // 2, y + 25)
            return bob.has("buttonJoin", 2)
        wait_for("bob: the invitation to the group", invited)
        bob.wait_text("message", lambda t: "Garden Club" in t, "the group's name in the invitation")
        self.shot("group-invitation")
        bob.click("buttonJoin")
        wait_for("bob: the invitation dialog closed", lambda: not bob.shown("buttonJoin"))
        self.open_conversation(bob, "listGroups")
        self.open_conversation(alice, "listGroups")
        alice.click("sendText")
        self.display.type("Welcome to the garden club")
        alice.click("sendButton")
        bob.wait_text("text", lambda t: "Welcome to the garden club" in t, "alice's text in the group", 90)
        bob.click("sendText")
        self.display.type("Danke!")
        bob.click("sendButton")
        alice.wait_text("text", lambda t: "Danke!" in t, "bob's answer in the group")
        self.shot("group-conversation")
        # In the group's details Bob is a member now, no longer invited.
        x, y, w, _, _, _ = alice.widget("listGroups")
        self.display.click(x + w // 2, y + 25, 2)
        alice.wait_text("memberName", lambda t: t == "bob", "bob among the group's members")
        wait_for("alice: bob no longer 'invited to join'",
                 lambda: not any(t == "invited to join" for t in alice.texts("memberSubTitle")))
        alice.settle("dialogButton0")
        self.shot("group-details")
        alice.click("dialogButton1")
        wait_for("alice: the group details closed", lambda: not alice.shown("memberName"))

    def contact_details(self):
        alice, bob = self.alice, self.bob
        if not self.talked:
            raise Skipped("no contacts: see the steps before")
        alice.tab(0)
        x, y, w, _, _, _ = alice.widget("listContacts")
        self.display.click(x + w // 2, y + 25, 2)
        alice.wait_text("labelAddress", lambda t: t == bob.address, "bob's address in the contact details")
        alice.wait_text("labelName", lambda t: t == "bob", "bob's name in the contact details")
        alice.wait_text("labelFingerprint", lambda t: len(t) > 16, "bob's key fingerprint")
        alice.settle("dialogButton0")
        self.shot("contact-details")
        alice.click("dialogButton0")
        wait_for("alice: the contact details closed", lambda: not alice.shown("labelFingerprint"))

    def restart(self):
        alice = self.alice
        before = alice.title()
        alice.quit()
        self.shot("alice-quit")
        alice.start()
        alice.widget("PageMain")
        wait_for("alice: her address in the title again", lambda: alice.address in alice.title())
        if alice.has("groupNewUser", 1):
            raise Failure("alice: the welcome page came back after a restart")
        if self.talked:
            alice.tab(0)
            self.open_conversation(alice)
            alice.wait_text("text", lambda t: "Hello Bob" in t, "her earlier text in the conversation")
            alice.wait_text("text", lambda t: "Hallo Alice" in t, "bob's earlier answer in the conversation")
        self.shot("alice-restarted")
        log("alice: restarted, title '%s' (before '%s')" % (alice.title(), before))

    def run(self):
        steps = [
            ("welcome pages, Bob's in German", self.welcome),
            ("both register", self.register),
            ("Alice invites Bob by address, Bob accepts", self.invite),
            ("texts with emoticons", self.texts),
            ("READ: Alice presses into her composer", self.read),
            ("DELIVERED, and READ when Bob presses into his composer", self.delivered_and_read),
            ("a file and a picture through the file chooser", self.file_and_picture),
            ("a group: created in its dialog, Bob invited and joining, a text each", self.group),
            ("contact details", self.contact_details),
            ("Alice quits and starts again", self.restart),
        ]
        return self.run_steps(steps)

    def run_steps(self, steps):
        """Runs the (title, step) pairs up to the first failure; True when
        every one passed."""
        passed = failed = skipped = 0
        for title, step in steps:
            log("--- step: " + title)
            try:
                step()
                passed += 1
                log("passed: " + title)
            except Skipped as e:
                skipped += 1
                log("SKIPPED: %s: %s" % (title, e))
            except Failure as e:
                failed += 1
                log("FAILED: %s: %s" % (title, e))
                try:
                    self.shot("failure")
                except Exception:
                    pass
                for user in (self.alice, self.bob):
                    log("--- " + user.name + " widgets: " + " ".join(sorted(user.read_map()[0].keys())))
                break
        log("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
        return failed == 0 and skipped == 0

    def remove(self):
        """Ends both programs and removes their homes; False when one of
        them ended badly."""
        ok = True
        for user in (self.alice, self.bob):
            try:
                user.remove()
            except Failure as e:
                log("FAILED at the end:", e)
                ok = False
        return ok


def main():
    args = two_programs.parsed_args(
        lambda parser: parser.add_argument("--images", help="folder of the rendered message state pictures"))
    if two_programs.skipped_for_tools():
        return 77
    two_programs.empty_folder(args.out)

    display = Display()
    service = two_programs.Service(args.service)
    config = service.config
    journey = None
    ok = False
    try:
        service.wait_ready()
        journey = Journey(args, display, config)
        ok = journey.run()
    finally:
        if journey:
            ok = journey.remove() and ok
        service.stop()
        display.stop()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
