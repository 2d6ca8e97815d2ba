#!/bin/sh
# host_test.sh HOST PROBE FIXTURE: the host runs children that see the emulated player.
set -u
host=$1 probe=$2 fixture=$3
failed=0
check() {   # check NAME EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\nexpected:\n%s\ngot:\n%s\n' "$1" "$2" "$3"
        failed=1
    fi
}

# A program of the project finds the player, opens it and reads the seeded songs.
out=$("$host" --fixture "$fixture" -- "$probe" list 2>&1)
check "probe lists the seeded player" 'device 045a:5006 "Diamond Multimedia" "Rio S-Series"
song 1 "Intro" 20000 bytes
song 2 "Outro" 40000 bytes' "$out"

# Several children in a row, through a shell; the child's status comes back.
out=$("$host" -- sh -c '"$0" list >/dev/null && "$0" list | head -n 1; exit 7' "$probe" 2>&1)
status=$?
check "two children through a shell" 'device 045a:5006 "Diamond Multimedia" "Rio S-Series"' "$out"
check "exit status" 7 "$status"

# Another product id, and a program that cannot be started.
out=$("$host" --product-id 0x5008 -- "$probe" list 2>&1)
check "a 0x5008 device is no player" 'device 045a:5008 "Diamond Multimedia" "Rio S-Series"
emulated-player-probe: device error: no Rio S-Series device found (vid=0x045a, pids=[20485, 20486, 20487, 20489])' "$out"
"$host" -- /nonexistent/program 2>/dev/null
check "a missing program" 127 "$?"

# A fork while another thread works on paths: the child's own path calls still get through.
out=$("$host" -- "$probe" forks 100 2>&1)
check "forks beside path calls" '100 forks, every child ended' "$out"

exit $failed
