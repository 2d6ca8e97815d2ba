#!/usr/bin/env bash
# Writes the sample player into OUT_DIR: library.json (the emulated player's fixture) and the songs
# it names, six seconds of a plucked note each (a different pitch per song), made with sox and lame.
# Songs already there are kept.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:?usage: make-sample.sh OUT_DIR}

for tool in sox lame; do
    command -v "$tool" >/dev/null || { echo "make-sample.sh: $tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

pitch=220
while read -r song; do
    pitch=$((pitch * 9 / 8))
    [ -s "$out/$song" ] && continue
    sox -n -r 44100 -c 1 -b 16 "$scratch/note.wav" synth 6 pluck "$pitch" tremolo 4 30 fade 0 6 2
    lame --silent -m m -b 64 "$scratch/note.wav" "$scratch/$song"
    mv "$scratch/$song" "$out/$song"
done < <(grep -o '"content_file": *"[^"]*"' "$here/library.json" | sed 's/.*"\([^"]*\)"$/\1/')
cp "$here/library.json" "$out/library.json"
