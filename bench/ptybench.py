#!/usr/bin/env python3
"""Runs a full-screen terminal program on an 80 x 43 pseudo-terminal, types a
fixed script of 56 keys into it one at a time, then leaves it idle and ends
it with Esc, and reports what it cost: the bytes it wrote (at start, per key,
while idle), how fast it replied, its CPU time and its peak memory.

  bench/ptybench.py [options] -- PROGRAM [ARGUMENT...]
  bench/ptybench.py [options] --ab 'COMMAND A' 'COMMAND B'

  -n RUNS          runs of each command (default 1); with --ab they alternate
                   A B A B ... and the table gives both medians and A/B
  --names A [B]    names for the commands in the tables and the JSON
  --json           the results as JSON: for each name its command, every run
                   (figures, the bytes and reply time of every key, notes)
                   and the median, min and max of every figure
  --per-key        also list the bytes written for each key
  --term TERM      TERM for the program (default xterm-256color)
  --env K=V        another environment variable (repeatable)

The --ab commands are split as a shell splits words, but no shell runs them.
Standard library only. Exit status 0 when every run went through the whole
script and the program ended with status 0 by itself on Esc, 2 otherwise.

The program gets the pty as its controlling terminal and as standard input,
output and error, TERM set, LINES and COLUMNS removed. The driver never
answers terminal queries. Each run, in order:

  startup  from the fork, read until the output has been quiet for
           --startup-quiet (100 ms, not counted) once it has begun, at most
           --startup-limit: the first burst (the first screen and its modes)
  keys     mario Down rossi Down m Down 45 Down 70 Down 170, Up x6 (a full
           turn), Down x3 (to the sex field), x (ignored there: no output
           expected), Down x3, then the 20 digits 16018017016516018175 (the
           height ends at 175). After each key the driver reads until the
           output has been quiet for --key-quiet (30 ms) after its last byte
           or the key, at most --key-limit (1 s). Up and Down go as ESC O A/B
           while the program has set application cursor keys (CSI ? 1 h),
           as ESC [ A/B otherwise.
  idle     --idle (2 s) without input: CPU from /proc/PID/stat (clock ticks)
           and /proc/PID/task/*/schedstat (ns), bytes written meanwhile; then
           the peak resident memory since the exec (VmHWM)
  Esc      a lone Esc byte; the time until the program is reaped, at most
           --exit-limit (5 s); the CPU of the whole run from wait4

Every wait has a limit and the whole run --timeout (60 s). A program still
running at the end of its run, or when the driver gets SIGTERM or SIGHUP, is
killed by its process ID.
"""

import argparse
import fcntl
import json
import os
import re
import select
import shlex
import signal
import statistics
import struct
import sys
import termios
import time

COLUMNS, ROWS = 80, 43
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def key_script():
    """The 56 keys, each (label, what): what is one character or Up / Down."""
    keys = []

    def text(characters):
        keys.extend((c, c) for c in characters)

    def press(name, times=1):
        keys.extend((name, name) for _ in range(times))

    for index, value in enumerate(["mario", "rossi", "m", "45", "70", "170"]):
        if index:
            press("Down")
        text(value)
    press("Up", 6)
    press("Down", 3)
    text("x")
    press("Down", 3)
    text("16018017016516018175")
    return keys


# (name, label, digits shown), in the order of the tables.
FIGURES = [
    ("startup_ms", "startup ms (to last byte of first burst)", 1),
    ("startup_first_byte_ms", "startup ms to first byte", 1),
    ("startup_bytes", "startup bytes", 0),
    ("keys_sent", "keys sent", 0),
    ("key_bytes_median", "bytes per key, median", 1),
    ("key_bytes_max", "bytes per key, max", 0),
    ("key_bytes_total", "bytes for all keys", 0),
    ("silent_keys", "keys with no output", 0),
    ("key_reply_ms_median", "key reply ms, median (to last byte)", 2),
    ("key_reply_ms_max", "key reply ms, max", 2),
    ("idle_cpu_pct", "idle CPU % (/proc/PID/stat ticks)", 1),
    ("idle_cpu_pct_fine", "idle CPU % (schedstat ns)", 2),
    ("idle_bytes", "bytes written while idle", 0),
    ("exit_ms", "Esc to exit ms", 1),
    ("total_cpu_ms", "total CPU ms (wait4)", 1),
    ("peak_rss_kb", "peak RSS KiB before Esc (VmHWM)", 0),
    ("exit_status", "exit status", 0),
]


class RunTimeout(Exception):
    pass


class Child:
    """A program on a pty of its own, with a pidfd to see it end."""

    def __init__(self, argv, env):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        error_read, error_write = os.pipe2(os.O_CLOEXEC)
        self.started = time.monotonic()
        pid = os.fork()
        if pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.closerange(3, error_write)
                os.closerange(error_write + 1, 4096)
                os.execvpe(argv[0], argv, env)
            except OSError as error:
                os.write(error_write, f"{error.strerror}".encode())
            finally:
                os._exit(127)
        os.close(slave)
        os.close(error_write)
        self.pid = pid
        self.master = master
        self.pidfd = os.pidfd_open(pid)
        self.status = None
        self.rusage = None
        self.ended_at = None
        failure = os.read(error_read, 512)
        os.close(error_read)
        self.exec_error = failure.decode(errors="replace") if failure else None

    def reap(self, block=False):
        """Collects the exit status once the program has ended."""
        if self.status is None:
            pid, status, rusage = os.wait4(self.pid, 0 if block else os.WNOHANG)
            if pid:
                self.ended_at = self.ended_at or time.monotonic()
                self.status = os.waitstatus_to_exitcode(status)
                self.rusage = rusage
        return self.status is not None

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.reap(block=True)

    def close(self):
        self.kill()
        for fd in (self.master, self.pidfd):
            try:
                os.close(fd)
            except OSError:
                pass


class CursorKeyMode:
    """Follows DECCKM (CSI ? 1 h / l) in the program's output."""

    PRIVATE_MODE = re.compile(rb"\x1b\[\?([0-9;]*)([hl])")

    def __init__(self):
        self.application = False
        self.tail = b""

    def feed(self, data):
        text = self.tail + data
        for match in self.PRIVATE_MODE.finditer(text):
            if b"1" in match.group(1).split(b";"):
                self.application = match.group(2) == b"h"
        self.tail = text[-16:]

    def key(self, name):
        final = {"Up": b"A", "Down": b"B"}[name]
        return (b"\x1bO" if self.application else b"\x1b[") + final


class Reader:
    """Reads the program's output with time limits, feeding the mode tracker."""

    def __init__(self, child, modes, deadline):
        self.child = child
        self.modes = modes
        self.deadline = deadline
        self.closed = False

    def _wait(self, until):
        """One read: (data or None, time); None when nothing came by until."""
        if time.monotonic() >= self.deadline:
            raise RunTimeout()
        until = min(until, self.deadline)
        watched = [self.child.master] if not self.closed else []
        if self.child.status is None:
            watched.append(self.child.pidfd)
        if not watched:
            time.sleep(max(0.0, until - time.monotonic()))
            return None, time.monotonic()
        ready, _, _ = select.select(watched, [], [], max(0.0, until - time.monotonic()))
        now = time.monotonic()
        if self.child.pidfd in ready:
            self.child.ended_at = self.child.ended_at or now
            self.child.reap()
        if self.child.master in ready:
            try:
                data = os.read(self.child.master, 65536)
            except OSError:
                data = b""
            if data:
                self.modes.feed(data)
                return data, now
            self.closed = True
        return None, now

    def burst(self, quiet, limit, wait_for_first=False):
        """Reads until quiet seconds pass with no output (counted from the
        first byte when wait_for_first, else from now), at most limit.
        Returns (bytes, time of the first byte, time of the last byte)."""
        start = time.monotonic()
        end = start + limit
        data = bytearray()
        first = last = None
        while not self.closed:
            if last is None and wait_for_first:
                until = end
            else:
                until = min(end, (last or start) + quiet)
            if time.monotonic() >= until:
                break
            chunk, now = self._wait(until)
            if chunk:
                data += chunk
                first = first or now
                last = now
            elif self.child.status is not None and not self._more():
                break
        return bytes(data), first, last

    def _more(self):
        """Whether the pty has more to read (output, or its end) right now."""
        if self.closed:
            return False
        ready, _, _ = select.select([self.child.master], [], [], 0)
        return bool(ready)

    def wait_for_end(self, limit):
        """Reads (and drops) output until the program has ended and been
        reaped, at most limit seconds. The pty closes when the program's
        last descriptor on it does, a little before the process ends."""
        end = time.monotonic() + limit
        while self.child.status is None and time.monotonic() < end:
            self._wait(end)
        return self.child.status is not None

    def drain_for(self, seconds):
        """Everything written in the next seconds, waiting the whole time."""
        end = time.monotonic() + seconds
        data = bytearray()
        while time.monotonic() < end:
            chunk, _ = self._wait(end)
            if chunk:
                data += chunk
        return bytes(data)


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


def cpu_ns(pid):
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                total += int(schedstat.read().split()[0])
    except (OSError, IndexError, ValueError):
        return None
    return total


def peak_rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return None


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


CURRENT = []  # the running child, for the signal handler


def type_script(child, options, figures, notes, per_key):
    """Startup, the keys, the idle wait and Esc. Returns whether the program
    went through all of it and ended after Esc."""
    modes = CursorKeyMode()
    reader = Reader(child, modes, child.started + options.timeout)

    data, first, last = reader.burst(options.startup_quiet, options.startup_limit, wait_for_first=True)
    figures["startup_bytes"] = len(data)
    if first is not None:
        figures["startup_first_byte_ms"] = (first - child.started) * 1000
        figures["startup_ms"] = (last - child.started) * 1000
    elif child.status is None and not reader.closed:
        notes.append(f"no output within {options.startup_limit:g} s of the start")

    for label, what in key_script():
        if child.status is not None or reader.closed:
            break
        key = what.encode() if len(what) == 1 else modes.key(what)
        sent = time.monotonic()
        os.write(child.master, key)
        data, _, last = reader.burst(options.key_quiet, options.key_limit)
        per_key.append({"key": label, "bytes": len(data),
                        "reply_ms": None if last is None else (last - sent) * 1000})
    replies = [k["reply_ms"] for k in per_key if k["reply_ms"] is not None]
    counts = [k["bytes"] for k in per_key]
    figures.update({
        "keys_sent": len(per_key),
        "key_bytes_median": median(counts),
        "key_bytes_max": max(counts) if counts else None,
        "key_bytes_total": sum(counts),
        "silent_keys": sum(1 for c in counts if c == 0),
        "key_reply_ms_median": median(replies),
        "key_reply_ms_max": max(replies) if replies else None,
    })
    if len(per_key) < len(key_script()):
        reader.wait_for_end(options.exit_limit)
        notes.append(f"the program ended after {len(per_key)} of the {len(key_script())} keys")
        return False

    ticks, ns, began = cpu_ticks(child.pid), cpu_ns(child.pid), time.monotonic()
    figures["idle_bytes"] = len(reader.drain_for(options.idle))
    ticks_after, ns_after, ended = cpu_ticks(child.pid), cpu_ns(child.pid), time.monotonic()
    if None not in (ticks, ticks_after):
        figures["idle_cpu_pct"] = (ticks_after - ticks) / CLOCK_TICKS / (ended - began) * 100
    if None not in (ns, ns_after):
        figures["idle_cpu_pct_fine"] = (ns_after - ns) / 1e9 / (ended - began) * 100
    figures["peak_rss_kb"] = peak_rss_kib(child.pid)
    if child.status is not None:
        notes.append("the program ended while idle, before Esc")
        return False

    sent = time.monotonic()
    os.write(child.master, b"\x1b")
    if not reader.wait_for_end(options.exit_limit):
        notes.append(f"still running {options.exit_limit:g} s after Esc: killed")
        return False
    figures["exit_ms"] = (child.ended_at - sent) * 1000
    return True


def one_run(argv, env, options):
    figures = {name: None for name, _, _ in FIGURES}
    notes = []
    per_key = []
    completed = False
    child = Child(argv, env)
    CURRENT[:] = [child]
    try:
        if child.exec_error:
            notes.append(f"cannot start {argv[0]}: {child.exec_error}")
        else:
            completed = type_script(child, options, figures, notes, per_key)
    except RunTimeout:
        notes.append(f"the run took longer than {options.timeout:g} s: killed")
    finally:
        child.close()
        CURRENT.clear()
    if child.rusage is not None:
        figures["total_cpu_ms"] = (child.rusage.ru_utime + child.rusage.ru_stime) * 1000
    figures["exit_status"] = child.status
    if child.status not in (0, None) and not child.exec_error:
        notes.append(f"exit status {child.status}")
    return {**figures, "per_key": per_key, "notes": notes, "completed": completed,
            "clean": completed and child.status == 0}


def summary(command, runs):
    result = {"command": command, "runs": runs, "median": {}, "min": {}, "max": {}}
    for name, _, _ in FIGURES:
        values = [run[name] for run in runs if run.get(name) is not None]
        result["median"][name] = statistics.median(values) if values else None
        result["min"][name] = min(values) if values else None
        result["max"][name] = max(values) if values else None
    return result


def shown(value, digits):
    if value is None:
        return "-"
    return f"{value:.{digits}f}"


def ratio(a, b):
    if a is None or b is None:
        return None
    if b == 0:
        return 1.0 if a == 0 else None
    return a / b


def print_table(names, results, per_key):
    for name in names:
        command = shlex.join(results[name]["command"])
        print(f"command: {command}" if name == command else f"{name}: {command}")
    runs = len(results[names[0]]["runs"])
    print(f"{runs} run{'s' if runs != 1 else ''} each, pty {COLUMNS}x{ROWS}; median [min .. max]")
    header = f"{'figure':<41}" + "".join(f" {name[-26:]:>26}" for name in names)
    print(header + (f" {'ratio':>7}" if len(names) == 2 else ""))
    for key, label, digits in FIGURES:
        row = f"{label:<41}"
        for name in names:
            r = results[name]
            cell = shown(r["median"][key], digits)
            if runs > 1:
                cell += f" [{shown(r['min'][key], digits)} .. {shown(r['max'][key], digits)}]"
            row += f" {cell:>26}"
        if len(names) == 2:
            q = ratio(results[names[0]]["median"][key], results[names[1]]["median"][key])
            row += f" {'-' if q is None else f'{q:.3g}':>7}"
        print(row)
    for name in names:
        for number, run in enumerate(results[name]["runs"], 1):
            for note in run["notes"]:
                print(f"note: {name} run {number}: {note}")
    if per_key:
        for name in names:
            runs_keys = [[(k["key"], k["bytes"]) for k in run["per_key"]] for run in results[name]["runs"]]
            same = all(keys == runs_keys[0] for keys in runs_keys)
            for number, keys in enumerate(runs_keys[:1] if same else runs_keys, 1):
                which = "every run" if same and len(runs_keys) > 1 else f"run {number}"
                print(f"bytes per key, {name}, {which}: " + " ".join(f"{k}:{b}" for k, b in keys))


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("-n", "--runs", type=int, default=1)
    parser.add_argument("--names", nargs="+")
    parser.add_argument("--ab", nargs=2, metavar="COMMAND")
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--per-key", action="store_true")
    parser.add_argument("--term", default="xterm-256color")
    parser.add_argument("--env", action="append", default=[], metavar="K=V")
    parser.add_argument("--startup-quiet", type=float, default=0.1, metavar="S")
    parser.add_argument("--startup-limit", type=float, default=5.0, metavar="S")
    parser.add_argument("--key-quiet", type=float, default=0.03, metavar="S")
    parser.add_argument("--key-limit", type=float, default=1.0, metavar="S")
    parser.add_argument("--idle", type=float, default=2.0, metavar="S")
    parser.add_argument("--exit-limit", type=float, default=5.0, metavar="S")
    parser.add_argument("--timeout", type=float, default=60.0, metavar="S")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    if options.command[:1] == ["--"]:
        options.command = options.command[1:]
    if options.ab:
        if options.command:
            parser.error("give either --ab or a command after --, not both")
        options.commands = [shlex.split(c) for c in options.ab]
        if not all(options.commands):
            parser.error("--ab takes two non-empty commands")
    elif options.command:
        options.commands = [options.command]
    else:
        parser.error("no command: give one after --, or two with --ab")
    if options.runs < 1:
        parser.error("-n needs at least 1 run")
    names = options.names or ([os.path.basename(c[0]) for c in options.commands] if options.ab
                              else [shlex.join(options.command)])
    if len(names) != len(options.commands) or len(set(names)) != len(names):
        names = ["A", "B"][:len(options.commands)]
    options.names = names
    for setting in options.env:
        if "=" not in setting:
            parser.error(f"--env takes K=V, not {setting}")
    return options


def main():
    options = parse_arguments()
    env = {k: v for k, v in os.environ.items() if k not in ("LINES", "COLUMNS")}
    env["TERM"] = options.term
    env.update(setting.split("=", 1) for setting in options.env)

    def stop(signum, _frame):
        for child in CURRENT:
            child.kill()
        sys.exit(128 + signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)

    runs = {name: [] for name in options.names}
    for _ in range(options.runs):
        for name, command in zip(options.names, options.commands):
            runs[name].append(one_run(command, env, options))
    results = {name: summary(command, runs[name]) for name, command in zip(options.names, options.commands)}
    if options.json:
        json.dump(results, sys.stdout, indent=1)
        print()
    else:
        print_table(options.names, results, options.per_key)
    clean = all(run["clean"] for name in options.names for run in runs[name])
    return 0 if clean else 2


if __name__ == "__main__":
    sys.exit(main())
