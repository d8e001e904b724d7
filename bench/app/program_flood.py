#!/usr/bin/env python3
"""The real program under Xvfb with its conversation with a peer open, while
the peer (a headless driver client) sends texts through the test service as
fast as its client paces them:

- the GUI thread's cost per received message (its CPU time from
  /proc/<pid>/task/<pid>/schedstat, less what it spends idle), for 200
  messages arriving into an empty conversation and for 200 more once 2,200 are
  shown;
- how long the GUI thread keeps input waiting during a burst of 2,000 texts:
  the window is pinged (_NET_WM_PING, answered on the GUI thread) every 5 ms,
  and each answer's wait counts; median, p90, p99 and max, against the idle
  window's.

Targets: under 2 ms per message with 2,000 shown; p99 under 16 ms.

  program_flood.py --orv PATH --service PATH --driver PATH --ping PATH [--out DIR]
Exit code 0 when measured (whatever the figures), 77 when Xvfb or xdotool is
missing, 1 when the set-up failed."""

import argparse
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "app")
sys.path.insert(0, TESTS)
from two_programs import Display, Failure, Service, log, skipped_for_tools, wait_for  # noqa: E402
from journey import wait_for_quietly  # noqa: E402
from with_peers import Alice, Peer, field  # noqa: E402

TIMEOUT = 120
BURST = 2000
SLICE = 200
PING_MS = 5
DELIVERED, READ = 3, 32


def cpu_ns(pid):
    """CPU time of the process's main (GUI) thread so far."""
    return schedstat(pid)[0]


def schedstat(pid):
    """The GUI thread's time on a CPU and waiting for one, in ns."""
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
        run, wait = f.read().split()[:2]
    return int(run), int(wait)


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def percentile(values, p):
    if not values:
        return 0.0
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


class Pinger:
    """The ping helper on the program's window, collecting (sent, wait) in ms."""

    def __init__(self, helper, display, window):
        env = dict(os.environ, DISPLAY=display.name)
        self.process = subprocess.Popen([helper, window, str(PING_MS)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, env=env, text=True)
        self.start = time.monotonic()
        self.samples = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.process.stdout:
            sent, wait = line.split()
            self.samples.append((self.start + int(sent) / 1e6, int(wait) / 1000.0))

    def between(self, t0, t1):
        return [w for s, w in list(self.samples) if t0 <= s <= t1]

    def stop(self):
        self.process.stdin.close()
        self.process.wait(30)
        self.reader.join(10)


class Flood:
    def __init__(self, args, display, service):
        self.args = args
        self.display = display
        self.service = service
        self.alice = Alice("alice", args.orv, display, service.config, args.out)
        self.bob = None
        self.sent = 0

    def set_up(self):
        alice = self.alice
        alice.start()
        alice.register_on_welcome()
        self.bob = Peer("bob", self.args.driver, self.service.config, self.service.work, self.args.out)
        self.bob.register()
        self.bob.call("quiet 1")
        if self.bob.call("add_contact " + alice.address) != "added=1":
            raise Failure("bob: the request to alice was not made")
        alice.accepted(self.bob, TIMEOUT)
        rows = alice.wait_rows("listContacts", lambda r: r and r[0][5] and r[0][5][0] == "bob", "bob's row")
        _, x, y, w, h, _ = rows[0]
        origin = self.window_origin()
        self.row = (x + w // 2 - origin[0], y + h // 2 - origin[1])
        alice.click_row("listContacts", 0, lambda: alice.has("sendText", 2))
        ex, ey, ew, eh, _, _ = alice.widget("sendText")
        self.editor = (ex + ew // 2 - origin[0], ey + eh // 2 - origin[1])
        # The widget map walks every widget a few times a second: measured
        # without it, in a second run on the same home.
        alice.quit()
        alice.env.pop("ORV_TEST_WIDGET_MAP", None)
        alice.start()
        self.pid = alice.process.pid
        self.window = alice.window_id()
        probe = self.probe = self.send_one("are you there?")
        wait_for("alice: bob's first text delivered", lambda: alice.alive() or self.state(probe) >= DELIVERED,
                 TIMEOUT)
        origin = self.window_origin()

        # A touch of the composer reads the open conversation: his text read
        # in her database tells that it is his.
        database = alice.find_file("Orv.db")

        def opened():
            self.display.click(origin[0] + self.row[0], origin[1] + self.row[1])
            self.display.click(origin[0] + self.editor[0], origin[1] + self.editor[1])
            return wait_for_quietly(lambda: read_in(database, probe), 3)
        wait_for("alice: bob's conversation open (his text read)", lambda: alice.alive() or opened(), TIMEOUT)
        if self.args.pointer_outside:
            self.display.run("xdotool", "mousemove", "1500", "700")
        self.settle()

    def window_origin(self):
        out = self.display.run("xdotool", "getwindowgeometry", self.alice.window_id()).stdout
        x, y = out.split("Position:")[1].split()[0].split(",")
        return int(x), int(y)

    def send_one(self, text):
        self.sent += 1
        return int(field(self.bob.call("send_text %s %s" % (self.alice.address, text.encode().hex())), "item"))

    def state(self, item):
        return int(field(self.bob.call("message %d" % item), "state") or 0)

    def delivered(self):
        return int(field(self.bob.call("db_int select count(*) from messages where message_state in (%d, %d)"
                                       % (DELIVERED, READ)), "value"))

    def settle(self, quiet_share=0.05, period=0.25):
        """Waits until the GUI thread is nearly idle for two periods in a row."""
        calm = 0
        deadline = time.monotonic() + TIMEOUT * 3
        while calm < 2:
            if time.monotonic() > deadline:
                raise Failure("alice: the GUI thread never came to rest")
            self.alice.alive()
            before = cpu_ns(self.pid)
            time.sleep(period)
            calm = calm + 1 if cpu_ns(self.pid) - before < quiet_share * period * 1e9 else 0

    def idle_rate(self, seconds=2.0):
        """GUI-thread nanoseconds per second with nothing arriving."""
        t0, c0 = time.monotonic(), cpu_ns(self.pid)
        time.sleep(seconds)
        return (cpu_ns(self.pid) - c0) / (time.monotonic() - t0)

    def burst(self, count):
        """Sends `count` texts; returns (seconds until all were delivered, GUI ms per message)."""
        target = self.sent + count
        idle = self.idle_rate(1.0)
        t0, (c0, w0) = time.monotonic(), schedstat(self.pid)
        self.bob.call("send_burst %s %d" % (self.alice.address, count), TIMEOUT * 3)
        self.sent = target
        wait_for("alice: all %d texts delivered" % target, lambda: self.alice.alive() or self.delivered() >= target,
                 TIMEOUT * 5)
        delivered_at = time.monotonic()
        c, w = schedstat(self.pid)
        # How the GUI thread spent the delivery: running, waiting for a CPU
        # (a loaded machine), or blocked.
        self.shares = ((c - c0) / 1e9 / (delivered_at - t0), (w - w0) / 1e9 / (delivered_at - t0))
        self.settle()
        t1, c1 = time.monotonic(), cpu_ns(self.pid)
        cost = max(0.0, (c1 - c0) - idle * (t1 - t0)) / count / 1e6
        return delivered_at - t0, cost, (t0, delivered_at)


def read_in(database, item):
    try:
        with sqlite3.connect("file:%s?mode=ro" % database, uri=True, timeout=5) as db:
            row = db.execute("select message_state from messages where item_id = ?",
                             (item if item < 2 ** 63 else item - 2 ** 64,)).fetchone()
        return row is not None and row[0] == READ
    except sqlite3.Error:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orv", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--ping", required=True)
    parser.add_argument("--out", default=None)
    # The pointer over the window (as after a click into the composer) or
    # away from it, where the toolkit does not ask the X server where it is
    # at each new widget.
    parser.add_argument("--pointer-outside", action="store_true")
    args = parser.parse_args()
    if skipped_for_tools(("Xvfb", "xdotool")):
        return 77
    args.out = args.out or tempfile.mkdtemp(prefix="orv-bench-flood-")
    os.makedirs(args.out, exist_ok=True)
    display = Display()
    service = Service(args.service, prefix="orv-bench-flood-")
    flood = None
    pinger = None
    try:
        service.wait_ready()
        flood = Flood(args, display, service)
        flood.set_up()
        pinger = Pinger(args.ping, display, flood.window)
        time.sleep(2.0)
        idle_waits = list(w for _, w in pinger.samples)
        _, first_cost, _ = flood.burst(SLICE)
        seconds, burst_cost, (t0, t1) = flood.burst(BURST)
        waits = pinger.between(t0, t1)
        running, runnable = flood.shares
        _, late_cost, _ = flood.burst(SLICE)
        shown = flood.sent
        rss = rss_mib(flood.pid)
        pinger.stop()
        pinger = None
    except Failure as e:
        log("FAILED:", e)
        try:
            display.screenshot(os.path.join(args.out, "failure.png"))
            if flood and flood.bob:
                log("bob's first text:", flood.bob.call("message %d" % flood.probe))
        except Exception:
            pass
        return 1
    finally:
        if pinger:
            pinger.stop()
        if flood:
            for end in ([flood.bob.quit] if flood.bob else []) + [flood.alice.remove]:
                try:
                    end()
                except Failure as e:
                    log("at the end:", e)
        service.stop()
        display.stop()

    print("GUI thread per received message, conversation open:")
    print("  first %d (0 shown before)          %7.2f ms" % (SLICE, first_cost))
    print("  burst of %d                        %7.2f ms" % (BURST, burst_cost))
    print("  %d more with %d shown before     %7.2f ms   ratio to the first %.2f, to the 2 ms target %.2f"
          % (SLICE, shown - SLICE, late_cost, late_cost / first_cost if first_cost else 0, late_cost / 2.0))
    print("Input wait during the burst of %d texts (%.1f s, %.0f texts/s, %d pings every %d ms):"
          % (BURST, seconds, BURST / seconds, len(waits), PING_MS))
    print("  median %.1f ms, p90 %.1f ms, p99 %.1f ms, max %.1f ms   p99 ratio to the 16 ms target %.2f"
          % (percentile(waits, 50), percentile(waits, 90), percentile(waits, 99), max(waits or [0]),
             percentile(waits, 99) / 16.0))
    print("  GUI thread during the burst: %.0f%% running, %.0f%% waiting for a CPU, %.0f%% blocked or idle"
          % (100 * running, 100 * runnable, 100 * max(0.0, 1 - running - runnable)))
    print("  idle window: median %.2f ms, p99 %.2f ms   burst p99 ratio to idle p99 %.1f"
          % (percentile(idle_waits, 50), percentile(idle_waits, 99),
             percentile(waits, 99) / max(percentile(idle_waits, 99), 0.01)))
    print("Program RSS after %d received: %.0f MiB" % (shown, rss))
    return 0


if __name__ == "__main__":
    sys.exit(main())
