#!/bin/bash
# Two SMS services with two simulated modems each on one private database:
#  1. ROWS rows (default 1000) are queued; one service is killed (SIGKILL) after a third of them
#     and started again. Counts the rows sent twice (the simulators' logs) and lost (no result),
#     the rows recorded failed, and messages per minute.
#  2. While a further batch goes out, one modem is unplugged: how soon the status table shows it
#     lost, and that its rows went out through the others.
#  Throughout, the oldest status row of a running service.
# Prints `TorvanixSMS /status` at the end.
#   bench/sms-pool.sh [--dist DIR] [--rows N]
# Starts its own server on port ${BENCH_PORT:-4619} with a throw-away data folder. The services
# run with shortened timers (configuration after 0.5 s, 10 ms between rows) and the modem's
# pauses a tenth of the shipped; the status is written every minute, as shipped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
dist="$repo/build/dist"; rows=1000
while [ $# -gt 0 ]; do
  case "$1" in
    --dist) dist=$2; shift 2 ;;
    --rows) rows=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
# shellcheck source=bench/sms-common.sh
source "$here/sms-common.sh"
bench_dist "$dist"
export MIS_DB_PORT=${BENCH_PORT:-4619}
work=$(mktemp -d /tmp/sms-pool-bench.XXXXXX)
pids=()
cleanup() {
  bench_stop_started
  "$repo/scripts/db.sh" stop --dist "$dist" --datadir "$work/data" >/dev/null 2>&1 || true
  if [ -n "${BENCH_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

"$repo/scripts/db.sh" start --dist "$dist" --datadir "$work/data" >/dev/null
source "$repo/scripts/client-options.sh"
opt="$work/client.cnf"; write_client_options "$opt" "$MIS_DB_PORT"
sql() { mariadb --defaults-extra-file="$opt" --default-character-set=utf8mb4 -N -B VesparinMIS -e "$1"; }

# Four modems on a network that takes a little while to answer, so that the kill finds sends
# in hand.
bench_start_modems 100

start_service() { bench_start_service "$1" "$2" 0.1; } # name ports
queue() { # first count
  sql "insert into sendsms (DESTMOBILE, MSG, Operator, SubmitTime)
       select concat('139', lpad(seq, 8, '0')), concat('pool row ', seq), 'bench', now()
       from seq_$1_to_$(( $1 + $2 - 1 ))"
}
done_count() { sql "select count(*) from sendsms where sendtime is not null"; }
max_age=0
note_age() {
  local a
  a=$(sql "select coalesce(max(timestampdiff(second, heartbeat, now())), 0) from smsstatus
           where holder in (select holder from smsstatus where port='' and state='running'
                            and timestampdiff(second, heartbeat, now()) < 120)" 2>/dev/null) || a=0
  [ "$a" -gt "$max_age" ] && max_age=$a
  return 0
}
wait_done() { # count limit_seconds
  local deadline=$(( SECONDS + $2 ))
  while [ "$(done_count)" -lt "$1" ] && [ $SECONDS -lt $deadline ]; do note_age; sleep 1; done
}

# ---- 1. 1,000 rows, one service killed in the middle ----
queue 1 "$rows"
t0=$(date +%s.%N)
start_service a "$work/ports/COM1,$work/ports/COM2"; a=$started
start_service b "$work/ports/COM3,$work/ports/COM4"
wait_done $(( rows / 3 )) 600
kill -9 "$a"
killed_at=$(done_count)
echo "service a killed (SIGKILL) with $killed_at of $rows rows done"
start_service a "$work/ports/COM1,$work/ports/COM2"
wait_done "$rows" 900
t1=$(date +%s.%N)
done1=$(done_count)

succeeded=$(sql "select count(*) from sendsms where sendresult='发送成功'")
failed=$(sql "select count(*) from sendsms where sendresult='发送失败'")
lost=$(( rows - done1 ))
minutes=$(echo "($t1 - $t0) / 60" | bc -l)
printf 'rows %d: sent %d, failed %d (in hand at the kill: at most one per modem), lost %d, sent twice %d\n' \
  "$rows" "$succeeded" "$failed" "$lost" "$(bench_sent_twice)"
printf '4 modems: %.0f messages per minute (wall time %.1f s, with the kill and restart)\n' \
  "$(echo "$rows / $minutes" | bc -l)" "$(echo "$t1 - $t0" | bc -l)"
sql "select WarningMSG from warning where WarningMSG like '%可能已发出%'" | sed 's/^/  warning: /'

# ---- 2. one modem unplugged while rows go out ----
second=200
queue $(( rows + 1 )) "$second"
wait_done $(( rows + 20 )) 300
control "unplug COM4"
unplugged=$SECONDS
lost_after=""
deadline=$(( SECONDS + 180 ))
while [ $SECONDS -lt $deadline ]; do
  note_age
  if [ "$(sql "select state from smsstatus where port='$work/ports/COM4'" 2>/dev/null)" = lost ]; then
    lost_after=$(( SECONDS - unplugged )); break
  fi
  sleep 1
done
wait_done $(( rows + second )) 600
done2=$(( $(done_count) - rows ))
com4=$(grep -c '"event":"sent"' "$work/logs/COM4.log" || true)
printf 'unplugged COM4: status "lost" after %s s; %d of %d further rows done (%s sent twice overall)\n' \
  "${lost_after:-never}" "$done2" "$second" "$(bench_sent_twice)"
echo "oldest status row of a running service seen: $max_age s"
# The status as the next minute's refresh shows it, with the figures of the whole run.
mark=$(sql "select now()")
deadline=$(( SECONDS + 70 ))
while [ "$(sql "select count(*) from smsstatus where port='' and heartbeat < '$mark'")" != 0 ] && [ $SECONDS -lt $deadline ]; do
  note_age; sleep 1
done
echo
echo "TorvanixSMS /status:"
"$dist/TorvanixSMS" /status
[ -z "${BENCH_KEEP:-}" ] || sql "select * from warning order by id" >"$work/warnings.txt"
