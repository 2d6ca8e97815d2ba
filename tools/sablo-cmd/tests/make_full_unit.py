#!/usr/bin/env python3
"""Writes a fixture whose internal memory has every slot from 1 to 3000 taken.

usage: make_full_unit.py OUTPUT

Slot 1 holds the song D:\\old.mp3 of 5000 bytes; slots 2 to 3000 hold empty playlists, which a
sync run leaves alone. There is no SD card.
"""
import json
import sys


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    files = [{"slot": 1, "file_no": 1, "type": "MPG3", "name": "D:\\old.mp3", "title": "old", "size": 5000}]
    files += [{"slot": n, "file_no": n, "type": "PLS ", "name": f"List {n}", "title": f"List {n}", "entries": []}
              for n in range(2, 3001)]
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        json.dump({"units": [{"total": 67108864, "files": files}, {"total": 0}]}, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
