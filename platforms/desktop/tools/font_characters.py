#!/usr/bin/env python3
"""Writes the code points the page's font keeps, one U+XXXX a line, for fontTools' --unicodes-file.

The page's own texts are collected from its sources (and the back end's, whose messages the page
shows), so a new text can never miss its glyphs. Song titles get the characters of GB2312 and the
kana; rarer characters are drawn by the next family of the page's font list. The output is
rewritten only when it changes, so the font is cut again only when its characters change.

    font_characters.py --output FILE SOURCE...
"""
import argparse
import pathlib

FIXED_RANGES = [
    (0x0020, 0x007E),  # printable ASCII
    (0x00A0, 0x00FF),  # Latin-1 supplement
    (0x2010, 0x2027),  # dashes, quotation marks, bullets, ellipsis
    (0x2030, 0x2046),  # per-mille, primes, angle quotation marks
    (0x3000, 0x303F),  # CJK punctuation, brackets and marks
    (0x3041, 0x309F),  # hiragana
    (0x30A0, 0x30FF),  # katakana
    (0xFF01, 0xFF5E),  # full-width ASCII forms
    (0xFF61, 0xFFDC),  # half-width CJK punctuation, katakana and Hangul
    (0xFFE0, 0xFFEE),  # full-width signs, half-width symbols
]


def gb2312_characters():
    """Every character of GB2312: its symbols, the 3,755 common and the 3,008 less common hanzi."""
    characters = set()
    for lead in range(0xA1, 0xF8):
        for trail in range(0xA1, 0xFF):
            try:
                characters.add(ord(bytes([lead, trail]).decode('gb2312')))
            except UnicodeDecodeError:
                pass  # an unassigned code
    return characters


def source_characters(files):
    characters = set()
    for file in files:
        characters.update(ord(c) for c in file.read_text(encoding='utf-8') if ord(c) >= 0xA0)
    return characters


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--output', type=pathlib.Path, required=True)
    parser.add_argument('sources', type=pathlib.Path, nargs='+')
    args = parser.parse_args()

    code_points = gb2312_characters() | source_characters(args.sources)
    for first, last in FIXED_RANGES:
        code_points.update(range(first, last + 1))
    text = ''.join(f'U+{cp:04X}\n' for cp in sorted(code_points))
    if not args.output.exists() or args.output.read_text(encoding='ascii') != text:
        args.output.parent.mkdir(parents=True, exist_ok=True)
        args.output.write_text(text, encoding='ascii')


if __name__ == '__main__':
    main()
