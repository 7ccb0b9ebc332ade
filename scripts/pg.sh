#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests of the server back end.
#
#   scripts/pg.sh install        installs PostgreSQL 15 and libpq-dev from Debian's packages when
#                                missing (apt-get; needs root or sudo); exit 1 when it cannot
#   scripts/pg.sh run CMD [ARG…] starts a cluster, runs CMD with VOSK_PG set to its connection
#                                text, then stops the cluster and removes its folder, also when
#                                CMD fails or the script is interrupted; exits with CMD's status
#                                With VOSK_PG_OPTIONAL=1 a cluster that fails to start is
#                                reported and CMD runs without one (its PostgreSQL tests skip).
#   scripts/pg.sh available      exit 0 when a cluster can be started here (the server programs
#                                are installed and an unprivileged user exists to run them)
#
# VOSK_PG_SERVER_OPTIONS adds settings to the server's command line, for a measurement, e.g.
#   VOSK_PG_SERVER_OPTIONS="-c shared_preload_libraries=pg_stat_statements" scripts/pg.sh run …
# (with "-c pg_stat_statements.track_planning=on" the server also counts the plans it makes and
# their time, which payroll_bench's VOSK_BENCH_PG_STATEMENTS=1 reports a paycheck; with
# "-c track_functions=all" the server-side functions' own time)
#
# The cluster belongs to an unprivileged user (the caller, or "nobody" when the caller is root:
# the server refuses to run as root), listens on no TCP port, only on a Unix socket in its
# temporary folder, and keeps its data there too, so nothing of it outlives the run. The
# connection text names the socket folder as the server:
#   Driver=PostgreSQL;Server=/tmp/vosk-pg.XXXX;Port=5432;Database=vosk;Uid=<user>
#
# For workers on other hosts (a test's network namespaces, say) the cluster also listens on TCP:
#   VOSK_PG_LISTEN=ADDRESS          the address it listens on besides its socket (port
#                                   VOSK_PG_PORT, default 5432), where a client gives the user's
#                                   password (scram-sha-256); the socket stays without one
#   VOSK_PG_PASSWORD_FILE=FILE      the file whose first line is that password (required with
#                                   VOSK_PG_LISTEN; the password goes on no command line)
# VOSK_PG then names the address, without the password, which a client takes from its libpq
# password file (PGPASSFILE, ~/.pgpass):
#   Driver=PostgreSQL;Server=ADDRESS;Port=5432;Database=vosk;Uid=<user>
# and VOSK_PG_SOCKET the socket folder, for the caller's own administration. A server that workers
# of other hosts reach ends the sessions of a host cut off from it within seconds (TCP keepalives
# and a send time-out), rolling back what they left open, well within a worker's lease.
set -euo pipefail

pg_bin() {
    local d
    for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
        [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && { echo "$d"; return 0; }
    done
    command -v initdb >/dev/null 2>&1 && { dirname "$(command -v initdb)"; return 0; }
    return 1
}

run_as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        echo nobody
    else
        id -un
    fi
}

# Runs "$@" as the cluster's user.
as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        if command -v runuser >/dev/null 2>&1; then
            runuser -u nobody -- "$@"
        else
            su -s /bin/sh nobody -c "$(printf '%q ' "$@")"
        fi
    else
        "$@"
    fi
}

install_pg() {
    local missing=()
    dpkg -s postgresql-15 >/dev/null 2>&1 || missing+=(postgresql-15)
    dpkg -s libpq-dev >/dev/null 2>&1 || missing+=(libpq-dev)
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            sudo=sudo
        else
            echo "== PostgreSQL: cannot install ${missing[*]} (not root, no sudo)" >&2
            return 1
        fi
    fi
    echo "== installing: ${missing[*]}"
    # The package's own cluster is not wanted: the tests make theirs.
    $sudo mkdir -p /etc/postgresql-common/createcluster.d
    echo "create_main_cluster = false" | $sudo tee /etc/postgresql-common/createcluster.d/vosk-no-main.conf >/dev/null
    $sudo apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

available() {
    pg_bin >/dev/null || return 1
    [ "$(id -u)" -ne 0 ] || id nobody >/dev/null 2>&1
}

# The cluster did not start: fail, or run the command without it when that is allowed.
no_cluster() {
    if [ "${VOSK_PG_OPTIONAL:-0}" = 1 ]; then
        echo "== PostgreSQL cluster could not start: its tests are skipped" >&2
        shift
        "$@"
        return $?
    fi
    return 1
}

run_cluster() {
    local bin user port=${VOSK_PG_PORT:-5432} rc=0 listen=${VOSK_PG_LISTEN:-} password=""
    bin=$(pg_bin) || { echo "== PostgreSQL: the server programs are not installed" >&2; no_cluster - "$@"; return $?; }
    if [ -n "$listen" ]; then
        [ -r "${VOSK_PG_PASSWORD_FILE:-}" ] || { echo "== PostgreSQL: VOSK_PG_LISTEN needs VOSK_PG_PASSWORD_FILE, a readable file holding the password" >&2; return 2; }
        IFS= read -r password <"$VOSK_PG_PASSWORD_FILE" || true
        [ -n "$password" ] || { echo "== PostgreSQL: the password file $VOSK_PG_PASSWORD_FILE is empty" >&2; return 2; }
    fi
    pg_bin_dir=$bin
    user=$(run_as_user)
    pg_dir=$(mktemp -d /tmp/vosk-pg.XXXXXX)
    local dir=$pg_dir
    chmod 755 "$dir"
    [ "$(id -u)" -eq 0 ] && chown nobody "$dir"
    # Stops the server and removes its folder however the run ends.
    cleanup() {
        if [ -f "$pg_dir/data/postmaster.pid" ]; then
            as_user "$pg_bin_dir/pg_ctl" -D "$pg_dir/data" -m immediate -w stop >/dev/null 2>&1 || true
        fi
        rm -rf "$pg_dir"
    }
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    as_user "$bin/initdb" -D "$dir/data" -U "$user" --auth=trust --encoding=UTF8 --locale=C.UTF-8 \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; no_cluster - "$@"; return $?; }
    # No TCP unless asked, the socket in the folder; fsync off: the cluster is thrown away after the
    # run. Listening on an address: a password over TCP, and the sessions of a host that is cut off
    # ended within seconds (keepalives every second after 3 s of silence, 3 unanswered; data unsent
    # for 6 s; a running statement's client looked at every 2 s).
    local network="-c listen_addresses=''"
    if [ -n "$listen" ]; then
        network="-c listen_addresses='$listen' -c tcp_keepalives_idle=3 -c tcp_keepalives_interval=1"
        network+=" -c tcp_keepalives_count=3 -c tcp_user_timeout=6000 -c client_connection_check_interval=2000"
        {
            echo "local all all trust"
            echo "host all all 0.0.0.0/0 scram-sha-256"
            echo "host all all ::/0 scram-sha-256"
        } >"$dir/data/pg_hba.conf"
    fi
    as_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "$network -c unix_socket_directories='$dir' -p $port -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=100 ${VOSK_PG_SERVER_OPTIONS:-}" \
        start >/dev/null || { cat "$dir/server.log" >&2; no_cluster - "$@"; return $?; }
    as_user "$bin/createdb" -h "$dir" -p "$port" -U "$user" vosk || { no_cluster - "$@"; return $?; }
    export VOSK_PG="Driver=PostgreSQL;Server=$dir;Port=$port;Database=vosk;Uid=$user"
    export VOSK_PG_SOCKET=$dir
    if [ -n "$listen" ]; then
        # The password through standard input, never on a command line.
        local quote="'"
        printf "ALTER ROLE \"%s\" PASSWORD '%s';\n" "$user" "${password//$quote/$quote$quote}" |
            as_user "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U "$user" -d postgres -f - >/dev/null ||
            { echo "== PostgreSQL: the password could not be set" >&2; return 1; }
        export VOSK_PG="Driver=PostgreSQL;Server=$listen;Port=$port;Database=vosk;Uid=$user"
    fi
    echo "== PostgreSQL cluster: $VOSK_PG"
    # The cluster's user must reach the caller's files only through the socket; the caller runs CMD.
    "$@" || rc=$?
    return $rc
}

cmd=${1:-}
shift || true
case "$cmd" in
    install) install_pg ;;
    available) available ;;
    run)
        [ $# -gt 0 ] || { echo "usage: $0 run CMD [ARG…]" >&2; exit 2; }
        run_cluster "$@"
        ;;
    *)
        echo "usage: $0 install | available | run CMD [ARG…]" >&2
        exit 2
        ;;
esac
