#!/usr/bin/env python3
"""A delete cut on a full card leaves entries naming the numbers it freed; the next sablo-cmd that
opens the player takes them out.

usage: cut_delete_next_process.py HOST SABLO_CMD

HOST is sablo-emulated-player-host. The card holds songs 1 to 6, playlist A naming 1, 2 and 5 and
playlist B naming 3 and 4, and has no room for a playlist's new copy, so a delete of 1 to 4 frees
the songs first and rewrites the playlists after. With --hold-upload-after-blocks 2 the rewrite of
B stalls, and SIGTERM ends the tool with B still naming 3 and 4. A new sablo-cmd on the player as
that run left it opens it: B names nothing that is gone, A and the songs are as they were.
"""
import json
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from signal_mid_batch import Run, check  # noqa: E402

SONGS = 6


def card(total):
    songs = [{"slot": n, "file_no": n, "type": "MPG3", "name": f"D:\\s{n}.mp3", "title": f"Song {n}", "size": 3000}
             for n in range(1, SONGS + 1)]
    playlists = [{"slot": 7, "file_no": 7, "type": "PLS ", "name": "D:\\A.pls", "title": "A",
                  "entries": [[1, 0, 0, 0], [2, 0, 0, 0], [5, 0, 0, 0]]},
                 {"slot": 8, "file_no": 8, "type": "PLS ", "name": "D:\\B.pls", "title": "B",
                  "entries": [[3, 0, 0, 0], [4, 0, 0, 0]]}]
    return {"units": [{"total": 64 << 20, "files": []}, {"total": total, "files": songs + playlists}]}


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as out:
        json.dump(data, out)
    return path


def run_to_end(host, tool, fixture, dump, requests, options=()):
    """The tool under the host, answering `requests`, then ended by closing its input."""
    run = Run(host, tool, fixture, dump, options)
    for i, request in enumerate(requests):
        run.send(request)
        run.pump(lambda: len(run.answers()) > i, f"answer to {request['cmd']}")
    run.process.stdin.close()
    run.pump(lambda: False, "end of output")
    check(run.process.wait(timeout=60) == 0, f"exit status {run.process.returncode}")
    return run.answers()


def card_of(dump):
    files = json.load(open(dump, encoding="utf-8"))["units"][1]["files"]
    songs = {f["file_no"] for f in files if f["type"] == "MPG3"}
    playlists = {f["title"]: [e[0] for e in f["entries"]] for f in files if f["type"] == "PLS "}
    return songs, playlists


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    host, tool = sys.argv[1:]
    folder = tempfile.mkdtemp(prefix="sablo-cmd-cut-delete-")
    try:
        # the card as it is, to learn what it uses, then full to a few bytes
        probe = os.path.join(folder, "probe.json")
        run_to_end(host, tool, write(folder, "roomy.json", card(64 << 20)), probe, [])
        used = json.load(open(probe, encoding="utf-8"))["units"][1]["used"]
        full = write(folder, "full.json", card(used + 100))

        cut_dump = os.path.join(folder, "cut.json")
        run = Run(host, tool, full, cut_dump, ["--hold-upload-after-blocks", "2"])
        run.send({"cmd": "open_device"})
        run.pump(lambda: len(run.answers()) >= 1, "answer to open_device")
        songs = [{"fileNo": n, "memUnit": 1, "name": f"D:\\s{n}.mp3", "title": f"Song {n}", "size": 3000}
                 for n in range(1, 5)]
        run.send({"cmd": "delete_song", "args": {"songs": songs}})
        sent = time.monotonic()
        run.pump(lambda: time.monotonic() - sent >= 0.1, "0.1 s")
        run.process.send_signal(signal.SIGTERM)
        check(run.finish() == 0, f"the cut run's exit status; log:\n{run.err.decode(errors='replace')[-3000:]}")
        held, playlists = card_of(cut_dump)
        check(held == {5, 6}, f"the cut run left songs {sorted(held)}")
        check(playlists["B"] == [3, 4], f"the cut run left B naming {playlists['B']}: the case is not set up")

        # the player as the cut run left it, opened by a new process
        opened_dump = os.path.join(folder, "opened.json")
        answers = run_to_end(host, tool, cut_dump, opened_dump, [{"cmd": "open_device"}])
        check("ok" in answers[0], f"open_device: {answers[0]}")
        held_after, playlists_after = card_of(opened_dump)
        check(held_after == held, f"songs {sorted(held_after)} after the open, {sorted(held)} before")
        check(playlists_after == {"A": playlists["A"], "B": []}, f"playlists after the open: {playlists_after}")
        print(f"cut delete left B naming {playlists['B']}; the next process's open left {playlists_after}")
    except (AssertionError, RuntimeError) as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
