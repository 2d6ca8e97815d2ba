#!/usr/bin/env python3
"""A stop signal to sablo-cmd while the player stalls in the middle of a batch.

usage: signal_stalled_batch.py HOST SABLO_CMD

HOST is sablo-emulated-player-host with --hold-upload-after-blocks 2: the upload that sends the
second block waits for its acknowledgement until the player is pulled out, which it never is here.
The transfer ends by its own time limit. A delete of four songs on each unit, signalled 0.1 s after
it was asked for, stalls as it rewrites the second playlist; a pinyin batch on a card that keeps
titles, signalled as its first song begins, stalls in the free of that song's old copy, as it
rewrites the playlist. The tool still answers the batch, each item as the player holds it, and
ends with 0; every playlist entry names a song the player holds, and every song the answer does
not call gone or unknown keeps its entries.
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
INTERNAL = 0x4000
HELD = b"upload held"
FIRST_SONG = b"batch_to_slug: [1/"


def delete_fixture():
    units = []
    for unit in (0, 1):
        songs = [{"slot": n, "file_no": n, "type": "MPG3", "name": f"D:\\u{unit}s{n}.mp3", "title": f"Song {n}",
                  "size": 3000} for n in range(1, SONGS + 1)]
        flag = INTERNAL if unit == 0 else 0
        playlist = {"slot": SONGS + 1, "file_no": SONGS + 1, "type": "PLS ", "name": f"D:\\P{unit}.pls",
                    "title": f"P{unit}", "entries": [[n + flag, 0, 0, 0] for n in range(1, SONGS + 1)]}
        units.append({"total": 64 << 20, "files": songs + [playlist]})
    return {"units": units}


def slug_fixture():
    songs = [{"slot": n, "file_no": n, "type": "MPG3", "name": f"D:\\cn{n}.mp3", "title": f"歌 {n}", "size": 3000}
             for n in range(1, SONGS + 1)]
    mix = {"slot": SONGS + 1, "file_no": SONGS + 1, "type": "PLS ", "name": "D:\\mix.pls", "title": "Mix",
           "entries": [[n, 0, 0, 0] for n in range(1, SONGS + 1)]}
    return {"units": [{"total": 64 << 20, "files": []},
                      {"total": 64 << 20, "overwrite_keeps_title": True, "files": songs + [mix]}]}


def open_run(host, tool, folder, name, fixture):
    path = os.path.join(folder, f"{name}.json")
    with open(path, "w", encoding="utf-8") as out:
        json.dump(fixture, out)
    dump = os.path.join(folder, f"state-{name}.json")
    run = Run(host, tool, path, dump, ["--hold-upload-after-blocks", "2"])
    run.send({"cmd": "open_device"})
    run.pump(lambda: len(run.answers()) >= 1, "answer to open_device")
    check("ok" in run.answers()[0], f"open_device: {run.answers()[0]}")
    return run, dump


def signal_into_stall(run, sig, ready, what):
    """The signal once `ready()` holds, before the stall: the batch is asked to stop, then stalls."""
    asked = len(run.answers()) + 1
    run.pump(ready, what)
    run.process.send_signal(sig)
    status = run.finish()
    log = run.err.decode(errors="replace")[-3000:]
    check(HELD in run.err, f"{sig.name}: the player never stalled; log:\n{log}")
    check(status == 0, f"{sig.name}: exit status {status}; log:\n{log}")
    answers = run.answers()
    check(len(answers) == asked and "ok" in answers[-1],
          f"{sig.name}: the batch was not answered: {answers[asked - 1:]}; log:\n{log}")
    return answers[-1]["ok"]


def entries_by_song(files, unit):
    """Each playlist's entries on the unit, as (playlist title, song unit, number)."""
    named = []
    for f in files:
        if f["type"] == "MPG3":
            continue
        for entry in f["entries"]:
            number, flags = entry[0], entry[1:]
            song_unit = 0 if number >= INTERNAL else 1
            if flags == [0, 0, 0] and song_unit != unit and number < INTERNAL:
                song_unit = unit
            named.append((f["title"], song_unit, number & (INTERNAL - 1)))
    return named


def held_songs(state):
    return {(unit, f["file_no"]) for unit, u in enumerate(state["units"]) for f in u["files"] if f["type"] == "MPG3"}


def stalled_delete(host, tool, folder, sig):
    run, dump = open_run(host, tool, folder, "delete", delete_fixture())
    songs = []
    for unit in (0, 1):
        run.send({"cmd": "list_songs", "args": {"memUnit": unit}})
        run.pump(lambda: len(run.answers()) >= 2 + unit, f"the songs of unit {unit}")
        listed = run.answers()[-1]["ok"]
        songs += [{"fileNo": s["file_no"], "memUnit": unit, "name": s["name"], "title": s["title"], "size": s["size"]}
                  for s in listed if s["file_no"] <= 4]
    run.send({"cmd": "delete_song", "args": {"songs": songs}})
    sent = time.monotonic()
    outcomes = signal_into_stall(run, sig, lambda: time.monotonic() - sent >= 0.1, "0.1 s")
    check(len(outcomes) == len(songs), f"{sig.name}: {len(outcomes)} outcomes for {len(songs)} songs")

    state = json.load(open(dump, encoding="utf-8"))
    held = held_songs(state)
    named = [e for unit in (0, 1) for e in entries_by_song(state["units"][unit]["files"], unit)]
    for song, outcome in zip(songs, outcomes):
        key = (song["memUnit"], song["fileNo"])
        result = outcome["result"]
        check(result in ("changed", "failed", "not_tried", "unknown"), f"{sig.name}: {outcome}")
        if result == "changed":
            check(key not in held, f"{sig.name}: {key} answered deleted, still held")
        elif result != "unknown":
            check(key in held, f"{sig.name}: {key} answered {result}, gone")
            if "已从歌单移除" not in outcome["error"]:
                check(any(e[1:] == key for e in named), f"{sig.name}: {key} answered {result}, its entries gone")
    dangling = [e for e in named if e[1:] not in held]
    check(not dangling, f"{sig.name}: entries naming no song: {dangling}")
    print(f"delete stalled, {sig.name}: exit 0, answered {[o['result'] for o in outcomes]}")


def stalled_slug(host, tool, folder, sig):
    run, dump = open_run(host, tool, folder, "slug", slug_fixture())
    run.send({"cmd": "batch_slug_all_songs"})
    outcomes = signal_into_stall(run, sig, lambda: FIRST_SONG in run.err, "the batch's first song")
    results = [o["result"] for o in outcomes]
    check(len(outcomes) == SONGS and set(results) <= {"changed", "failed", "not_tried", "unknown"},
          f"{sig.name}: {outcomes}")

    state = json.load(open(dump, encoding="utf-8"))
    card = state["units"][1]["files"]
    songs = [f for f in card if f["type"] == "MPG3"]
    names = [f["name"] for f in songs]
    twice = sorted({n for n in names if names.count(n) > 1})
    check(len(twice) <= results.count("unknown"), f"{sig.name}: on the card twice: {twice}")
    check(len(set(names)) == SONGS, f"{sig.name}: songs lost: {sorted(names)}")
    numbers = {f["file_no"] for f in songs}
    mix = next(f for f in card if f["type"] != "MPG3")
    check(all(e[0] in numbers for e in mix["entries"]), f"{sig.name}: the playlist names songs the card lacks")
    check(len(mix["entries"]) >= SONGS - results.count("unknown"), f"{sig.name}: entries lost: {mix['entries']}")
    print(f"pinyin stalled in a free, {sig.name}: exit 0, answered {results}")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    host, tool = sys.argv[1:]
    folder = tempfile.mkdtemp(prefix="sablo-cmd-stalled-")
    try:
        stalled_delete(host, tool, folder, signal.SIGTERM)
        stalled_slug(host, tool, folder, signal.SIGHUP)
    except AssertionError as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
