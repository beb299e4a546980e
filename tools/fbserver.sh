#!/usr/bin/env bash
# A real Firebird 3 server on loopback for the tests: the shared one on 127.0.0.1:3050, or a
# private instance on another port that a test may kill and restart without disturbing the tests
# that share the first one.
#
#   tools/fbserver.sh start    set a fresh random SYSDBA password, start /usr/sbin/firebird in the
#                              background, wait for the port, prepare and check the database folder
#   tools/fbserver.sh stop     stop the server this script started (by its process id, never by name)
#   tools/fbserver.sh env      print `export` lines for the tests (QUORLAN_TEST_SERVER_*)
#   tools/fbserver.sh status   exit 0 if the server this script started is running
#   tools/fbserver.sh kill     SIGKILL the server this script started, as a crash would; the
#                              password stays, so `resume` can bring the same server back
#   tools/fbserver.sh resume   start the server again with the password it had (after `kill`)
#
# State (pid, password, logs, database folder) lives in build/fbserver/ (override with
# QUORLAN_FBSERVER_STATE). The password file is mode 600 and the password is never printed,
# except by `env`, whose output is meant for eval.
#
# A private instance: QUORLAN_FBSERVER_PORT=<port other than 3050> (with QUORLAN_FBSERVER_STATE,
# else build/fbserver-<port>/). The system's configuration names port 3050 and the system's
# security database, which a running SuperServer holds open exclusively, so the private instance
# gets, inside its state folder:
#   root/       its own Firebird root (the FIREBIRD variable), laid out by tools/fbroot.sh: the
#               system's firebird.conf with the port, the loopback address and its own security
#               database, a databases.conf whose security.db alias points there, and links to
#               everything else of the system's root (messages, plugins, intl: without intl/ the
#               server logs "Can't load INTL module")
#   security/   a security database of its own, created afresh at each start
#   lock/       its own lock folder (the FIREBIRD_LOCK variable), so that a killed instance leaves
#               nothing behind in /tmp/firebird that the shared server or the embedded engine of
#               other tests would meet
# The tests that kill servers use such an instance each, on a port of their own
# (tests/support/PrivateServer.cpp); it never touches the shared one.
#
# QUORLAN_FBSERVER_OWNER=<pid>: a watcher stops the server once that process is gone, so a test
# that dies before it can stop its server leaves nothing running.
#
# Needs root: the SYSDBA password is set in the security database through the embedded engine,
# and the system's security database belongs to user firebird (mode 660).
set -euo pipefail
set +m # no job control: the server started in the background keeps the pid we record

REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SCRIPT="$REPO_ROOT/tools/fbserver.sh"
PORT="${QUORLAN_FBSERVER_PORT:-3050}"
if [[ ! "$PORT" =~ ^[0-9]{1,5}$ ]] || ((PORT < 1 || PORT > 65535)); then
    echo "fbserver: error: QUORLAN_FBSERVER_PORT='$PORT' is not a port number" >&2
    exit 2
fi
if [[ "$PORT" == 3050 ]]; then
    PRIVATE=0
    STATE_DIR="${QUORLAN_FBSERVER_STATE:-$REPO_ROOT/build/fbserver}"
else
    PRIVATE=1
    STATE_DIR="${QUORLAN_FBSERVER_STATE:-$REPO_ROOT/build/fbserver-$PORT}"
fi
PID_FILE="$STATE_DIR/firebird.pid"
PASSWORD_FILE="$STATE_DIR/sysdba.password"
SERVER_LOG="$STATE_DIR/firebird.out"
DB_DIR="$STATE_DIR/databases"
# The private instance's own root, security database and lock folder (see the header).
PRIVATE_ROOT="$STATE_DIR/root"
PRIVATE_SECURITY_DB="$STATE_DIR/security/security3.fdb"
PRIVATE_LOCK="$STATE_DIR/lock"
OWNER_PID="${QUORLAN_FBSERVER_OWNER:-}"

FIREBIRD_BIN=/usr/sbin/firebird
ISQL=isql-fb
HOST=localhost
ADDR=127.0.0.1
START_TIMEOUT="${QUORLAN_FBSERVER_TIMEOUT:-30}"
FIREBIRD_LOG=/var/log/firebird/firebird3.0.log

say() { echo "fbserver: $*" >&2; }
die() {
    say "error: $*"
    exit 1
}

port_answers() {
    timeout 2 bash -c "exec 3<>/dev/tcp/$ADDR/$PORT" >/dev/null 2>&1
}

# Whoever listens on the port, for error messages.
port_listener() {
    if command -v ss >/dev/null 2>&1; then
        ss -Hltnp "sport = :$PORT" 2>/dev/null || true
    fi
}

# True if $1 is a live (not zombie) process running $FIREBIRD_BIN.
is_firebird_pid() {
    local pid="$1" exe state
    [[ "$pid" =~ ^[0-9]+$ ]] || return 1
    [[ -d "/proc/$pid" ]] || return 1
    state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || true)
    [[ -n "$state" && "$state" != Z && "$state" != X ]] || return 1
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
    if [[ -n "$exe" ]]; then
        [[ "$exe" == "$FIREBIRD_BIN" ]]
    else # not allowed to read exe (not root): fall back to the command name
        [[ "$(ps -o comm= -p "$pid" 2>/dev/null)" == firebird ]]
    fi
}

recorded_pid() {
    [[ -f "$PID_FILE" ]] && tr -dc '0-9' <"$PID_FILE"
}

# Our server is running: pid file names a live firebird process.
our_server_running() {
    local pid
    pid=$(recorded_pid) || return 1
    is_firebird_pid "$pid"
}

show_logs() {
    if [[ -s "$SERVER_LOG" ]]; then
        say "--- $SERVER_LOG (last lines) ---"
        tail -n 20 "$SERVER_LOG" >&2 || true
    fi
    if [[ -r "$FIREBIRD_LOG" ]]; then
        say "--- $FIREBIRD_LOG (last lines) ---"
        tail -n 20 "$FIREBIRD_LOG" >&2 || true
    fi
}

# SIGKILL to the server $1, and back once it has gone (five seconds at most); dies when it has not.
kill_and_wait() {
    local pid="$1" i
    kill -KILL "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
        is_firebird_pid "$pid" || break
        sleep 0.05
    done
    if is_firebird_pid "$pid"; then die "server pid $pid is still running after SIGKILL"; fi
}

# Stop the process recorded in the pid file (only if it is really firebird).
stop_recorded() {
    local pid i
    pid=$(recorded_pid) || {
        say "no pid file ($PID_FILE): nothing to stop"
        return 0
    }
    if ! is_firebird_pid "$pid"; then
        say "pid $pid from $PID_FILE is not a running firebird server: nothing to stop"
        rm -f "$PID_FILE" "$PASSWORD_FILE"
        return 0
    fi
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < START_TIMEOUT * 5; i++)); do
        is_firebird_pid "$pid" || break
        sleep 0.2
    done
    if is_firebird_pid "$pid"; then
        say "server pid $pid did not stop within ${START_TIMEOUT}s after SIGTERM; sending SIGKILL"
        kill_and_wait "$pid"
    fi
    rm -f "$PID_FILE" "$PASSWORD_FILE"
    say "stopped server pid $pid"
}

new_password() {
    # 144 random bits as 36 hex digits: no quoting problems in SQL or shell.
    od -An -N18 -tx1 /dev/urandom | tr -d ' \n'
}

read_password() {
    [[ -s "$PASSWORD_FILE" ]] || die "no password file $PASSWORD_FILE (is the server started? run: tools/fbserver.sh start)"
    head -n 1 "$PASSWORD_FILE"
}

# The address a client names the server by: the port is only spelled out when it is not the
# default one.
server_address() {
    if [[ "$PRIVATE" == 1 ]]; then
        printf '%s/%s' "$HOST" "$PORT"
    else
        printf '%s' "$HOST"
    fi
}

# Runs a command with the private instance's root and lock folder (no change for the shared one).
with_instance_env() {
    if [[ "$PRIVATE" == 1 ]]; then
        FIREBIRD="$PRIVATE_ROOT" FIREBIRD_LOCK="$PRIVATE_LOCK" "$@"
    else
        "$@"
    fi
}

# Lays out the private instance's root, lock folder and a fresh security database.
prepare_private_instance() {
    local out
    mkdir -p "$PRIVATE_ROOT" "$PRIVATE_LOCK" "$(dirname "$PRIVATE_SECURITY_DB")"
    chmod 0700 "$PRIVATE_ROOT" "$PRIVATE_LOCK" "$(dirname "$PRIVATE_SECURITY_DB")"
    # The system's settings but for these; databases.conf is written below.
    bash "$REPO_ROOT/tools/fbroot.sh" "$PRIVATE_ROOT" --by "tools/fbserver.sh for a private test instance" \
        --own databases.conf \
        "RemoteServicePort=$PORT" \
        "RemoteBindAddress=localhost" \
        "SecurityDatabase=$PRIVATE_SECURITY_DB" \
        "UdfAccess=None" ||
        die "could not lay out the private root $PRIVATE_ROOT (tools/fbroot.sh)"
    cat >"$PRIVATE_ROOT/databases.conf" <<CONF
# Written by tools/fbserver.sh for a private test instance; rewritten at each start.
security.db = $PRIVATE_SECURITY_DB
CONF
    rm -f "$PRIVATE_SECURITY_DB"
    if ! out=$(printf "CREATE DATABASE '%s' USER 'SYSDBA' PASSWORD 'unused';\n" "$PRIVATE_SECURITY_DB" |
        with_instance_env "$ISQL" -q -bail 2>&1); then
        say "$out"
        die "could not create the private security database $PRIVATE_SECURITY_DB"
    fi
}

# Set the SYSDBA password in the security database through the embedded engine (no server may
# be running on it at this point). The password goes through stdin, never on a command line.
set_sysdba_password() {
    local pw="$1" out database=security.db
    if [[ "$PRIVATE" == 1 ]]; then
        database="$PRIVATE_SECURITY_DB"
    fi
    if ! out=$(printf "create or alter user SYSDBA password '%s';\ncommit;\n" "$pw" |
        with_instance_env "$ISQL" -q -bail -user SYSDBA "$database" 2>&1); then
        say "$out"
        die "could not set the SYSDBA password in $database through the embedded engine (are you root?)"
    fi
}

# Prepare the folder for the test databases so that the server process can create and open files
# in it. Started by root, /usr/sbin/firebird keeps running as root (unlike the init script, which
# switches to user firebird), so we give the folder to whatever user the server runs as, with group
# firebird so that the embedded engine of a test and the server can both use it.
prepare_db_dir() {
    local pid="$1" server_user group
    server_user=$(ps -o user= -p "$pid" | tr -d ' ')
    [[ -n "$server_user" ]] || die "cannot find the user of server pid $pid"
    mkdir -p "$DB_DIR"
    if [[ "$(id -u)" == 0 ]]; then
        group=root
        getent group firebird >/dev/null 2>&1 && group=firebird
        chown "$server_user:$group" "$DB_DIR"
        chmod 2770 "$DB_DIR"
    fi
    say "server pid $pid runs as user '$server_user'; test databases go in $DB_DIR"
}

# Create, refuse a wrong password on, and drop a database through the server.
verify_server() {
    local pw="$1" probe out address
    address=$(server_address)
    probe="$DB_DIR/fbserver-probe.fdb"
    rm -f "$probe"
    if ! out=$(printf "CREATE DATABASE '%s:%s' USER 'SYSDBA' PASSWORD '%s';\nDROP DATABASE;\n" \
        "$address" "$probe" "$pw" | "$ISQL" -q -bail 2>&1); then
        say "$out"
        return 1
    fi
    [[ -e "$probe" ]] && {
        say "probe database $probe still exists after DROP DATABASE"
        return 1
    }
    if out=$(printf "CONNECT '%s:%s' USER 'SYSDBA' PASSWORD 'wrong-%s';\n" "$address" "$DB_DIR/none.fdb" "$$" |
        "$ISQL" -q -bail 2>&1) || [[ "$out" != *28000* ]]; then
        say "a wrong SYSDBA password was not refused as expected (SQLSTATE 28000): $out"
        return 1
    fi
    return 0
}

# Starts the server on the security database as it is, waits for the port and checks it.
launch_server() {
    local pw="$1" pid i
    : >"$SERVER_LOG"
    # setsid: its own session, so a Ctrl-C in the terminal does not reach it. Without job control
    # setsid does not fork, so $! is the server's pid.
    if [[ "$PRIVATE" == 1 ]]; then
        FIREBIRD="$PRIVATE_ROOT" FIREBIRD_LOCK="$PRIVATE_LOCK" \
            setsid "$FIREBIRD_BIN" </dev/null >>"$SERVER_LOG" 2>&1 &
    else
        setsid "$FIREBIRD_BIN" </dev/null >>"$SERVER_LOG" 2>&1 &
    fi
    pid=$!
    echo "$pid" >"$PID_FILE"

    for ((i = 0; i < START_TIMEOUT * 5; i++)); do
        if ! kill -0 "$pid" 2>/dev/null; then
            show_logs
            rm -f "$PID_FILE"
            die "the server (pid $pid) exited during start-up"
        fi
        if port_answers; then
            break
        fi
        sleep 0.2
    done
    if ! port_answers; then
        show_logs
        stop_recorded
        die "the server (pid $pid) did not answer on $ADDR:$PORT within ${START_TIMEOUT}s"
    fi
    if ! is_firebird_pid "$pid"; then
        show_logs
        die "pid $pid is not $FIREBIRD_BIN although the port answers; check: $(port_listener)"
    fi

    prepare_db_dir "$pid"
    if ! verify_server "$pw"; then
        show_logs
        stop_recorded
        die "the server started but could not create/drop a database in $DB_DIR"
    fi
    start_watcher "$pid"
    say "server pid $pid listening on $ADDR:$PORT"
}

# With QUORLAN_FBSERVER_OWNER set: a detached watcher that stops this server once the owner is
# gone. It ends by itself when the server does.
start_watcher() {
    local pid="$1"
    [[ -n "$OWNER_PID" ]] || return 0
    [[ "$OWNER_PID" =~ ^[0-9]+$ ]] || die "QUORLAN_FBSERVER_OWNER='$OWNER_PID' is not a process id"
    setsid bash "$SCRIPT" _watch "$OWNER_PID" "$pid" </dev/null >/dev/null 2>&1 &
}

cmd_watch() {
    local owner="$1" pid="$2" i
    while kill -0 "$owner" 2>/dev/null && is_firebird_pid "$pid"; do
        sleep 0.5
    done
    is_firebird_pid "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
        is_firebird_pid "$pid" || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}

# Refuses to start when something else holds the port, and clears a stale pid file. Returns 1
# when our own server is already running (and fine).
check_port_free() {
    local pid
    if port_answers; then
        if our_server_running && [[ -s "$PASSWORD_FILE" ]]; then
            return 1
        fi
        say "port $ADDR:$PORT already answers, and it is not a server this script started (no live pid in $PID_FILE)."
        port_listener >&2
        die "stop that server first (by its own means) or free port $PORT"
    fi
    if [[ -f "$PID_FILE" ]]; then
        pid=$(recorded_pid || true)
        if our_server_running; then
            die "server pid $pid from $PID_FILE is running but port $PORT does not answer; stop it with: tools/fbserver.sh stop"
        fi
        say "removing stale pid file (pid ${pid:-?} is gone)"
        rm -f "$PID_FILE"
    fi
    return 0
}

check_programs() {
    [[ -x "$FIREBIRD_BIN" ]] || die "$FIREBIRD_BIN not found: install firebird3.0-server (tools/packages.sh)"
    command -v "$ISQL" >/dev/null 2>&1 || die "$ISQL not found: install firebird3.0-utils (tools/packages.sh)"
}

cmd_start() {
    local pid pw
    mkdir -p "$STATE_DIR"
    chmod 0711 "$STATE_DIR" # traversable by a non-root server user, not listable

    if ! check_port_free; then
        pid=$(recorded_pid)
        say "reusing the server started earlier (pid $pid, $ADDR:$PORT)"
        prepare_db_dir "$pid"
        verify_server "$(read_password)" || die "the running server (pid $pid) failed the check; stop it with: tools/fbserver.sh stop"
        return 0
    fi
    check_programs
    if [[ "$PRIVATE" == 1 ]]; then
        prepare_private_instance
    fi

    pw=$(new_password)
    (
        umask 077
        printf '%s\n' "$pw" >"$PASSWORD_FILE.tmp"
    )
    chmod 600 "$PASSWORD_FILE.tmp"
    mv -f "$PASSWORD_FILE.tmp" "$PASSWORD_FILE"
    set_sysdba_password "$pw"
    launch_server "$pw"
}

# SIGKILL, as a crash or a power cut would end the server: nothing is flushed or closed.
cmd_kill() {
    local pid
    pid=$(recorded_pid) || die "no pid file ($PID_FILE): no server to kill"
    is_firebird_pid "$pid" || die "pid $pid from $PID_FILE is not a running firebird server"
    kill_and_wait "$pid"
    rm -f "$PID_FILE"
    say "killed server pid $pid"
}

cmd_resume() {
    local pw
    [[ -s "$PASSWORD_FILE" ]] || die "no password file $PASSWORD_FILE: nothing to resume (run: tools/fbserver.sh start)"
    check_port_free || die "the server is running already (pid $(recorded_pid))"
    check_programs
    pw=$(read_password)
    launch_server "$pw"
}

cmd_env() {
    local pw
    our_server_running || die "no server started by this script is running (run: tools/fbserver.sh start)"
    pw=$(read_password)
    printf 'export QUORLAN_TEST_SERVER_HOST=%q\n' "$HOST"
    printf 'export QUORLAN_TEST_SERVER_PORT=%q\n' "$PORT"
    printf 'export QUORLAN_TEST_SERVER_PASSWORD=%q\n' "$pw"
    printf 'export QUORLAN_TEST_SERVER_DIR=%q\n' "$DB_DIR"
}

case "${1:-}" in
start) cmd_start ;;
stop) stop_recorded ;;
env) cmd_env ;;
kill) cmd_kill ;;
resume) cmd_resume ;;
_watch) cmd_watch "${2:?owner pid}" "${3:?server pid}" ;;
status)
    if our_server_running; then
        echo "running (pid $(recorded_pid))"
    else
        echo "not running"
        exit 1
    fi
    ;;
*)
    echo "usage: $0 start|stop|env|status|kill|resume" >&2
    exit 2
    ;;
esac
