#!/usr/bin/env python3
"""Prints medians of the share beside lighttpd's mod_webdav on the same machine, same run.

PROPFIND Depth 1 of a folder of 3,000 songs (the share cold, read from the simulated player at
zero latency, and warm, from its listing cache; lighttpd over a folder of 3,000 files of the same
names) and GET of an 8 MiB song. Usage: webdav_bench.py BUILD_DIR [ROUNDS]
"""
import http.client
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port):
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit(f"nothing listens on {port}")


def timed(conn, method, path, headers=None):
    start = time.perf_counter()
    conn.request(method, urllib.parse.quote(path), headers=headers or {})
    response = conn.getresponse()
    body = response.read()
    elapsed = time.perf_counter() - start
    if response.status not in (200, 207):
        raise SystemExit(f"{method} {path}: {response.status} {body[:200]!r}")
    return elapsed, len(body)


def median_ms(samples):
    return statistics.median(samples) * 1000


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    server_binary = os.path.join(build, "libs/sablo-webdav/bench/sablo-webdav-bench-server")
    lighttpd = shutil.which("lighttpd") or "/usr/sbin/lighttpd"

    work = tempfile.mkdtemp(prefix="sablo-webdav-bench-")
    share_port, lighttpd_port = free_port(), free_port()
    root = os.path.join(work, "root")
    songs = os.path.join(root, "歌曲", "内置存储")
    os.makedirs(songs)
    os.makedirs(os.path.join(root, "歌曲", "SD卡"))
    for i in range(1, 3001):
        with open(os.path.join(songs, f"song-{i:04}.mp3"), "wb") as f:
            f.write(bytes((j * 7 + i) & 0xFF for j in range(1024)))
    with open(os.path.join(root, "歌曲", "SD卡", "big.mp3"), "wb") as f:
        f.write(os.urandom(8 << 20))
    config = os.path.join(work, "lighttpd.conf")
    with open(config, "w") as f:
        f.write(f'server.document-root = "{root}"\n'
                f'server.bind = "127.0.0.1"\nserver.port = {lighttpd_port}\n'
                'server.modules = ("mod_webdav")\nwebdav.activate = "enable"\n'
                'webdav.is-readonly = "enable"\n'
                f'server.errorlog = "{work}/error.log"\n'
                'mimetype.assign = (".mp3" => "audio/mpeg")\n')

    share = subprocess.Popen([server_binary, str(share_port)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    light = subprocess.Popen([lighttpd, "-D", "-f", config])
    try:
        assert share.stdout.readline().strip() == b"ready"
        wait_for(share_port)
        wait_for(lighttpd_port)
        ours = http.client.HTTPConnection("127.0.0.1", share_port)
        theirs = http.client.HTTPConnection("127.0.0.1", lighttpd_port)
        depth1 = {"Depth": "1"}

        cold, warm, light_propfind = [], [], []
        for r in range(rounds):
            # a new key for the same folder: "//歌曲/…" is another cache entry, so this one misses
            cold.append(timed(ours, "PROPFIND", "/" * (r + 2) + "歌曲/内置存储/", depth1)[0])
        timed(ours, "PROPFIND", "/歌曲/内置存储/", depth1)
        for _ in range(rounds):
            warm.append(timed(ours, "PROPFIND", "/歌曲/内置存储/", depth1)[0])
            light_propfind.append(timed(theirs, "PROPFIND", "/歌曲/内置存储/", depth1)[0])

        get_ours, get_light = [], []
        for _ in range(max(5, rounds // 2)):
            get_ours.append(timed(ours, "GET", "/歌曲/SD卡/big.mp3")[0])
            get_light.append(timed(theirs, "GET", "/歌曲/SD卡/big.mp3")[0])

        mib = 8.0
        print(f"PROPFIND Depth 1, 3000 songs, {rounds} rounds (median):")
        print(f"  share cold (simulated player): {median_ms(cold):8.2f} ms")
        print(f"  share warm (listing cache):    {median_ms(warm):8.2f} ms")
        print(f"  lighttpd mod_webdav:           {median_ms(light_propfind):8.2f} ms")
        print(f"  warm / lighttpd:               {statistics.median(warm) / statistics.median(light_propfind):8.2f}")
        print(f"GET 8 MiB, {len(get_ours)} rounds (median):")
        print(f"  share:    {median_ms(get_ours):8.2f} ms  {mib / statistics.median(get_ours):8.1f} MiB/s")
        print(f"  lighttpd: {median_ms(get_light):8.2f} ms  {mib / statistics.median(get_light):8.1f} MiB/s")
        print(f"  share / lighttpd throughput:   {statistics.median(get_light) / statistics.median(get_ours):8.2f}")
    finally:
        share.stdin.close()
        share.wait(timeout=10)
        light.terminate()
        light.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
