#!/bin/bash
# Two SMS services with two simulated modems each on a three-node Galera cluster
# (scripts/cluster.sh): service a on node 1, service b on node 2, ROWS rows (default 300).
#  1. While the rows go out, each service's own node is killed (SIGKILL) and started again,
#     in turn, KILLS times each (default 5). Counts rows sent twice (the simulators' logs), lost
#     (no result), recorded wrongly (result against the simulators' logs) and warning rows
#     stored twice, and the longest time a service with due rows sent nothing.
#  2. Node 1 is cut off from the others (not Primary, still answering) and a message arrives at
#     a modem of service a: how long until it is in RECVSMS.
# Prints `TorvanixSMS /status` taken while node 1 is down.
#   bench/sms-cluster.sh [--dist DIR] [--rows N] [--kills N] [--own-node-only]
# --own-node-only gives each service only its own node (MIS_DB_PORT), as a build without server
# lists has it. Ports: MIS_CLUSTER_PORT (default 4630) and the cluster script's others. The
# modems answer a PDU after BENCH_PDU_DELAY ms (default 500) with the shipped pauses
# (BENCH_MODEM_SCALE, default 1), so that the sends span the kills.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
dist="$repo/build/dist"; rows=300; kills=5; own_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --dist) dist=$2; shift 2 ;;
    --rows) rows=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    --own-node-only) own_only=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
# shellcheck source=bench/sms-common.sh
source "$here/sms-common.sh"
bench_dist "$dist"
base=${MIS_CLUSTER_PORT:-4630}
work=$(mktemp -d /tmp/sms-cluster-bench.XXXXXX)
export MIS_CLUSTER_DIR="$work/cluster"
cluster() { "$repo/scripts/cluster.sh" "$@" >>"$work/cluster.log" 2>&1; }
pids=()
cleanup() {
  bench_stop_started
  "$repo/scripts/cluster.sh" destroy >/dev/null 2>&1 || true
  if [ -n "${BENCH_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

cluster start
source "$repo/scripts/client-options.sh"
for n in 1 2 3; do write_client_options "$work/client$n.cnf" $((base + n - 1)); done
# Asks the first node of the list that answers.
sql() {
  local n
  for n in 3 1 2; do
    mariadb --defaults-extra-file="$work/client$n.cnf" --connect-timeout=2 --default-character-set=utf8mb4 \
      -N -B VesparinMIS -e "$1" 2>/dev/null && return 0
  done
  return 1
}

# Sends that take a while: the kills fall among them.
bench_start_modems "${BENCH_PDU_DELAY:-500}"

start_service() { # name own-node other-nodes ports
  local hosts="127.0.0.1:$((base + $2 - 1))" n
  for n in $3; do hosts="$hosts,127.0.0.1:$((base + n - 1))"; done
  local env=(MIS_SMS_DB_HOST="$hosts")
  [ $own_only = 1 ] && env=(MIS_SMS_DB_HOST=127.0.0.1 MIS_DB_PORT=$((base + $2 - 1)))
  bench_start_service "$1" "$4" "${BENCH_MODEM_SCALE:-1}" "${env[@]}"
}
sent_by() { cat "$@" 2>/dev/null | grep -c '"event":"sent"' || true; }
done_count() { sql "select count(*) from sendsms where sendtime is not null" || echo 0; }

sql "insert into sendsms (DESTMOBILE, MSG, Operator, SubmitTime)
     select concat('139', lpad(seq, 8, '0')), concat('cluster row ', seq), 'bench', now() from seq_1_to_$rows"
start_service a 1 "2 3" "$work/ports/COM1,$work/ports/COM2"
start_service b 2 "1 3" "$work/ports/COM3,$work/ports/COM4"

# The longest stretch in which a service's modems sent nothing while rows were due, sampled
# every 0.5 s.
declare -A last_count last_change longest
for s in a b; do last_count[$s]=0; last_change[$s]=$(date +%s.%N); longest[$s]=0; done
logs_of() { [ "$1" = a ] && echo "$work/logs/COM1.log $work/logs/COM2.log" || echo "$work/logs/COM3.log $work/logs/COM4.log"; }
sample() {
  local now s c due
  now=$(date +%s.%N)
  due=$(sql "select count(*) from sendsms where sendtime is null" || echo 1)
  for s in a b; do
    # shellcheck disable=SC2046
    c=$(sent_by $(logs_of $s))
    if [ "$c" != "${last_count[$s]}" ] || [ "$due" = 0 ]; then
      last_count[$s]=$c; last_change[$s]=$now
    else
      local gap; gap=$(echo "$now - ${last_change[$s]}" | bc -l)
      if [ "$(echo "$gap > ${longest[$s]}" | bc -l)" = 1 ]; then longest[$s]=$gap; fi
    fi
  done
  return 0
}
watch_for() { local until=$(( SECONDS + $1 )); while [ $SECONDS -lt $until ]; do sample; sleep 0.5; done; }

# The database server service a's own status row names.
a_server() {
  sql "select dbserver from smsstatus where port='' and holder in
       (select holder from smsstatus where port='$work/ports/COM1')" || true
}

# Wait for the first sends, then kill the services' nodes in turn.
until [ "$(done_count)" -ge 10 ]; do sleep 0.5; done
for s in a b; do last_change[$s]=$(date +%s.%N); done
status_taken=""
for round in $(seq 1 "$kills"); do
  for n in 1 2; do
    cluster kill "$n"
    echo "round $round: node $n killed with $(done_count) of $rows rows done"
    killed_at=$(date +%s.%N)
    watch_for 4
    if [ -z "$status_taken" ] && [ "$n" = 1 ]; then
      # Service a's status row names the node it moved to once the others have let node 1 go
      # (they hold commits meanwhile); /status then, while node 1 is still down.
      until [ "$(a_server)" != "" ] && [ "$(a_server)" != "127.0.0.1:$base" ] ||
            [ "$(echo "$(date +%s.%N) - $killed_at > 30" | bc -l)" = 1 ]; do sample; sleep 0.5; done
      status_after=$(echo "$(date +%s.%N) - $killed_at" | bc -l)
      status_server=$(a_server)
      MIS_SMS_DB_HOST="127.0.0.1:$base,127.0.0.1:$((base + 1)),127.0.0.1:$((base + 2))" \
        "$dist/TorvanixSMS" /status >"$work/status.txt" 2>&1 || true
      status_taken=1
    fi
    cluster start "$n" &
    local_start=$!
    while kill -0 $local_start 2>/dev/null; do sample; sleep 0.5; done
    wait $local_start || echo "  node $n did not come back (see $work/cluster.log)"
    watch_for 2
  done
done
deadline=$(( SECONDS + 600 ))
while [ "$(done_count)" -lt "$rows" ] && [ $SECONDS -lt $deadline ]; do sample; sleep 0.5; done

twice=$(bench_sent_twice)
lost=$(sql "select count(*) from sendsms where sendtime is null")
bench_texts_sent | sort -u >"$work/sent.txt"
sql "select MSG, sendresult from sendsms" >"$work/results.txt"
wrong=0
while IFS=$'\t' read -r msg result; do
  if grep -qxF "$msg" "$work/sent.txt"; then
    if [ "$result" != 发送成功 ] && [ -n "$result" ]; then wrong=$((wrong + 1)); fi
  elif [ "$result" = 发送成功 ]; then
    wrong=$((wrong + 1))
  fi
done <"$work/results.txt"
# A warning stored twice is one the table holds more often than the services told it: each
# warning goes to the service's event log once (standard error here, where no system logger
# listens), however often its write to the table was tried. Two rows alike within one second
# are often two real events (a send's two format switches each say "：初始化成功").
sql "select WarningMSG from warning" >"$work/warnings.txt"
cat "$work"/a.out "$work"/b.out | sed -n 's/^SMS\[[0-9]*\]: //p' >"$work/told.txt"
stored_twice() {
  awk -F'\t' 'FILENAME == ARGV[1] { told[$0]++; next } { table[$0]++ }
    END { for (m in table) if (table[m] > told[m]) printf "%d\t%s\n", table[m] - told[m], m }' \
    "$work/told.txt" "$work/warnings.txt" | sort -rn
}
dup_warnings=$(stored_twice | awk -F'\t' '{ n += $1 } END { print n + 0 }')
# Where a system logger listens the services tell it, not their standard error.
[ -s "$work/told.txt" ] || dup_warnings="unknown (no warnings on the services' standard error)"
alike=$(sql "select coalesce(sum(n - 1), 0) from (select count(*) n from warning
             group by WarningMSG, WarningTime, WarningLevel having count(*) > 1) d")
# Only a link's start-up dialogue asks for the SIM (a send's format switches set the modem up
# again too): more than one each would be a link started again.
setups=$(cat "$work"/logs/*.log | grep -c '"command":"AT+CPIN?"' || true)
printf 'rows %d, %d kills of each service'"'"'s node: sent twice %d, lost %d, recorded wrongly %d, warning rows stored twice %s\n' \
  "$rows" "$kills" "$twice" "$lost" "$wrong" "$dup_warnings"
printf 'longest time without sending while rows were due: service a %.1f s, service b %.1f s\n' \
  "${longest[a]}" "${longest[b]}"
printf 'start-up dialogues of the 4 modems (4: no link started again): %d; warning rows alike within one second (two events or one stored twice): %d\n' \
  "$setups" "$alike"
sql "select WarningMSG from warning where WarningMSG like '%可能已发出%'" | sed 's/^/  warning: /' || true
stored_twice | head -10 | sed 's/^/  stored twice: /' || true

# ---- 2. a message received while service a's node is not Primary ----
mariadb --defaults-extra-file="$work/client1.cnf" -e "SET GLOBAL wsrep_provider_options='gmcast.isolate=1'"
until [ "$(mariadb --defaults-extra-file="$work/client1.cnf" -N -B -e "show status like 'wsrep_ready'" | cut -f2)" = OFF ]; do sleep 0.2; done
t0=$(date +%s.%N)
control "COM1: cmt 13712340000 not-primary-message"
stored=""
while [ "$(echo "$(date +%s.%N) - $t0 < 90" | bc -l)" = 1 ]; do
  if [ "$(sql "select count(*) from RECVSMS where MSG='not-primary-message'")" != 0 ]; then
    stored=$(echo "$(date +%s.%N) - $t0" | bc -l); break
  fi
  sleep 0.2
done
mariadb --defaults-extra-file="$work/client1.cnf" -e "SET GLOBAL wsrep_provider_options='gmcast.isolate=0'"
if [ -n "$stored" ]; then
  printf 'message received while node 1 was not Primary: stored after %.1f s\n' "$stored"
else
  echo "message received while node 1 was not Primary: not stored within 90 s"
fi
echo
printf 'TorvanixSMS /status, taken while node 1 was down, %.1f s after its kill; service a'"'"'s row names %s:\n' \
  "${status_after:-0}" "${status_server:-no server}"
cat "$work/status.txt"
