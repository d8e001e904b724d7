#!/usr/bin/env python3
"""Two real programs under Xvfb, each a local user of its own (its own HOME),
against the test service: both register through the welcome page, driven by
synthesised clicks and keys (xdotool) on the widgets whose places the program
reports (ORV_TEST_WIDGET_MAP), and each window reaches the main page. A
screenshot of each step is kept in the output folder.

  two_programs.py --orv PATH --service PATH --out DIR
Exit code 0 on success, 77 when Xvfb, xdotool or import is missing."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60
LSAN_SUPPRESSIONS = None


def log(*args):
    print(*args, flush=True)


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def skipped_for_tools(tools=("Xvfb", "xdotool", "import")):
    """True, with a log line, when one of the tools is not installed."""
    for tool in tools:
        if not shutil.which(tool):
            log("skipped: " + tool + " is missing")
            return True
    return False


def empty_folder(path):
    """Makes the folder, or empties what an earlier run left in it."""
    os.makedirs(path, exist_ok=True)
    for f in os.listdir(path):
        entry = os.path.join(path, f)
        shutil.rmtree(entry) if os.path.isdir(entry) else os.remove(entry)


class Service:
    """The test service with its relay and file store on loopback; the
    configuration file it writes tells the programs where it listens."""

    def __init__(self, path, prefix="orv-service-"):
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.config = os.path.join(self.work, "service.conf")
        self.process = subprocess.Popen([path, "--relay", "--until-signal", "--config", self.config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_ready(self):
        wait_for("the service's configuration",
                 lambda: os.path.exists(self.config) and "filestore.port=" in open(self.config).read())

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(TIMEOUT)
        shutil.rmtree(self.work, ignore_errors=True)


class Display:
    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x800x24", "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise Failure("Xvfb did not start")
        self.name = ":" + number.decode().strip()

    def run(self, *args, check=True):
        env = dict(os.environ, DISPLAY=self.name)
        return subprocess.run(list(args), env=env, check=check, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)

    def screenshot(self, path):
        self.run("import", "-window", "root", path)
        log("screenshot:", path)

    def click(self, x, y, count=1):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y))
        self.run("xdotool", "click", "--repeat", str(count), "--delay", "100", "1")

    def type(self, text):
        self.run("xdotool", "type", "--delay", "30", text)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Program:
    def __init__(self, name, orv, display, config, out):
        self.name = name
        self.home = tempfile.mkdtemp(prefix="orv-" + name + "-")
        os.makedirs(os.path.join(self.home, "run"), mode=0o700)
        self.map = os.path.join(self.home, "widgets.txt")
        self.log = os.path.join(out, name + ".log")
        self.orv = orv
        self.display = display
        self.env = dict(os.environ, DISPLAY=display.name, HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                        XDG_RUNTIME_DIR=os.path.join(self.home, "run"),
                        ORV_CONFIG=config, ORV_TEST_WIDGET_MAP=self.map)
        self.env.pop("QT_QPA_PLATFORM", None)
        # libxkbcommon-x11 hands strndup a buffer without terminator, which
        # strict string checks report; the toolkit's screen outlives exit.
        self.env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":strict_string_checks=0"
        if LSAN_SUPPRESSIONS:
            self.env["LSAN_OPTIONS"] = ("suppressions=" + LSAN_SUPPRESSIONS +
                                        ":print_suppressions=0:fast_unwind_on_malloc=0")
        self.process = subprocess.Popen([orv, "-log", self.log], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=open(self.log + ".stderr", "w"))

    def widgets(self):
        try:
            with open(self.map, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return {}, []
        widgets, windows = {}, []
        for line in lines:
            parts = line.split(" ")
            if parts[0] == "widget" and len(parts) >= 8:
                widgets.setdefault(parts[1], (int(parts[3]), int(parts[4]), int(parts[5]), int(parts[6]),
                                              parts[7] == "1", parts[2]))
            elif parts[0] == "window" and len(parts) >= 5:
                windows.append(" ".join(parts[5:]))
        return widgets, windows

    def widget(self, name, timeout=TIMEOUT):
        def found():
            if self.process.poll() is not None:
                raise Failure(self.name + ": the program ended with code %d" % self.process.returncode)
            w = self.widgets()[0].get(name)
            return w if w and w[4] and w[2] > 0 and w[3] > 0 else None
        return wait_for(self.name + ": widget " + name, found, timeout)

    def click(self, name):
        x, y, w, h, _, _ = self.widget(name)
        self.display.click(x + w // 2, y + h // 2)

    def window_id(self):
        out = wait_for(self.name + ": its window",
                       lambda: self.display.run("xdotool", "search", "--onlyvisible", "--pid",
                                                str(self.process.pid), check=False).stdout.split())
        return out[-1]

    def shutdown(self):
        if self.process.poll() is None:
            subprocess.run([self.orv, "-shutdown"], env=self.env, timeout=TIMEOUT)
            try:
                self.process.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
        shutil.rmtree(self.home, ignore_errors=True)


def register(program, user, display, out):
    program.click("groupNewUser")
    program.click("userNameEdit")
    display.type(user)
    program.click("buttonRegister")
    program.widget("buttonOK")
    display.screenshot(os.path.join(out, user + "-registered.png"))
    program.click("buttonOK")
    program.widget("PageMain")
    title = wait_for(user + ": address in the title",
                     lambda: next((t for t in program.widgets()[1] if "*" in t), None))
    log(user + ": main page shown, title '" + title + "'")


def gl_libraries(process):
    """The OpenGL implementation mapped into the process: the toolkit's GLX
    integration, the vendor library, the DRI driver and its compiler (none:
    every window is widgets and Qt Quick draws in software; only the small
    dispatch libraries the toolkit links against may be there)."""
    with open("/proc/%d/maps" % process.pid) as f:
        names = {os.path.basename(line.split()[-1]) for line in f if ".so" in line}
    return sorted(n for n in names
                  if n.startswith(("libqxcb-glx-integration", "libGLX_", "libEGL_", "libglapi", "libLLVM"))
                  or "_dri.so" in n)


def parsed_args(more=lambda parser: None):
    """The arguments --orv, --service, --out, --lsan-suppressions and those
    more(parser) adds; the sanitizers' suppressions go to every program."""
    global LSAN_SUPPRESSIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--orv", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--lsan-suppressions")
    more(parser)
    args = parser.parse_args()
    LSAN_SUPPRESSIONS = args.lsan_suppressions
    return args


def report_failure(failure, display, out):
    """Logs the failure with a screenshot of the display as it is."""
    log("FAILED:", failure)
    try:
        display.screenshot(os.path.join(out, "failure.png"))
    except Exception:
        pass


def run_registered(user, steps):
    """The main of a one-program test: parses --orv, --service, --out and
    --lsan-suppressions, starts a display, the service and the program, which
    registers as `user`, then calls steps(program, display, args). Returns the
    exit code: 0 when the steps passed, 1 on a Failure (with a screenshot and
    the program's widgets and windows), 77 when a tool is missing."""
    args = parsed_args()
    if skipped_for_tools():
        return 77
    empty_folder(args.out)

    display = Display()
    service = Service(args.service)
    program = None
    try:
        service.wait_ready()
        program = Program(user, args.orv, display, service.config, args.out)
        program.widget("groupNewUser")
        register(program, user, display, args.out)
        steps(program, display, args)
        log("1 passed, 0 failed")
        return 0
    except Failure as e:
        report_failure(e, display, args.out)
        if program:
            log("--- widgets:")
            log("\n".join(sorted(program.widgets()[0].keys())))
            log("--- windows:")
            log("\n".join(program.widgets()[1]))
        log("0 passed, 1 failed")
        return 1
    finally:
        if program:
            program.shutdown()
        service.stop()
        display.stop()


def main():
    args = parsed_args()
    if skipped_for_tools():
        return 77
    empty_folder(args.out)

    display = Display()
    service = Service(args.service)
    config = service.config
    programs = []
    try:
        service.wait_ready()
        alice = Program("alice", args.orv, display, config, args.out)
        programs.append(alice)
        alice.widget("groupNewUser")
        bob = Program("bob", args.orv, display, config, args.out)
        programs.append(bob)
        bob.widget("groupNewUser")
        # No window manager: both windows open at the same place; move Bob's aside.
        display.run("xdotool", "windowmove", bob.window_id(), "820", "0")
        wait_for("bob's window to move", lambda: bob.widget("groupNewUser")[0] >= 820)
        display.screenshot(os.path.join(args.out, "welcome.png"))
        register(alice, "alice", display, args.out)
        register(bob, "bob", display, args.out)
        display.screenshot(os.path.join(args.out, "main-pages.png"))
        for p in programs:
            loaded = gl_libraries(p.process)
            if loaded:
                raise Failure(p.name + ": OpenGL loaded with its windows: " + ", ".join(loaded))
        log("1 passed, 0 failed")
        return 0
    except Failure as e:
        report_failure(e, display, args.out)
        for p in programs:
            log("--- " + p.name + " widgets:")
            log("\n".join(sorted(p.widgets()[0].keys())))
        log("0 passed, 1 failed")
        return 1
    finally:
        for p in programs:
            p.shutdown()
        service.stop()
        display.stop()


if __name__ == "__main__":
    sys.exit(main())
