#!/usr/bin/env python3
"""Prints the bench server's resident memory while PUT bodies it refuses come in and while one
folder of 3,000 songs is listed under many spellings of its path.

Each case starts a fresh bench server and samples VmRSS every 20 ms while its requests run:
1. no player open: a PUT of 300 MB declared length; four of 200 MB at once; one chunked of 200 MB;
2. a PUT of 1 GiB into a playlist folder (/歌单/X/a.mp3) and into the root;
3. five chunked PUTs of 100 MB at once to a 64 MiB unit;
4. a PUT of 60 MB, declared and chunked, onto a missing SD card;
5. PROPFIND Depth 1 of the 3,000-song folder under 400 spellings (…/内置存储/, …//, …///);
6. 24 GETs at once of a 60 MB song by clients that read nothing for 20 s, then close.
Usage: memory_bench.py BUILD_DIR
"""
import os
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

from bench_client import free_port, put_zeros, resident_mib

SONGS = "/歌曲/内置存储/"


def put(port, path, size, chunked, answers, index):
    answers[index] = put_zeros(port, path, size, chunked)


def propfind(port, path):
    sock = socket.create_connection(("127.0.0.1", port))
    quoted = urllib.parse.quote(path)
    sock.sendall(f"PROPFIND {quoted} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nDepth: 1\r\nConnection: close\r\n\r\n".encode())
    while sock.recv(1 << 16):
        pass
    sock.close()


def unread_gets(count, path, hold):
    def work(port):
        socks = []
        for _ in range(count):
            sock = socket.create_connection(("127.0.0.1", port))
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            quoted = urllib.parse.quote(path)
            sock.sendall(f"GET {quoted} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
            socks.append(sock)
        time.sleep(hold)
        statuses = []
        for sock in socks:
            sock.settimeout(5)
            try:
                statuses.append(sock.recv(64).split(b"\r\n", 1)[0].decode(errors="replace") or "(closed)")
            except OSError:
                statuses.append("(nothing yet)")
            sock.close()
        print(f"  first lines {sorted(set(statuses))}", flush=True)
    return work


def measured(build, label, args, work):
    binary = os.path.join(build, "libs/sablo-webdav/bench/sablo-webdav-bench-server")
    port = free_port()
    server = subprocess.Popen([binary, str(port)] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        assert server.stdout.readline().strip() == b"ready"
        before = resident_mib(server.pid)
        runner = threading.Thread(target=work, args=(port,))
        runner.start()
        peak = before
        while runner.is_alive():
            peak = max(peak, resident_mib(server.pid))
            time.sleep(0.02)
        after = resident_mib(server.pid)
        print(f"{label}: {before:.0f} MiB before, peak {peak:.0f} MiB (+{peak - before:.0f}), "
              f"after {after:.0f} MiB", flush=True)
    finally:
        server.stdin.close()
        server.wait(timeout=60)


def puts(specs):
    def work(port):
        answers = [None] * len(specs)
        threads = [threading.Thread(target=put, args=(port, path, size, chunked, answers, i))
                   for i, (path, size, chunked) in enumerate(specs)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(f"  answers {sorted(set(answers))}", flush=True)
    return work


def spellings(port):
    for i in range(400):
        propfind(port, "/歌曲/内置存储" + "/" * (i + 1))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    mb = 1_000_000
    measured(build, "no player, PUT 300 MB declared", ["128", "closed"],
             puts([(SONGS + "a.mp3", 300 * mb, False)]))
    measured(build, "no player, 4 PUTs of 200 MB at once", ["128", "closed"],
             puts([(SONGS + f"a{i}.mp3", 200 * mb, False) for i in range(4)]))
    measured(build, "no player, chunked PUT 200 MB", ["128", "closed"],
             puts([(SONGS + "a.mp3", 200 * mb, True)]))
    measured(build, "PUT 1 GiB into /歌单/X/a.mp3", ["128"], puts([("/歌单/X/a.mp3", 1 << 30, False)]))
    measured(build, "PUT 1 GiB into the root", ["128"], puts([("/a.mp3", 1 << 30, False)]))
    measured(build, "5 chunked PUTs of 100 MB to a 64 MiB unit", ["64"],
             puts([(SONGS + f"big-{i}.mp3", 100 * mb, True) for i in range(5)]))
    measured(build, "PUT 60 MB declared onto a missing SD card", ["128", "nocard"],
             puts([("/歌曲/SD卡/a.mp3", 60 * mb, False)]))
    measured(build, "PUT 60 MB chunked onto a missing SD card", ["128", "nocard"],
             puts([("/歌曲/SD卡/a.mp3", 60 * mb, True)]))
    measured(build, "PROPFIND of 3,000 songs under 400 spellings", ["128"], spellings)
    measured(build, "24 unread GETs of a 60 MB song, answers unbounded", ["128", "song60-unbounded"],
             unread_gets(24, "/歌曲/SD卡/big60.mp3", 20))
    measured(build, "24 unread GETs of a 60 MB song", ["128", "song60"], unread_gets(24, "/歌曲/SD卡/big60.mp3", 20))


if __name__ == "__main__":
    main()
