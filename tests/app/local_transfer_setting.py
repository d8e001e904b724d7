#!/usr/bin/env python3
"""The real program under Xvfb against the test service: once registered it
runs its local transfer server; unticking "Enable Local Network File Transfer"
in Preferences and pressing OK stops the server, ticking it again starts it,
both without a restart. Screenshots are kept in the output folder.

  local_transfer_setting.py --orv PATH --service PATH --out DIR
Exit code 0 on success, 77 when Xvfb, xdotool or import is missing."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import two_programs as tp  # noqa: E402

STARTED = "TransferLocalServer: Start, running on "
STOPPED = "TransferLocalServer: Stop."


def log_count(program, line):
    with open(program.log, encoding="utf-8", errors="replace") as f:
        return f.read().count(line)


def set_local_transfer(program, display, out, on):
    """Options ... in the main menu, the box as asked, then OK."""
    x, y, w, h, _, _ = program.widget("mainToolBar")
    # The menu button is the tool bar's last one, at its right end.
    display.click(x + w - h // 2, y + h // 2)
    program.widget("mainMenu")
    display.run("xdotool", "key", "Down", "Down", "Return")
    program.widget("checkLocalTransfer")
    settings = os.path.join(program.home, ".config", "orv.conf")
    before = open(settings).read() if os.path.exists(settings) else ""
    if ("transferLocal=true" in before) != on:
        program.click("checkLocalTransfer")
    display.screenshot(os.path.join(out, "preferences-" + ("on" if on else "off") + ".png"))
    display.run("xdotool", "key", "Return")
    tp.wait_for("the preferences to close", lambda: "Orv Preferences" not in program.widgets()[1])
    tp.wait_for("the setting to be written",
                lambda: ("transferLocal=" + ("true" if on else "false")) in open(settings).read())


def steps(program, display, args):
    tp.wait_for("the local server", lambda: log_count(program, STARTED) == 1)
    tp.log("local server running after the registration")

    set_local_transfer(program, display, args.out, False)
    tp.wait_for("the local server to stop", lambda: log_count(program, STOPPED) == 1)
    tp.wait_for("the connection again", lambda: any(t.endswith(" - Online") for t in program.widgets()[1]))
    if log_count(program, STARTED) != 1:
        raise tp.Failure("the local server started again with the box unticked")
    tp.log("local server stopped with the box unticked")
    display.screenshot(os.path.join(args.out, "after-off.png"))

    set_local_transfer(program, display, args.out, True)
    tp.wait_for("the local server to start again", lambda: log_count(program, STARTED) == 2)
    tp.log("local server started again with the box ticked")
    display.screenshot(os.path.join(args.out, "after-on.png"))


if __name__ == "__main__":
    sys.exit(tp.run_registered("lena", steps))
