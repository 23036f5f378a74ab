#!/usr/bin/env python3
"""Runs the terminal program on a pseudo-terminal and records every byte it writes.

  native_session.py --program BIN --cols C --rows R --out FILE.json bench --ptybench PTYBENCH.py
  native_session.py --program BIN --cols C --rows R --out FILE.json report
  native_session.py --program BIN --cols C --rows R --out FILE.json bursts --bursts BURSTS.json

bench:  the benchmark's key script (SCRIPT of ptybench.py), one key at a time,
        each once the reply to the one before has gone quiet, then a lone Esc.
report: a window too small for the form; once "Hit any key" is shown (the
        mark: how much had been written then), one key.
bursts: BURSTS.json is a list of byte strings (base64), each written in one
        go once the output has gone quiet after the one before; then a lone Esc.

FILE.json holds "keys" (label and the bytes sent, as Latin-1 text), "output"
(every byte written, base64), "marks" (for bursts: how much of the output
had been written once each burst's reply had gone quiet; for report: once
the program waited for the key) and "status" (the
exit status, or null).
Standard library only; every wait is bounded and a child that overruns is
killed by its PID.
"""
import argparse
import base64
import fcntl
import importlib.util
import json
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time

DECCKM = re.compile(rb"\x1b\[\?([0-9;]*)([hl])")


class Child:
    def __init__(self, argv, columns, rows):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        pid = os.fork()
        if pid == 0:
            try:
                os.close(master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                if slave > 2:
                    os.close(slave)
                env = {k: v for k, v in os.environ.items() if k not in ("LINES", "COLUMNS")}
                env["TERM"] = "xterm-256color"
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        os.close(slave)
        self.pid = pid
        self.fd = master
        os.set_blocking(master, False)
        self.output = bytearray()
        self.eof = False
        self.app_cursor = False
        self.status = None

    def read_available(self):
        got = 0
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return got
            except OSError:
                self.eof = True
                return got
            if not data:
                self.eof = True
                return got
            for mode in DECCKM.finditer(bytes(self.output[-16:]) + data):
                if b"1" in mode.group(1).split(b";"):
                    self.app_cursor = mode.group(2) == b"h"
            self.output += data
            got += len(data)

    def pump(self, quiet, limit, first=None, until=None):
        """Reads until output has been quiet for `quiet` s after its last byte,
        waiting at most `first` s (default `quiet`) for a first byte, or until
        `until` is in the output; for at most `limit` s in all."""
        start = time.monotonic()
        deadline = start + limit
        last = None
        while not self.eof:
            if until is not None and until in self.output:
                return True
            now = time.monotonic()
            if until is not None:
                end = deadline
            elif last is None:
                end = start + (quiet if first is None else first)
            else:
                end = last + quiet
            timeout = min(end, deadline) - now
            if timeout <= 0:
                return until is None
            ready, _, _ = select.select([self.fd], [], [], timeout)
            if ready and self.read_available():
                last = time.monotonic()
        return until is None or until in self.output

    def send(self, data, limit=1.0):
        view = memoryview(data)
        deadline = time.monotonic() + limit
        while view and time.monotonic() < deadline:
            try:
                view = view[os.write(self.fd, view):]
            except BlockingIOError:
                self.read_available()
                time.sleep(0.001)

    def wait_exit(self, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.pump(0.05, 0.5)
                self.status = os.waitstatus_to_exitcode(status)
                return True
            self.pump(0.005, 0.005)
        return False

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.fd)


def load_script(path):
    loader_spec = importlib.util.spec_from_file_location("ptybench", path)
    module = importlib.util.module_from_spec(loader_spec)
    loader_spec.loader.exec_module(module)
    return module.SCRIPT


def key_bytes(child, key):
    if key == "UP":
        return b"\x1bOA" if child.app_cursor else b"\x1b[A"
    if key == "DOWN":
        return b"\x1bOB" if child.app_cursor else b"\x1b[B"
    return key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--cols", type=int, default=80)
    parser.add_argument("--rows", type=int, default=43)
    parser.add_argument("--out", required=True)
    modes = parser.add_subparsers(dest="mode", required=True)
    bench = modes.add_parser("bench")
    bench.add_argument("--ptybench", required=True)
    modes.add_parser("report")
    bursts = modes.add_parser("bursts")
    bursts.add_argument("--bursts", required=True)
    options = parser.parse_args()

    child = Child([options.program], options.cols, options.rows)
    sent = []
    marks = []
    ok = True
    try:
        if options.mode == "bench":
            script = load_script(options.ptybench)
            ok = child.pump(0.1, 10.0, until="Nome:".encode())
            child.pump(0.1, 2.0)
            for label, key in script:
                data = key_bytes(child, key)
                sent.append({"label": label, "bytes": data.decode("latin-1")})
                child.send(data)
                # The reply, before the next key: a key that overtakes a frame
                # changes what the next frame holds.
                child.pump(0.03, 1.0, first=1.0)
        elif options.mode == "bursts":
            with open(options.bursts, encoding="utf-8") as listed:
                script = [base64.b64decode(burst) for burst in json.load(listed)]
            ok = child.pump(0.1, 10.0, until="Nome:".encode())
            child.pump(0.1, 2.0)
            for data in script:
                sent.append({"label": "burst", "bytes": data.decode("latin-1")})
                child.send(data, limit=10.0)
                child.pump(0.2, 10.0, first=2.0)
                marks.append(len(child.output))
        else:
            ok = child.pump(0.1, 10.0, until=b"Hit any key")
            child.pump(0.1, 1.0)
            marks.append(len(child.output))
        if options.mode in ("bench", "bursts"):
            child.send(b"\x1b")
            ok = child.wait_exit(5.0) and ok
        else:
            # A key typed before the program's wait begins is discarded, so
            # one more goes in each second until the program ends.
            for _ in range(5):
                child.send(b"x")
                if child.wait_exit(1.0):
                    break
            ok = child.status is not None and ok
    finally:
        child.close()
    with open(options.out, "w", encoding="utf-8") as out:
        json.dump({"keys": sent, "output": base64.b64encode(bytes(child.output)).decode("ascii"),
                   "marks": marks, "status": child.status}, out)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
