#!/usr/bin/env python3
"""The real program under Xvfb shows a group conversation at every window width
from its minimum up: a headless peer with a long name makes a group with
Alice and writes into it (a paragraph, a word without break point); Alice
answers with a paragraph and a short question. At each width:

- the conversation's content is no wider than its view (no sideways scroll),
  and every bubble, time, state icon and the sender's name lie inside it;
- the word without break point wraps inside its bubble (several lines);
- Alice's short question gets a label as wide as its text in the label's
  own 15-pixel Roboto plus the item's 32 pixels, not as in the default font.

Screenshots of the default (754 x 600) and the minimum width stay in the
output folder.

  conversation_widths.py --orv PATH --service PATH --driver PATH --out DIR
Exit code 0 on success, 77 when Xvfb, xdotool or ImageMagick is missing."""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from two_programs import Failure, log, wait_for  # noqa: E402
from with_peers import TAB_GROUPS, Alice, Peer, field, main_with_peers, named  # noqa: E402

TIMEOUT = 90
LONG_NAME = "Maximiliane-Alexandra-Konstantinopoulou-Vandenberghe"
PARAGRAPH = ("We could meet at the station at nine and take the first train to the lake, "
             "then walk along the shore until lunch; bring something warm, it gets cold there.")
LONG_WORD = "Donaudampfschifffahrtselektrizitaetenhauptbetriebswerkbauunterbeamtengesellschaft"
QUESTION = "Did you read this?"
ANSWER = "Sounds good to me, I will bring tea and the big blanket for everyone who comes along"
# Inside the conversation: what must stay within its view.
PARTS = ("text", "frameTo", "frameFrom", "frameGroup", "timeSent", "timeReceived", "status", "sender",
         "StreamViewItemSeparator")


def text_width(text, font_file):
    """Width of `text` in pixels at 15 px in the given font (ImageMagick)."""
    out = subprocess.run(["convert", "-density", "72", "-font", font_file, "-pointsize", "15",
                          "label:" + text, "-trim", "-format", "%w", "info:"],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    return int(out.strip())


def roboto():
    out = subprocess.run(["fc-match", "-f", "%{file}", "Roboto:weight=80"], stdout=subprocess.PIPE,
                         text=True).stdout.strip()
    return out if "Roboto" in out else None


class Widths:
    def __init__(self, args, display, service):
        self.args = args
        self.display = display
        self.service = service
        self.alice = Alice("alice", args.orv, display, service.config, args.out)
        self.peer = None
        self.shots = 0
        self.failures = []

    def shot(self, name):
        self.shots += 1
        path = os.path.join(self.args.out, "%02d-%s.png" % (self.shots, name))
        self.display.screenshot(path)
        return path

    def set_up(self):
        alice = self.alice
        alice.start()
        self.peer = Peer(LONG_NAME, self.args.driver, self.service.config, self.service.work, self.args.out)
        alice.register_on_welcome()
        peer = self.peer
        peer.register()
        if peer.call("add_contact " + alice.address) != "added=1":
            raise Failure("the peer's request to alice was not made")
        alice.accepted(peer, TIMEOUT)
        start = peer.mark()
        peer.call("create_group " + "Lake trip".encode().hex())
        group = field(peer.wait_event("the group made", lambda e: e.startswith("group_created"), start), "group")
        peer.call("invite %s %s" % (group, alice.address))
        peer.wait_answer("alice a member", "group " + group, lambda a: alice.address + ":" in field(a, "members"),
                         TIMEOUT)
        # Written once her program knows the group, so that they reach her.
        alice.click_tab(TAB_GROUPS, "listGroups")
        alice.wait_rows("listGroups", lambda rows: rows and named(rows[0][5], "Lake trip"), "the group's row")
        for text in (PARAGRAPH, LONG_WORD):
            peer.call("send_text_group %s %s" % (group, text.encode().hex()))
        alice.click_row("listGroups", 0, lambda: alice.has("sendText", 2))
        alice.wait_text("text", lambda t: t.replace("\u200b", "") == LONG_WORD, "the long word in the conversation")
        for text in (ANSWER, QUESTION):
            alice.click("sendText")
            self.display.type(text)
            alice.key("ctrl+Return")
            alice.wait_text("text", lambda t: t == text, "her text in the conversation")

    def resize(self, width, height=600):
        window = self.alice.window_id()
        self.display.run("xdotool", "windowsize", window, str(width), str(height))

        def placed():
            out = self.display.run("xdotool", "getwindowgeometry", window).stdout
            return "Geometry: %dx" % width in out
        wait_for("alice: the window %d wide" % width, placed)

    def check(self, width, font_file, question_text):
        alice = self.alice

        # Two maps alike, with the view at the window's new width: the layout
        # has settled.
        widgets = None
        for _ in range(100):
            a = alice.read_map()[0]
            time.sleep(0.3)
            b = alice.read_map()[0]
            if a == b and a.get("streamArea") and a.get("streamFrame") and a.get("PageMain"):
                page = [g for g in a["PageMain"] if g[4]][0]
                if abs(page[2] - width) <= 2:
                    widgets = b
                    break
        if widgets is None:
            raise Failure("alice: the conversation did not settle at width %d" % width)
        fx, fy, fw, fh = [g for g in widgets["streamFrame"] if g[4]][0][:4]
        area = [g for g in widgets["streamArea"] if g[4]][0]
        # The view: the frame without its vertical scroll bar.
        view_right = fx + fw - 12
        problems = []
        if area[0] + area[2] > view_right + 1:
            problems.append("the content is %d wide in a view of %d" % (area[2], view_right - fx))
        for name in PARTS:
            for g in widgets.get(name, []):
                x, y, w, h, shown = g[0], g[1], g[2], g[3], g[4]
                if not shown or y + h < fy or y > fy + fh:
                    continue
                if x < fx or x + w > view_right + 1:
                    problems.append("%s at x %d..%d outside the view %d..%d" % (name, x, x + w, fx, view_right))
        texts = alice.placed_texts
        word = next((g for n, t, g in texts if n == "text" and t.replace("\u200b", "") == LONG_WORD), None)
        if not word:
            problems.append("the long word's label is not shown")
        elif word[3] < 40:
            problems.append("the long word shows on one line (%d px high): it is cut" % word[3])
        question = next((g for n, t, g in texts if n == "text" and t == QUESTION), None)
        if question and font_file and question_text:
            if abs(question[2] - question_text) > 6:
                problems.append("the question's label is %d wide, its text in 15 px Roboto needs %d"
                                % (question[2], question_text))
        for p in problems:
            log("width %d: %s" % (width, p))
        self.failures += ["width %d: %s" % (width, p) for p in problems]

    def ends(self):
        return ([self.peer.quit] if self.peer else []) + [self.alice.remove]

    def run(self):
        self.set_up()
        font_file = roboto()
        # The label's minimum: the text's width plus the item's 32 pixels.
        question_text = text_width(QUESTION, font_file) + 32 if font_file else None
        self.resize(754)
        self.check(754, font_file, question_text)
        self.shot("group-default-754")
        for width in (700, 660, 620, 600):
            self.resize(width)
            self.check(width, font_file, question_text)
        self.resize(580)
        self.check(580, font_file, question_text)
        self.shot("group-minimum-580")
        self.resize(1000)
        self.check(1000, font_file, question_text)
        self.shot("group-wide-1000")
        if self.failures:
            raise Failure("%d problems: %s" % (len(self.failures), "; ".join(self.failures[:6])))


if __name__ == "__main__":
    sys.exit(main_with_peers(("Xvfb", "xdotool", "import", "convert", "fc-match"), "orv-widths-", Widths))
