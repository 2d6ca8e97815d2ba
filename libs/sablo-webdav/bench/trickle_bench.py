#!/usr/bin/env python3
"""Prints how the share copes with bodies that trickle in and with bodies larger than the unit.

Against the bench server (a simulated player on loopback, unit 0 of 64 MiB holding 3,000 songs):
1. 70 clients each send a PUT of 44 declared bytes at 1 byte per second; while they are connected,
   a PROPFIND Depth 1 of the SD card is timed; once every trickler has ended, the songs they left
   are counted.
2. Five PUTs of 100 MB declared length, then five chunked PUTs of 100 MB, at once, to unit 0: the
   answers and the server's resident memory before and after.
Usage: trickle_bench.py BUILD_DIR [TRICKLERS]
"""
import http.client
import os
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

from bench_client import free_port, put_head, put_zeros, resident_mib

SONGS = "/歌曲/内置存储/"
BODY = 44


def trickle(port, index, ended, deadline):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.sendall(put_head(port, f"{SONGS}trickle-{index:02}.mp3", f"Content-Length: {BODY}\r\n"))
    sent = 0
    try:
        while sent < BODY and time.monotonic() < deadline:
            sock.sendall(b"x")
            sent += 1
            time.sleep(1)
        sock.settimeout(max(1.0, deadline - time.monotonic()))
        sock.recv(4096)   # an answer, or the end of a cut connection
    except OSError:
        pass
    finally:
        ended[index] = sent
        sock.close()


def propfind(port, path):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    start = time.monotonic()
    conn.request("PROPFIND", urllib.parse.quote(path), headers={"Depth": "1"})
    response = conn.getresponse()
    body = response.read().decode()
    conn.close()
    return time.monotonic() - start, response.status, body


def big_put(port, chunked, answers, index):
    answers[index] = put_zeros(port, f"{SONGS}big-{index}.mp3", 100_000_000, chunked)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 70
    binary = os.path.join(build, "libs/sablo-webdav/bench/sablo-webdav-bench-server")
    port = free_port()
    server = subprocess.Popen([binary, str(port), "64"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        assert server.stdout.readline().strip() == b"ready"
        propfind(port, SONGS)   # the listing of 3,000 songs is cached before the tricklers come

        ended = [None] * count
        deadline = time.monotonic() + BODY + 30
        tricklers = [threading.Thread(target=trickle, args=(port, i, ended, deadline)) for i in range(count)]
        for t in tricklers:
            t.start()
        time.sleep(2)   # every trickler connected and sending
        latency, status, _ = propfind(port, "/歌曲/SD卡/")
        still = sum(1 for e in ended if e is None)
        for t in tricklers:
            t.join()
        _, _, listing = propfind(port, SONGS)
        stored = listing.count("trickle-")
        print(f"{count} clients trickling a {BODY}-byte PUT body at 1 byte/s:")
        print(f"  PROPFIND Depth 1 answered {status} in {latency * 1000:.0f} ms, {still} tricklers still connected")
        print(f"  bytes sent before each trickler ended: min {min(ended)}, max {max(ended)}")
        print(f"  trickled songs stored: {stored}")

        for chunked in (False, True):
            before = resident_mib(server.pid)
            answers = [None] * 5
            puts = [threading.Thread(target=big_put, args=(port, chunked, answers, i)) for i in range(5)]
            for t in puts:
                t.start()
            peak = before
            while any(t.is_alive() for t in puts):
                peak = max(peak, resident_mib(server.pid))
                time.sleep(0.02)
            kind = "chunked" if chunked else "declared length"
            print(f"5 PUTs of 100 MB ({kind}) to a 64 MiB unit: answers {sorted(set(answers))}")
            print(f"  server resident {before:.0f} MiB before, peak {peak:.0f} MiB (+{peak - before:.0f} MiB)")
        _, _, listing = propfind(port, SONGS)
        print(f"  big songs stored: {listing.count('big-')}")
    finally:
        server.stdin.close()
        server.wait(timeout=30)


if __name__ == "__main__":
    main()
