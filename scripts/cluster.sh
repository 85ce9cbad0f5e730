#!/bin/bash
# A three-node MariaDB Galera cluster on 127.0.0.1 for tests and benchmarks (galera-4, state
# transfer by mariabackup: rsync refuses a server that runs as root).
#   cluster.sh start   [N...]   start nodes (default all); the first node started while none runs
#                               bootstraps the cluster (a new cluster: node 1, with the schema)
#   cluster.sh stop    [N...]   stop nodes cleanly (default all)
#   cluster.sh kill    N...     SIGKILL nodes
#   cluster.sh restart N...     stop (or kill, with --kill first) and start again
#   cluster.sh status           one line per node: port, state, cluster status and size
#   cluster.sh wait    [N...]   wait until the nodes are ready (Primary and synced)
#   cluster.sh destroy          stop every node and remove the cluster's folder
# Settings from the environment:
#   MIS_CLUSTER_DIR    the cluster's folder (default /tmp/mis-cluster-$MIS_CLUSTER_PORT)
#   MIS_CLUSTER_PORT   SQL port of node 1; nodes 2 and 3 take the next two (default 4630)
#   MIS_CLUSTER_GCOMM_PORT, MIS_CLUSTER_IST_PORT, MIS_CLUSTER_SST_PORT   the same for group
#                      communication, incremental and full state transfer (default 4640, 4650, 4660)
#   MIS_DB_PASSWORD    root's password (default: the delivered one), kept in owner-only option files
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
source "$here/client-options.sh"

sqlbase=${MIS_CLUSTER_PORT:-4630}
gcommbase=${MIS_CLUSTER_GCOMM_PORT:-4640}
istbase=${MIS_CLUSTER_IST_PORT:-4650}
sstbase=${MIS_CLUSTER_SST_PORT:-4660}
dir=${MIS_CLUSTER_DIR:-/tmp/mis-cluster-$sqlbase}
password=${MIS_DB_PASSWORD:-$MIS_DEFAULT_DB_PASSWORD}
provider=/usr/lib/galera/libgalera_smm.so
nodes=(1 2 3)
wait_limit=${MIS_CLUSTER_WAIT:-180}

die() { echo "cluster.sh: $*" >&2; exit 1; }
port_of() { echo $((sqlbase + $1 - 1)); }
datadir_of() { echo "$dir/node$1"; }
cnf_of() { echo "$dir/node$1.cnf"; }
client_of() { echo "$dir/client$1.cnf"; }
# The server's process id as launched: its own pid file appears only after a state transfer.
pid_of() { cat "$dir/node$1.pid" 2>/dev/null || true; }
running() { local p; p=$(pid_of "$1"); [ -n "$p" ] && kill -0 "$p" 2>/dev/null; }
sql() { # node statement: one value per line, no headers
  mariadb --defaults-extra-file="$(client_of "$1")" --connect-timeout=2 -N -B -e "$2" 2>/dev/null
}
status_var() { sql "$1" "show global status like '$2'" | cut -f2; }
ready() { [ "$(status_var "$1" wsrep_ready)" = ON ] && [ "$(status_var "$1" wsrep_local_state_comment)" = Synced ]; }

check_node() {
  case "$1" in 1|2|3) ;; *) die "no node $1 (nodes are 1, 2 and 3)" ;; esac
}

# Option files of the nodes and of the client, owner-only: they hold passwords.
write_files() {
  mkdir -p "$dir"; chmod 700 "$dir"
  local sstpw_file="$dir/sst.secret"
  [ -f "$sstpw_file" ] || (umask 077; od -An -N16 -tx1 /dev/urandom | tr -d ' \n' > "$sstpw_file")
  local sstpw; sstpw=$(cat "$sstpw_file")
  local members="" n
  for n in "${nodes[@]}"; do members="$members${members:+,}127.0.0.1:$((gcommbase + n - 1))"; done
  for n in "${nodes[@]}"; do
    local data; data=$(datadir_of "$n")
    (umask 077; cat > "$(cnf_of "$n")" <<EOF
[mysqld]
datadir=$data
port=$(port_of "$n")
bind-address=127.0.0.1
socket=$dir/node$n.sock
pid-file=$data/mysqld.pid
log-error=$dir/node$n.err
lower_case_table_names=1
character-set-server=gbk
collation-server=gbk_chinese_ci
skip-name-resolve
innodb_buffer_pool_size=32M
innodb_log_file_size=16M
binlog_format=ROW
default_storage_engine=InnoDB
innodb_autoinc_lock_mode=2
wsrep_on=ON
wsrep_provider=$provider
wsrep_cluster_name=mis-test-$sqlbase
wsrep_cluster_address=gcomm://$members
wsrep_node_name=node$n
wsrep_node_address=127.0.0.1
wsrep_provider_options="gmcast.listen_addr=tcp://127.0.0.1:$((gcommbase + n - 1));ist.recv_addr=127.0.0.1:$((istbase + n - 1));gcache.size=32M"
wsrep_sst_receive_address=127.0.0.1:$((sstbase + n - 1))
wsrep_sst_method=mariabackup
wsrep_sst_auth="sst:$sstpw"

[sst]
socket=$dir/node$n.sock
EOF
    )
    write_client_options "$(client_of "$n")" "$(port_of "$n")"
  done
}

# A node's last committed position after a crash, so that it rejoins by an incremental transfer
# instead of a full copy: written into grastate.dat, where the server looks for it.
recover_position() {
  local n=$1 data; data=$(datadir_of "$n")
  local state="$data/grastate.dat"
  [ -f "$state" ] || return 0
  grep -q '^seqno: *-1' "$state" || return 0
  local log="$dir/node$n.recover"
  mariadbd --defaults-file="$(cnf_of "$n")" --user=root --wsrep-recover --log-error="$log" >/dev/null 2>&1 || true
  local pos; pos=$(sed -n 's/.*WSREP: Recovered position: *//p' "$log" | tail -1)
  local seqno=${pos##*:} uuid=${pos%:*}
  # Nothing to go on (a state transfer that failed half-way): a full copy it is.
  case "$uuid" in ''|00000000-0000-0000-0000-000000000000) return 0 ;; esac
  [ -n "$seqno" ] && [ "$seqno" != -1 ] || return 0
  sed -i -e "s/^uuid:.*/uuid:    $uuid/" -e "s/^seqno:.*/seqno:   $seqno/" "$state"
}

safe_to_bootstrap() { grep -q '^safe_to_bootstrap: *1' "$(datadir_of "$1")/grastate.dat" 2>/dev/null; }
seqno_of() { sed -n 's/^seqno: *//p' "$(datadir_of "$1")/grastate.dat" 2>/dev/null || echo -1; }

wait_ready() {
  local n=$1 i
  for ((i = 0; i < wait_limit * 2; i++)); do
    ready "$n" && return 0
    running "$n" || { tail -20 "$dir/node$n.err" >&2 || true; die "node $n ended while starting; see $dir/node$n.err"; }
    sleep 0.5
  done
  tail -20 "$dir/node$n.err" >&2 || true
  die "node $n not ready after ${wait_limit}s; see $dir/node$n.err"
}

launch() { # node [server options]
  local n=$1; shift
  mkdir -p "$(datadir_of "$n")"
  local pidfile="$dir/node$n.pid" i
  rm -f "$pidfile"
  # In a session of its own, whoever started this script; the shell notes its own process id,
  # which the server keeps (exec), so the id is the server's in any case.
  setsid -f sh -c 'echo $$ > "$1"; shift; exec "$@"' sh "$pidfile" \
    mariadbd --defaults-file="$(cnf_of "$n")" --user=root "$@" </dev/null >/dev/null 2>&1
  for ((i = 0; i < 100; i++)); do [ -s "$pidfile" ] && break; sleep 0.05; done
}

# The first node of a new cluster: a fresh data folder with root's password and the schema.
create_cluster() {
  local data; data=$(datadir_of 1)
  mkdir -p "$data"
  mariadb-install-db --defaults-file="$(cnf_of 1)" --user=root --wsrep-on=OFF \
    --auth-root-authentication-method=normal --skip-test-db >"$dir/install-db.log" 2>&1 \
    || { cat "$dir/install-db.log" >&2; exit 1; }
  launch 1 --wsrep-new-cluster
  local i
  for ((i = 0; i < 120; i++)); do
    mariadb -uroot --socket="$dir/node1.sock" -e "select 1" >/dev/null 2>&1 && break; sleep 0.5
  done
  local sql_pw=${password//\\/\\\\}; sql_pw=${sql_pw//\'/\\\'}
  local sstpw; sstpw=$(cat "$dir/sst.secret")
  {
    echo "DELETE FROM mysql.global_priv WHERE User='' OR (User='root' AND Host NOT IN ('localhost','127.0.0.1','::1'));"
    echo "FLUSH PRIVILEGES;"
    for h in localhost 127.0.0.1 ::1; do echo "ALTER USER IF EXISTS 'root'@'$h' IDENTIFIED BY '$sql_pw';"; done
    echo "CREATE USER IF NOT EXISTS 'root'@'%' IDENTIFIED BY '$sql_pw';"
    echo "GRANT ALL PRIVILEGES ON *.* TO 'root'@'%' WITH GRANT OPTION;"
    # The donor's backup account of a state transfer.
    echo "CREATE USER IF NOT EXISTS 'sst'@'localhost' IDENTIFIED BY '$sstpw';"
    echo "GRANT RELOAD, PROCESS, LOCK TABLES, BINLOG MONITOR ON *.* TO 'sst'@'localhost';"
    echo "CREATE DATABASE IF NOT EXISTS VesparinMIS CHARACTER SET gbk COLLATE gbk_chinese_ci;"
    echo "FLUSH PRIVILEGES;"
  } | mariadb -uroot --socket="$dir/node1.sock"
  mariadb --defaults-extra-file="$(client_of 1)" --default-character-set=utf8mb4 VesparinMIS < "$repo/db/schema.sql"
  wait_ready 1
}

any_running() { local n; for n in "${nodes[@]}"; do running "$n" && return 0; done; return 1; }

start_nodes() {
  local n
  if [ ! -d "$(datadir_of 1)/mysql" ] && ! any_running; then
    write_files
    create_cluster
  fi
  write_files
  local want=("$@")
  if ! any_running; then
    # The whole cluster was down: the node that stopped last (safe_to_bootstrap), or else the
    # one with the newest position, starts a new Primary component; the others join it.
    local first="" best=-2 s
    for n in "${nodes[@]}"; do recover_position "$n"; done
    for n in "${nodes[@]}"; do safe_to_bootstrap "$n" && first=$n && break; done
    if [ -z "$first" ]; then
      for n in "${want[@]}"; do
        s=$(seqno_of "$n"); [ -n "$s" ] || s=-1
        [ "$s" -gt "$best" ] && best=$s && first=$n
      done
      sed -i 's/^safe_to_bootstrap:.*/safe_to_bootstrap: 1/' "$(datadir_of "$first")/grastate.dat"
    fi
    launch "$first" --wsrep-new-cluster
    wait_ready "$first"
    echo "node $first: bootstrapped on 127.0.0.1:$(port_of "$first")"
  fi
  for n in "${want[@]}"; do
    running "$n" && continue
    recover_position "$n"
    launch "$n"
    # One joiner at a time: two full copies at once would share one donor.
    wait_ready "$n"
    echo "node $n: ready on 127.0.0.1:$(port_of "$n")"
  done
}

stop_node() {
  local n=$1 p i
  p=$(pid_of "$n")
  [ -n "$p" ] && kill -0 "$p" 2>/dev/null || return 0
  mariadb-admin --defaults-extra-file="$(client_of "$n")" --connect-timeout=2 shutdown >/dev/null 2>&1 || kill "$p" 2>/dev/null || true
  for ((i = 0; i < 240; i++)); do kill -0 "$p" 2>/dev/null || break; sleep 0.5; done
  kill -0 "$p" 2>/dev/null && die "node $n (pid $p) did not stop"
  echo "node $n: stopped"
}

kill_node() {
  local n=$1 p
  p=$(pid_of "$n")
  if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then
    kill -KILL "$p"
    while kill -0 "$p" 2>/dev/null; do sleep 0.1; done
    echo "node $n: killed"
  fi
}

action=${1:-}; shift || true
args=("$@")
kill_first=0
if [ "$action" = restart ] && [ "${args[0]:-}" = --kill ]; then kill_first=1; args=("${args[@]:1}"); fi
for n in "${args[@]}"; do check_node "$n"; done
[ ${#args[@]} -gt 0 ] || args=("${nodes[@]}")

case "$action" in
start) start_nodes "${args[@]}" ;;
stop)
  # The node stopped last is the one marked safe to bootstrap the next start from.
  for ((i = ${#args[@]} - 1; i >= 0; i--)); do stop_node "${args[$i]}"; done ;;
kill) [ $# -gt 0 ] || die "kill: name the nodes"; for n in "${args[@]}"; do kill_node "$n"; done ;;
restart)
  [ $# -gt 0 ] || die "restart: name the nodes"
  for n in "${args[@]}"; do
    if [ $kill_first = 1 ]; then kill_node "$n"; else stop_node "$n"; fi
  done
  start_nodes "${args[@]}" ;;
wait) for n in "${args[@]}"; do wait_ready "$n"; done ;;
status)
  for n in "${nodes[@]}"; do
    if running "$n"; then
      printf 'node %s 127.0.0.1:%s pid %s ready=%s state=%s cluster=%s size=%s\n' "$n" "$(port_of "$n")" \
        "$(pid_of "$n")" "$(status_var "$n" wsrep_ready)" "$(status_var "$n" wsrep_local_state_comment)" \
        "$(status_var "$n" wsrep_cluster_status)" "$(status_var "$n" wsrep_cluster_size)"
    else
      printf 'node %s 127.0.0.1:%s down (seqno %s, safe_to_bootstrap %s)\n' "$n" "$(port_of "$n")" \
        "$(seqno_of "$n")" "$(sed -n 's/^safe_to_bootstrap: *//p' "$(datadir_of "$n")/grastate.dat" 2>/dev/null)"
    fi
  done ;;
destroy)
  for n in "${nodes[@]}"; do kill_node "$n"; done
  rm -rf "$dir"
  echo "cluster removed: $dir" ;;
*) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
