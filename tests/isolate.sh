#!/usr/bin/env bash
# Runs one test program in a fresh home of its own: HOME, the XDG folders and
# a free port for the panel stand-in, so no test touches the user's settings,
# data folder or network, and tests can run side by side.
#   isolate.sh <home> [--lock <name>] [--xvfb] <program> [args...]
# --lock holds a machine-wide lock for the run (a fixed port, say), so test
# runs of several checkouts at once do not meet on it.
set -eu
# CTest's clock runs from here, also while the lock below is waited for.
export NUVREL_TEST_STARTED=${NUVREL_TEST_STARTED:-$EPOCHSECONDS}
home=$1; shift
if [ "${1:-}" = "--lock" ]; then
    lock=$2; shift 2
    lockFile=${TMPDIR:-/tmp}/nuvrel-test-$lock.lock
    # The wait counts against the test's time-out: a run ended while waiting
    # says why.
    flock -n "$lockFile" true 2>/dev/null \
        || echo "==== waiting for the machine-wide lock $lock, held by another test run ====" >&2
    # -o: a display server or core the run leaves behind must not keep the lock
    exec flock -o "$lockFile" "$0" "$home" "$@"
fi
xvfb=0
if [ "${1:-}" = "--xvfb" ]; then xvfb=1; shift; fi
program=$(basename "$1")

freshHome() {
    rm -rf "$home"
    mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
    chmod 700 "$home/runtime"
}
freshHome
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
       XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime
# No session bus: nothing reaches the user's keyring or desktop services.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$home/runtime/no-session-bus

# A port nobody listens on; the in-process stand-in takes it. Below the
# kernel's ephemeral range, so no test's own listen(0) can take it first.
low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
for _ in $(seq 1 50); do
    port=$((10000 + RANDOM % (low - 10000)))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then break; fi
done
export NUVREL_PANEL_URL=http://127.0.0.1:$port
unset QT_QPA_PLATFORM_PLUGIN_PATH
# The app runs the Basic controls style; windows under test look the same.
export QT_QUICK_CONTROLS_STYLE=Basic

if [ $xvfb = 1 ]; then
    export QT_QPA_PLATFORM=xcb
    set -- xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x900x24 -nolisten tcp" "$@"
else
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
[ -n "${NUVREL_SANITIZER_REPORTS:-}" ] || exec "$@"

# The sanitizer build: every process of the run, children included, writes
# its findings to a file of its own, named after its program; any such file
# fails the run and is shown. (A child's report would otherwise be lost in
# its parent's buffer, or reduced to an exit code.)
reports=$NUVREL_SANITIZER_REPORTS/$(basename "$home")
for options in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    export "$options=${!options:+${!options}:}log_path=$reports/report:log_exe_name=1"
done
# Each program writes there the status it ends with, before the leak check
# (tools/sanitize/ownStatus.cpp).
export NUVREL_TEST_STATUS_DIR=$reports

# CTest ends a test that runs past its time-out (NUVREL_TEST_TIMEOUT, in
# seconds) at once, this script included, and nothing would be shown: the
# run is ended a little before, and what comes after it still has its time.
budget=${NUVREL_TEST_TIMEOUT:-0}
runLimit=$((budget * 85 / 100))
checkBy=$((budget * 95 / 100))
elapsed() { echo $((EPOCHSECONDS - NUVREL_TEST_STARTED)); }

# Ends a run's processes: TERM, then KILL for what is still there 10 s on.
endSession() {
    kill -TERM -- "-$1" 2>/dev/null || return 0
    for _ in $(seq 1 100); do
        pgrep -s "$1" > /dev/null || return 0
        sleep 0.1
    done
    kill -KILL -- "-$1" 2>/dev/null || true
}

# Runs the command in a session of its own, which every process it starts
# stays in (children of children too), and waits until the last of them has
# ended: a child can end after the test program (the app closing, a core
# being stopped) and write its report only then.
runSession() {
    local session timer ended=""
    status=0
    # A background job of this shell leads no process group, so setsid
    # makes it the leader of the new session in place, without a fork.
    setsid "$@" &
    session=$!
    # A long wait for the lock may have used up the time before the early
    # end: the run then has CTest's time-out alone, rather than none at all.
    local left=$((runLimit - $(elapsed)))
    if [ "$budget" -gt 0 ] && [ $left -le 0 ]; then
        echo "==== $(elapsed)s of the ${budget}s went on waiting for the lock: no early end ====" >&2
    fi
    if [ "$budget" -gt 0 ] && [ $left -gt 0 ]; then
        sleep $left &
        timer=$!
        wait -n -p ended "$session" "$timer" || status=$?
        if [ "$ended" = "$timer" ]; then
            echo "==== still running after ${runLimit}s of the ${budget}s it has: ended, to show its reports ====" >&2
            endSession "$session"
            wait "$session" || true
            status=124
        else
            kill "$timer" 2>/dev/null || true
            wait "$timer" 2>/dev/null || true
        fi
    else
        wait "$session" || status=$?
    fi
    while pgrep -s "$session" > /dev/null; do
        if [ "$budget" -gt 0 ] && [ "$(elapsed)" -ge $checkBy ]; then
            echo "==== still running after the test, ended (a report they would write is lost): ====" >&2
            pgrep -a -s "$session" >&2 || true
            endSession "$session"
            [ $status != 0 ] || status=1
            break
        fi
        sleep 0.1
    done
}

for attempt in 1 2; do
    [ $attempt = 1 ] || freshHome
    rm -rf "$reports"
    mkdir -p "$reports"
    runSession "$@"
    # Now and then LeakSanitizer's own tracer thread crashes while it stops
    # the threads of a big program for the check at exit: a fault of the
    # runtime, not a finding. A run whose only reports say so runs once more
    # (when there is time for it).
    # A program that failed on its own keeps that failure: a second run must
    # not hide it. The crash puts the sanitizers' 23 in place of its status,
    # which the program wrote down before the check.
    crashed=$(grep -l 'LeakSanitizer has encountered a fatal error' "$reports"/report.* 2>/dev/null || true)
    others=$(grep -L 'LeakSanitizer has encountered a fatal error' "$reports"/report.* 2>/dev/null || true)
    own=$(cat "$reports/status.$program".* 2>/dev/null | grep -vx 0 | head -n 1 || true)
    if [ $status = 23 ] && [ -n "$crashed" ] && [ -n "$own" ]; then
        echo "==== LeakSanitizer's tracer crashed after $program had failed on its own (status $own) ====" >&2
        status=$own
    fi
    if [ $attempt = 2 ] || [ -z "$crashed" ] || [ -n "$others" ] || { [ $status != 0 ] && [ $status != 23 ]; } \
        || { [ "$budget" -gt 0 ] && [ $(($(elapsed) * 2)) -ge $runLimit ]; }; then
        break
    fi
    echo "==== LeakSanitizer's tracer crashed in: ${crashed//$'\n'/ }; running again ====" >&2
    cat $crashed >&2
done
found=0
for report in "$reports"/report.*; do
    [ -e "$report" ] || continue
    found=1
    process=${report##*/report.}
    echo "==== sanitizer report of ${process%.*} (process ${process##*.}) ====" >&2
    cat "$report" >&2
done
if [ $found = 1 ] && [ $status = 0 ]; then
    status=1
fi
exit $status
