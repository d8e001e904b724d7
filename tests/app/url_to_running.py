#!/usr/bin/env python3
"""The real program under Xvfb against the test service: after it registered
through the welcome page, a second start with "-url" and an address link in
the form a web page or a mail hands it on (https, a path, a tracking item)
gives the link to the running instance, which asks in its add-contact dialog
(nothing is sent before the user confirms). Escape closes the dialog. Screenshots are kept in the output folder.

  url_to_running.py --orv PATH --service PATH --out DIR
Exit code 0 on success, 77 when Xvfb, xdotool or import is missing."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import two_programs as tp  # noqa: E402


def steps(program, display, args):
    link = "https://www.orv.example/add?orv=bob*12345&utm_source=mail"
    second = subprocess.run([args.orv, "-url", link], env=program.env, timeout=tp.TIMEOUT,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if second.returncode != 0:
        raise tp.Failure("the second start ended with %d: %s" % (second.returncode, second.stderr[-2000:]))
    program.widget("labelContactOrv")
    titles = tp.wait_for("the add-contact dialog",
                         lambda: [t for t in program.widgets()[1] if t == "Add Contact"])
    tp.log("dialog shown: " + titles[0])
    display.screenshot(os.path.join(args.out, "add-contact-from-url.png"))
    display.run("xdotool", "key", "Escape")
    tp.wait_for("the dialog to close", lambda: "Add Contact" not in program.widgets()[1])
    with open(program.log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    if "Cmd: " + link not in text:
        raise tp.Failure("the running instance did not log the link")
    display.screenshot(os.path.join(args.out, "after-escape.png"))


if __name__ == "__main__":
    sys.exit(tp.run_registered("una", steps))
