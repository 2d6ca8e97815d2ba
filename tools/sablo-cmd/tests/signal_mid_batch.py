#!/usr/bin/env python3
"""A stop signal to sablo-cmd in the middle of a title batch, over the emulated player's bus.

usage: signal_mid_batch.py HOST SABLO_CMD

HOST is sablo-emulated-player-host, which passes the signals it gets on to the program and writes
out what the player stores once the program has ended. The card keeps the old title on a rewrite,
so each song the batch turns into pinyin gets a new copy, its old one freed as soon as the copy is
in place. Once the batch has logged song SIGNAL_AT of SONGS, the tool gets SIGTERM, SIGINT or
SIGHUP: the batch ends at a song, the song under way completed, is answered, and the tool ends with 0;
the card holds every song once, and the playlist names every song. A second signal ends the tool
at once, as the signal's default does.
"""
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SONGS = 40
SIGNAL_AT = 10
PLAYLIST = SONGS + 1
TIMEOUT = 120
PROGRESS = re.compile(rb"batch_to_slug: \[(\d+)/(\d+)\]")


def write_fixture(path):
    songs = [{"slot": n, "file_no": n, "type": "MPG3", "name": f"D:\\cn{n}.mp3", "title": f"歌 {n}",
              "size": 40000} for n in range(1, SONGS + 1)]
    mix = {"slot": PLAYLIST, "file_no": PLAYLIST, "type": "PLS ", "name": "D:\\mix.pls", "title": "Mix",
           "entries": [[n, 0, 0, 0] for n in range(1, SONGS + 1)]}
    with open(path, "w", encoding="utf-8") as out:
        json.dump({"units": [{"total": 64 << 20, "files": []},
                             {"total": 64 << 20, "overwrite_keeps_title": True, "files": songs + [mix]}]}, out)


class Run:
    """The tool under the host: requests in, its output and its log read as they come."""

    def __init__(self, host, tool, fixture, dump, host_options=()):
        self.process = subprocess.Popen([host, *host_options, "--fixture", fixture, "--dump-state", dump,
                                         "--", tool],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = b""
        self.err = b""

    def send(self, request):
        self.process.stdin.write((json.dumps(request) + "\n").encode("utf-8"))
        self.process.stdin.flush()

    def pump(self, until, what):
        """Reads both pipes until `until()` holds."""
        deadline = time.monotonic() + TIMEOUT
        streams = {self.process.stdout.fileno(): "out", self.process.stderr.fileno(): "err"}
        while not until():
            if time.monotonic() > deadline:
                raise RuntimeError(f"no {what} within {TIMEOUT} s; log:\n{self.err.decode(errors='replace')[-3000:]}")
            ready, _, _ = select.select(list(streams), [], [], 1)
            for fd in ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    del streams[fd]
                    continue
                setattr(self, streams[fd], getattr(self, streams[fd]) + chunk)
            if not streams:
                break

    def answers(self):
        lines = [json.loads(line) for line in self.out.decode("utf-8").splitlines() if line.strip()]
        return [line for line in lines if "event" not in line]

    def progress(self):
        return max((int(m.group(1)) for m in PROGRESS.finditer(self.err)), default=0)

    def finish(self):
        """The exit status, with stdin still open: the tool ends on its own."""
        self.pump(lambda: False, "end of output")
        try:
            return self.process.wait(timeout=TIMEOUT)
        finally:
            self.process.stdin.close()


def start_batch(host, tool, folder, name):
    fixture = os.path.join(folder, "card.json")
    write_fixture(fixture)
    dump = os.path.join(folder, f"state-{name}.json")
    run = Run(host, tool, fixture, dump)
    run.send({"cmd": "open_device"})
    run.pump(lambda: len(run.answers()) >= 1, "answer to open_device")
    if "ok" not in run.answers()[0]:
        raise RuntimeError(f"open_device: {run.answers()[0]}")
    run.send({"cmd": "batch_slug_all_songs"})
    run.pump(lambda: run.progress() >= SIGNAL_AT, f"song {SIGNAL_AT} of the batch")
    return run, dump


def check(condition, text):
    if not condition:
        raise AssertionError(text)


def one_signal(host, tool, folder, sig):
    run, dump = start_batch(host, tool, folder, sig.name)
    run.process.send_signal(sig)
    status = run.finish()
    check(status == 0, f"{sig.name}: exit status {status}; log:\n{run.err.decode(errors='replace')[-3000:]}")
    answers = run.answers()
    check(len(answers) == 2 and "ok" in answers[1], f"{sig.name}: the batch was not answered: {answers}")
    outcomes = answers[1]["ok"]
    results = [o["result"] for o in outcomes]
    changed = results.count("changed")
    check(SIGNAL_AT <= changed < SONGS, f"{sig.name}: {changed} songs changed")
    check(set(results) <= {"changed", "not_tried"}, f"{sig.name}: results {results}")

    card = json.load(open(dump, encoding="utf-8"))["units"][1]["files"]
    songs = [f for f in card if f["type"] == "MPG3"]
    names = sorted(f["name"] for f in songs)
    twice = sorted({n for n in names if names.count(n) > 1})
    check(not twice, f"{sig.name}: on the card twice: {twice}")
    check(len(songs) == SONGS, f"{sig.name}: {len(songs)} songs on the card")
    check(sum(1 for f in songs if "歌" not in f["title"]) == changed,
          f"{sig.name}: the card's titles differ from the answer")
    numbers = {f["file_no"] for f in songs}
    mix = next(f for f in card if f["type"] != "MPG3" and f["title"] == "Mix")
    check(len(mix["entries"]) == SONGS and all(e[0] in numbers for e in mix["entries"]),
          f"{sig.name}: the playlist names songs the card lacks: {mix['entries']}")
    print(f"{sig.name} at song {SIGNAL_AT}: exit 0, {changed} of {SONGS} changed, every song once")


def two_signals(host, tool, folder):
    run, _ = start_batch(host, tool, folder, "twice")
    # two of a kind sent at once would reach the host as one; the host may pass these two on in
    # either order
    run.process.send_signal(signal.SIGTERM)
    run.process.send_signal(signal.SIGINT)
    status = run.finish()
    # the host answers a program ended by a signal with 128 and the signal's number
    check(status in (128 + signal.SIGTERM, 128 + signal.SIGINT), f"two signals: exit status {status}")
    print(f"SIGTERM and SIGINT: ended by the second, status {status}")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    host, tool = sys.argv[1:]
    folder = tempfile.mkdtemp(prefix="sablo-cmd-signal-")
    try:
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            one_signal(host, tool, folder, sig)
        two_signals(host, tool, folder)
    except AssertionError as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
