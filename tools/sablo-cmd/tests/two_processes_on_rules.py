#!/usr/bin/env python3
"""Two sablo-cmd processes on one data folder, as a second window or a script beside the first.

usage: two_processes_on_rules.py ROUNDS -- COMMAND ARGS...

COMMAND is sablo-cmd over a simulated player whose internal memory holds "intro.mp3". Both
processes get the same HOME and XDG_DATA_HOME. The first keeps running a rule of the internal
memory (every run writes the rules file); the second adds a rule of the card and deletes it again,
ROUNDS times. Each change answered ok must show in the second's next list, and the first's rule
must still be there at the end.
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading

ANSWER_TIMEOUT = 60


class SabloCmd:
    """One sablo-cmd process: a request line in, its answer line out (events skipped)."""

    def __init__(self, command, env):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.buffer = b""

    def call(self, cmd, args=None):
        request = {"cmd": cmd} if args is None else {"cmd": cmd, "args": args}
        self.process.stdin.write((json.dumps(request) + "\n").encode("utf-8"))
        self.process.stdin.flush()
        while True:
            answer = json.loads(self.read_line())
            if "event" not in answer:
                return answer

    def ok(self, cmd, args=None):
        answer = self.call(cmd, args)
        if "ok" not in answer:
            raise RuntimeError(f"{cmd} {args}: {answer}")
        return answer["ok"]

    def read_line(self):
        fd = self.process.stdout.fileno()
        while b"\n" not in self.buffer:
            ready, _, _ = select.select([fd], [], [], ANSWER_TIMEOUT)
            chunk = os.read(fd, 65536) if ready else b""
            if not chunk:
                raise RuntimeError("sablo-cmd gave no answer")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("utf-8")

    def close(self):
        self.process.stdin.close()
        return self.process.wait(timeout=ANSWER_TIMEOUT)


def main():
    args = sys.argv[1:]
    if len(args) < 3 or args[1] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    rounds = int(args[0])
    command = args[2:]
    folder = tempfile.mkdtemp(prefix="sablo-cmd-two-processes-")
    try:
        return play(rounds, command, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def play(rounds, command, folder):
    env = dict(os.environ, HOME=os.path.join(folder, "home"), XDG_DATA_HOME=os.path.join(folder, "data"))
    for name in ("music", "card"):
        os.makedirs(os.path.join(folder, name))
    with open(os.path.join(folder, "music", "intro.mp3"), "wb") as out:
        out.write(bytes((i * 31 + 1) % 256 for i in range(3000)))

    runner = SabloCmd(command, env)
    editor = SabloCmd(command, env)
    failures = []
    runs = 0
    stop = threading.Event()
    run_failure = []

    runner.ok("open_device")
    runner.ok("add_sync_rule", {"localPath": os.path.join(folder, "music"), "memUnit": 0})
    (kept,) = runner.ok("list_sync_rules")

    def keep_running():
        nonlocal runs
        try:
            while not stop.is_set():
                runner.ok("run_sync", {"ruleId": kept["id"]})
                runs += 1
        except RuntimeError as e:
            run_failure.append(str(e))

    thread = threading.Thread(target=keep_running)
    thread.start()
    card_rule = {"localPath": os.path.join(folder, "card"), "memUnit": 1}
    try:
        for n in range(rounds):
            # a rule that came back is taken out again, so that the next add can be answered
            for rule in editor.ok("list_sync_rules"):
                if rule["mem_unit"] == 1:
                    editor.ok("delete_sync_rule", {"id": rule["id"]})
            added = editor.call("add_sync_rule", card_rule)
            if "ok" not in added:
                failures.append(f"round {n}: add answered {added}")
                continue
            ids = [rule["id"] for rule in editor.ok("list_sync_rules") if rule["mem_unit"] == 1]
            if not ids:
                failures.append(f"round {n}: the rule added was gone at the next list")
                continue
            editor.ok("delete_sync_rule", {"id": ids[0]})
            if any(rule["id"] == ids[0] for rule in editor.ok("list_sync_rules")):
                failures.append(f"round {n}: the rule deleted was back at the next list")
    finally:
        stop.set()
        thread.join()

    left = runner.ok("list_sync_rules")
    if not any(rule["id"] == kept["id"] and rule["last_sync_at"] for rule in left):
        failures.append(f"the running rule is gone or never ran: {left}")
    failures += run_failure
    for name, process in (("runner", runner), ("editor", editor)):
        status = process.close()
        if status != 0:
            failures.append(f"the {name} exited with {status}")
    for failure in failures:
        print(failure)
    print(f"{rounds} rounds beside {runs} runs: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
