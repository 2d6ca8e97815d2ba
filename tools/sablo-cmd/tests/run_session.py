#!/usr/bin/env python3
"""Plays a scripted session against sablo-cmd and checks every line it prints.

usage: run_session.py SESSION [-- COMMAND ARGS...]

SESSION lines:
  > {"cmd": ...}       sent to the program; it must answer before the next one is sent
  >? {"cmd": ...}      sent again and again until it answers the next < line (at most ANSWER_TIMEOUT)
  < {"ok": ...}        expected next output line, exactly (events come before the answer)
  <~ REGEX             expected next output line, matching the whole regular expression
  ! file NAME SIZE     writes NAME of SIZE patterned bytes into the session's folder
  ! text NAME TEXT     writes TEXT (no line end) as NAME into the session's folder
  ! same NAME NAME     the two files of the session's folder hold the same bytes
  ! fifo NAME          makes a named pipe NAME in the session's folder
  ! link NAME TARGET   makes NAME a symbolic link to TARGET (as written) in the session's folder
  # ...                comment
${DIR} in any line stands for the session's folder, ${HERE} for the folder of SESSION, ${NEST:N}
for N arrays nested in one another.
"""
import os
import re
import select
import time
import shutil
import subprocess
import sys
import tempfile

ANSWER_TIMEOUT = 60


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    session = args[0]
    command = args[2:] if len(args) > 2 and args[1] == "--" else args[1:]
    folder = tempfile.mkdtemp(prefix="sablo-cmd-session-")
    here = os.path.dirname(os.path.abspath(session))
    try:
        return play(session, [expand(part, folder, here) for part in command], folder, here)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def expand(text, folder, here):
    text = text.replace("${DIR}", folder).replace("${HERE}", here)
    return re.sub(r"\$\{NEST:(\d+)\}", lambda m: "[" * int(m.group(1)) + "]" * int(m.group(1)), text)


def play(session, command, folder, here):
    with open(session, encoding="utf-8") as f:
        script = [(n, expand(line.rstrip("\n"), folder, here)) for n, line in enumerate(f, 1)]
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    reader = LineReader(process.stdout.fileno())
    failures = 0
    pending = []   # expected lines of the request in flight
    polled = None   # a request sent until it gets its answer

    def poll(number, expected):
        nonlocal failures
        deadline = time.monotonic() + ANSWER_TIMEOUT
        while True:
            process.stdin.write((polled + "\n").encode("utf-8"))
            process.stdin.flush()
            got = reader.read_line()
            if got == expected:
                return True
            if got is None or time.monotonic() > deadline:
                failures += 1
                print(f"{session}:{number}: expected at last\n  {expected}\ngot\n  {got}")
                return False
            time.sleep(0.1)

    def check_answer():
        nonlocal failures
        for number, expected in pending:
            got = reader.read_line()
            pattern = expected.startswith("~ ")
            if got is None or (re.fullmatch(expected[2:], got) is None if pattern else got != expected):
                failures += 1
                print(f"{session}:{number}: expected\n  {expected}\ngot\n  {got}")
                if got is None:
                    return False
        pending.clear()
        return True

    for number, line in script:
        if line.startswith(">? "):
            if not check_answer():
                break
            polled = line[3:]
        elif polled is not None and line.startswith("< "):
            if not poll(number, line[2:]):
                break
            polled = None
        elif line.startswith("> "):
            if not check_answer():
                break
            process.stdin.write((line[2:] + "\n").encode("utf-8"))
            process.stdin.flush()
        elif line.startswith("< "):
            pending.append((number, line[2:]))
        elif line.startswith("<~ "):
            pending.append((number, line[1:]))
        elif line.startswith("! file "):
            name, size = line.split(" ", 2)[2].rsplit(" ", 1)
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            with open(os.path.join(folder, name), "wb") as out:
                out.write(bytes((i * 31 + 1) % 256 for i in range(int(size))))
        elif line.startswith("! text "):
            name, text = line.split(" ", 3)[2:]
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
                out.write(text)
        elif line.startswith("! fifo "):
            os.mkfifo(os.path.join(folder, line[len("! fifo "):]))
        elif line.startswith("! link "):
            name, target = line[len("! link "):].rsplit(" ", 1)
            os.symlink(target, os.path.join(folder, name))
        elif line.startswith("! same "):
            if not check_answer():
                break
            first, second = (os.path.join(folder, name) for name in line[len("! same "):].rsplit(" ", 1))
            if not (os.path.exists(first) and os.path.exists(second) and read_bytes(first) == read_bytes(second)):
                print(f"{session}:{number}: the files differ")
                failures += 1
        elif line.strip() and not line.startswith("#"):
            print(f"{session}:{number}: cannot read this line")
            failures += 1
    check_answer()
    process.stdin.close()
    extra = reader.rest()
    if extra.strip():
        failures += 1
        print(f"unexpected output after the last answer:\n{extra}")
    status = process.wait(timeout=ANSWER_TIMEOUT)
    if status != 0:
        failures += 1
        print(f"{command[0]} exited with {status}")
    print(f"{failures} failure(s)")
    return 1 if failures else 0


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class LineReader:
    """Lines from a pipe, each waited for at most ANSWER_TIMEOUT seconds."""

    def __init__(self, fd):
        self.fd = fd
        self.buffer = b""

    def read_line(self):
        while b"\n" not in self.buffer:
            ready, _, _ = select.select([self.fd], [], [], ANSWER_TIMEOUT)
            if not ready:
                return None
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("utf-8", "replace")

    def rest(self):
        while True:
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return self.buffer.decode("utf-8", "replace")
            self.buffer += chunk


if __name__ == "__main__":
    sys.exit(main())
