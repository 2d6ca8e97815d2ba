#!/usr/bin/env python3
"""Keys of clang-tidy's verdict on each unit, as a compiler cache keys an object.

    lint_cache.py BUILD_DIR UNIT...   prints "KEY UNIT" for each unit it can key

A key covers everything the analysis of a unit reads: the unit's compile commands, the content of
every file its last build included (ninja's record of it), the installed packages (the headers a
compiler other than the build's may pick instead), and the tools and their settings. A unit whose
build record is missing or out of date gets no key and is analysed afresh; so does one with a file
of that record changed since its last build, which may now include a file the record does not name.
"""

import hashlib
import json
import os
import re
import subprocess
import sys


def sha(*parts: bytes) -> str:
    h = hashlib.sha256()
    for part in parts:
        h.update(len(part).to_bytes(8, "little"))
        h.update(part)
    return h.hexdigest()


def run(*args: str) -> bytes:
    return subprocess.run(args, check=True, capture_output=True).stdout


def main() -> int:
    build, units = sys.argv[1], sys.argv[2:]
    root = os.getcwd()
    build_abs = os.path.abspath(build)

    def relative(text: str) -> str:
        # the same key whichever folder the clone sits in
        return text.replace(build_abs, "@BUILD@").replace(root, "@ROOT@")

    own = os.path.dirname(os.path.abspath(__file__))
    settings = [open(os.path.join(own, name), "rb").read() for name in ("lint.sh", "lint_cache.py")]
    common = sha(
        run("clang-tidy", "--version"),
        open(os.path.join(root, ".clang-tidy"), "rb").read(),
        run("dpkg-query", "-W", "-f", "${Package} ${Version}\n"),
        *settings,
    ).encode()

    commands: dict[str, list[tuple[str, str]]] = {}
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        source = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
        command = entry["command"]
        output = re.search(r"\s-o\s+(\S+)", command)
        if output:
            commands.setdefault(source, []).append((relative(command), output.group(1)))

    deps: dict[str, list[str] | None] = {}
    current = None
    for line in run("ninja", "-C", build, "-t", "deps").decode().splitlines():
        if line and not line[0].isspace():
            target, _, state = line.partition(":")
            current = target
            deps[current] = [] if state.rstrip().endswith("(VALID)") else None
        elif line.strip() and current is not None and deps[current] is not None:
            deps[current].append(line.strip())

    contents: dict[str, str | None] = {}

    def content(path: str) -> str | None:
        if path not in contents:
            try:
                with open(os.path.join(build, path), "rb") as f:
                    contents[path] = sha(f.read())
            except OSError:
                contents[path] = None
        return contents[path]

    def mtime(path: str) -> float | None:
        try:
            return os.stat(os.path.join(build, path)).st_mtime_ns
        except OSError:
            return None

    for unit in units:
        parts = [common]
        entries = commands.get(os.path.normpath(unit))
        keyed = bool(entries)
        for command, output in entries or []:
            included = deps.get(output)
            built = mtime(output)
            if included is None or built is None:
                keyed = False
                break
            parts.append(command.encode())
            for path in included:
                digest = content(path)
                changed = mtime(path)
                if digest is None or changed is None or changed > built:
                    keyed = False
                    break
                parts.append(f"{relative(os.path.abspath(os.path.join(build, path)))} {digest}".encode())
            if not keyed:
                break
        if keyed:
            print(sha(*parts), unit)
    return 0


if __name__ == "__main__":
    sys.exit(main())
