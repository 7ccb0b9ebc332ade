# Hosts made of network namespaces for the tests of workers on several machines, sourced after
# tests/lib/home.sh (it uses $home, $src, $build, setup_failed):
#   hosts_network HOST...      network namespaces joined by a bridge (in a namespace of its own),
#                              one a host, each with an address 10.77.0.N/24 in the order given;
#                              ends the test skipped (77) where namespaces cannot be made (not
#                              root, no ip or unshare)
#   hosts_address HOST         the host's address
#   hosts_server HOST          a PostgreSQL cluster of the test's own on HOST, listening on its
#                              address with a password (scripts/pg.sh); sets hosts_source, the
#                              connection text of the database vosk_hosts there (without the
#                              password); skipped (77) without the server programs
#   hosts_client HOST          HOST's runtime home $home/HOST with its password file (pgpass)
#   hosts_run HOST CMD...      runs CMD on HOST: in its namespace, under its own host name
#                              (HOST-<test's id>), with its home, password file and VOSK_DSN
#   hosts_start HOST VAR CMD...  the same in the background, in a session of its own, whose
#                              process group is put in VAR (stopped at the test's end)
#   hosts_link HOST up|down    connects HOST's cable to the bridge or cuts it
#   hosts_name HOST            the host name its programs see (workers are named by it)
#   hosts_cleanup              stops what hosts_start and hosts_server started, removes the
#                              namespaces (the test's on_exit calls it)
# A second worker host of the demo: hosts_client H, then
#   hosts_start H group env VOSK_NO_BUILD=1 bash "$src/scripts/demo.sh" worker [--jobs N] [--lease S]
# once the bureau's database stands on the server (a worker that cannot reach it ends).
hosts_id=$(($$ % 100000))
hosts_lan=vosk-lan-$hosts_id
declare -A hosts_addresses=()
hosts_list=()
hosts_groups=()
hosts_server_group=
hosts_server_host=
hosts_source=
hosts_password=

hosts_ns() { echo "vosk-$1-$hosts_id"; }
hosts_name() { echo "$1-$hosts_id"; }
hosts_address() { echo "${hosts_addresses[$1]}"; }

hosts_skip() {
  echo "skipped: $*"
  exit 77
}

declare -A hosts_index=()
hosts_network() {
  [ "$(id -u)" -eq 0 ] || hosts_skip "network namespaces need root"
  command -v ip >/dev/null && command -v unshare >/dev/null || hosts_skip "no ip or unshare command"
  ip netns add "$hosts_lan" 2>/dev/null || hosts_skip "network namespaces cannot be made here (ip netns add failed)"
  ip -n "$hosts_lan" link add br0 type bridge && ip -n "$hosts_lan" link set br0 up ||
    setup_failed "the bridge could not be made"
  local h n=0
  for h in "$@"; do
    n=$((n + 1))
    hosts_index[$h]=$n
    hosts_addresses[$h]=10.77.0.$n
    hosts_list+=("$h")
    ip netns add "$(hosts_ns "$h")" &&
      ip link add "eth$hosts_id" netns "$(hosts_ns "$h")" type veth peer name "v$n-$hosts_id" netns "$hosts_lan" &&
      ip -n "$hosts_lan" link set "v$n-$hosts_id" master br0 up &&
      ip -n "$(hosts_ns "$h")" addr add "10.77.0.$n/24" dev "eth$hosts_id" &&
      ip -n "$(hosts_ns "$h")" link set "eth$hosts_id" up &&
      ip -n "$(hosts_ns "$h")" link set lo up ||
      setup_failed "the host $h could not be joined to the bridge"
  done
}

hosts_link() {  # hosts_link HOST up|down
  ip -n "$hosts_lan" link set "v${hosts_index[$1]}-$hosts_id" "$2"
}

# The command line that runs a command on a host, under its own host name: sets hosts_prefix.
hosts_on() {  # hosts_on HOST
  hosts_prefix=(ip netns exec "$(hosts_ns "$1")" unshare --uts
    sh -c 'echo "$0" >/proc/sys/kernel/hostname && exec "$@"' "$(hosts_name "$1")")
}

hosts_server() {  # hosts_server HOST
  local h=$1 ready=$home/server.ready
  hosts_server_host=$h
  bash "$src/scripts/pg.sh" available || hosts_skip "the PostgreSQL server programs are not installed"
  hosts_password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  printf '%s\n' "$hosts_password" >"$home/server.password"
  chmod 600 "$home/server.password"
  rm -f "$ready" "$home/server.stop"
  hosts_on "$h"
  setsid "${hosts_prefix[@]}" env VOSK_PG_LISTEN="${hosts_addresses[$h]}" VOSK_PG_PASSWORD_FILE="$home/server.password" \
    bash "$src/scripts/pg.sh" run sh -c 'echo "$VOSK_PG" >"$0.new" && mv "$0.new" "$0" && while [ ! -e "$1" ]; do sleep 0.2; done' \
    "$ready" "$home/server.stop" >"$home/server.out" 2>&1 &
  hosts_server_group=$!
  for _ in $(seq 1 300); do
    [ -s "$ready" ] && break
    kill -0 "$hosts_server_group" 2>/dev/null || break
    sleep 0.2
  done
  [ -s "$ready" ] || setup_failed "the server did not start" "$home/server.out"
  hosts_source=$(sed 's/\([Dd]atabase=\)[^;]*/\1vosk_hosts/' "$ready")
  [[ "$hosts_source" == *"Server=${hosts_addresses[$h]};"* ]] ||
    setup_failed "the server does not listen on its address: $hosts_source"
}

hosts_client() {  # hosts_client HOST
  local user
  mkdir -p "$home/$1"
  user=$(sed -n 's/.*[Uu]id=\([^;]*\).*/\1/p' <<<"$hosts_source")
  printf '%s:*:*:%s:%s\n' "${hosts_addresses[$hosts_server_host]}" "$user" "$hosts_password" >"$home/$1/pgpass"
  chmod 600 "$home/$1/pgpass"
}

hosts_run() {  # hosts_run HOST CMD...
  local h=$1
  shift
  hosts_on "$h"
  "${hosts_prefix[@]}" env VOSK_HOME="$home/$h" PGPASSFILE="$home/$h/pgpass" VOSK_DSN="$hosts_source" "$@"
}

hosts_start() {  # hosts_start HOST VAR CMD...
  local h=$1 var=$2
  shift 2
  hosts_on "$h"
  setsid "${hosts_prefix[@]}" env VOSK_HOME="$home/$h" PGPASSFILE="$home/$h/pgpass" VOSK_DSN="$hosts_source" "$@" &
  printf -v "$var" '%s' "$!"
  hosts_groups+=("$!")
}

hosts_cleanup() {
  local g h
  for g in "${hosts_groups[@]}"; do kill -TERM -- "-$g" 2>/dev/null; done
  : >"$home/server.stop"
  if [ -n "$hosts_server_group" ]; then
    for _ in $(seq 1 100); do
      kill -0 -- "-$hosts_server_group" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$hosts_server_group" 2>/dev/null
  fi
  for h in "${hosts_list[@]}"; do ip netns del "$(hosts_ns "$h")" 2>/dev/null; done
  ip netns del "$hosts_lan" 2>/dev/null
  return 0
}
