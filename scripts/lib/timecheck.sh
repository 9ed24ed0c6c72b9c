# Shell helpers to run the publisher's time-check server beside the demo site.
# timecheck_start WORK_DIR GAME_DIR  -> starts vs-timecheck on a free loopback port (log WORK_DIR/timecheck.log)
#                                      and points GAME_DIR/DefaultService.ini's [TIMECHECK] section at it
# timecheck_stop WORK_DIR            -> stops it and prints what it served

timecheck_start() {
    local work=$1 game=$2
    "$root/build/tools/vs-timecheck" --port 0 --bind 127.0.0.1 --log "$work/timecheck.log" >"$work/timecheck.port" &
    echo $! >"$work/timecheck.pid"
    for _ in $(seq 1 100); do grep -q listening "$work/timecheck.port" 2>/dev/null && break; sleep 0.05; done
    local port
    port=$(sed 's/.*://' "$work/timecheck.port")
    printf '\n[TIMECHECK]\nHOST_LIVE=localhost\nHOST_TEST=localhost\nIP_LIVE=127.0.0.1\nIP_TEST=127.0.0.1\nPORT=%s\n' \
        "$port" >>"$game/DefaultService.ini"
    echo "== The time-check server vs-timecheck on 127.0.0.1:$port (log: $work/timecheck.log)"
}

timecheck_stop() {
    local work=$1
    [ -f "$work/timecheck.pid" ] || return 0
    kill "$(cat "$work/timecheck.pid")" 2>/dev/null || true
    wait "$(cat "$work/timecheck.pid")" 2>/dev/null || true
    rm -f "$work/timecheck.pid"
    [ -f "$work/timecheck.log" ] && sed 's/^/   vs-timecheck: /' "$work/timecheck.log"
}
