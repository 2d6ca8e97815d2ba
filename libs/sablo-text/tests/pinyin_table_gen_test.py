#!/usr/bin/env python3
"""Runs the pinyin table generator on a small reading map and reads back what it wrote."""

import pathlib
import re
import subprocess
import sys
import tempfile

GENERATOR = pathlib.Path(__file__).resolve().parent.parent / "gen" / "pinyin_table.py"

# First readings with every kind of mark the package uses: tone letters, ü with tones, ê with
# combining tones, syllabic m and n, and a capital that must come out lower-case.
ENTRIES = {
    0x3007: "líng,yuán,xīng",
    0x4E2D: "zhōng,zhòng",
    0x5973: "nǚ,nǜ,rǔ",
    0x7565: "lüè",
    0x6B38: "ê̄,ế,ā",
    0x8A92: "ề,xī",
    0x5463: "ḿ,m̀,móu",
    0x5638: "m̄,fǔ",
    0x55EF: "ǹg,ńg",
    0x20000: "Hē",
    0x30EDE: "biáng",
}
EXPECTED = {
    0x3007: "ling", 0x4E2D: "zhong", 0x5973: "nü", 0x7565: "lüe", 0x6B38: "ê", 0x8A92: "ê",
    0x5463: "m", 0x5638: "m", 0x55EF: "ng", 0x20000: "he", 0x30EDE: "biang",
}
# The generator refuses a map that is too small to be the real one.
FILLER = {0x5000 + i: "yī" for i in range(20000)}
ALL = {**FILLER, **ENTRIES}


def c_string(literal):
    return literal.encode("ascii").decode("unicode_escape").encode("latin-1").decode("utf-8")


def block(cpp, name):
    start = cpp.index(name)
    return cpp[cpp.index("{", start) + 1:cpp.index("};", start)]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        lines = [f'\t0x{cp:X}: "{text}",' for cp, text in ALL.items()]
        (tmp / "pinyin_dict.go").write_text(
            "package pinyin\n\nvar PinyinDict = map[int]string{\n" + "\n".join(lines) + "\n}\n",
            encoding="utf-8")
        subprocess.run([sys.executable, str(GENERATOR), str(tmp / "pinyin_dict.go"), str(tmp / "t.hpp"),
                        str(tmp / "t.cpp")], check=True)
        cpp = (tmp / "t.cpp").read_text(encoding="utf-8")

    readings = [c_string(s) for s in re.findall(r'"((?:[^"\\]|\\.)*)"', block(cpp, "kPinyinReadings["))]
    bmp = [int(n) for n in re.findall(r"\d+", block(cpp, "kPinyinBmp["))]
    other = {int(cp, 16): int(r) for cp, r in re.findall(r"\{0x([0-9A-F]+), (\d+)\}", block(cpp, "kPinyinOther["))}
    got = {}
    for i, slot in enumerate(bmp):
        if slot:
            got[0x3000 + i] = readings[slot - 1]
    for cp, r in other.items():
        got[cp] = readings[r]

    failures = [f"U+{cp:04X}: {got.get(cp)!r}, expected {want!r}" for cp, want in EXPECTED.items()
                if got.get(cp) != want]
    if len(got) != len(ALL):
        failures.append(f"{len(got)} characters read back, expected {len(ALL)}")
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
