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
dist=$(cd "$dist" && pwd)
for f in TorvanixSMS modemsim; do
  [ -x "$dist/$f" ] || { echo "bench: $dist/$f missing (build the suite)" >&2; exit 1; }
done
export MIS_DB_PORT=${BENCH_PORT:-4619}
work=$(mktemp -d /tmp/sms-pool-bench.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  exec 7>&- 2>/dev/null || true
  "$repo/scripts/db.sh" stop --dist "$dist" --datadir "$work/data" >/dev/null 2>&1 || true
  if [ -n "${BENCH_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

"$repo/scripts/db.sh" start --dist "$dist" --datadir "$work/data" >/dev/null
source "$repo/scripts/client-options.sh"
opt="$work/client.cnf"; write_client_options "$opt" "$MIS_DB_PORT"
sql() { mariadb --defaults-extra-file="$opt" --default-character-set=utf8mb4 -N -B VesparinMIS -e "$1"; }

# Four modems on one simulator, one terminal each, linked as $work/ports/COM1 .. COM4.
mkdir -p "$work/ports" "$work/logs"
mkfifo "$work/sim.in"
"$dist/modemsim" --pool 4 --dir "$work/ports" --log-dir "$work/logs" <"$work/sim.in" >"$work/sim.out" 2>&1 &
pids+=($!)
exec 7>"$work/sim.in"
for _ in $(seq 1 100); do grep -q '^ready' "$work/sim.out" && break; sleep 0.1; done
grep -q '^ready' "$work/sim.out" || { echo "bench: modemsim did not start" >&2; cat "$work/sim.out" >&2; exit 1; }
control() { echo "$1" >&7; sleep 0.2; }
# A network that takes a little while to answer, so that the kill finds sends in hand.
for k in 1 2 3 4; do control "COM$k: set PDU delay 100"; done

for k in 1 2 3 4; do
  sql "insert into SMSConfig (SMSType, SMSCenter, CommPort) values ('短信猫', '13800100500', '$work/ports/COM$k')"
done

start_service() { # name ports
  MIS_SMS_PORTS="$2" MIS_SMS_SPOOL="$work/$1.spool" MIS_SMS_JOURNAL="$work/$1.journal" \
  MIS_SMS_TIMER_SCALE=0.05 MIS_SMS_CONFIG_MS=500 MIS_SMS_FIRST_PASS_MS=1000 MIS_SMS_MODEM_SCALE=0.1 \
  MIS_SMS_LINK_RETRY_MS=2000 \
    "$dist/TorvanixSMS" >>"$work/$1.out" 2>&1 &
  pids+=($!)
  started=$!
}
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

sent_twice() { cat "$work"/logs/*.log | grep '"event":"sent"' | sed 's/.*"text":"\([^"]*\)".*/\1/' | sort | uniq -d | wc -l; }
succeeded=$(sql "select count(*) from sendsms where sendresult='发送成功'")
failed=$(sql "select count(*) from sendsms where sendresult='发送失败'")
lost=$(( rows - done1 ))
minutes=$(echo "($t1 - $t0) / 60" | bc -l)
printf 'rows %d: sent %d, failed %d (in hand at the kill: at most one per modem), lost %d, sent twice %d\n' \
  "$rows" "$succeeded" "$failed" "$lost" "$(sent_twice)"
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
  "${lost_after:-never}" "$done2" "$second" "$(sent_twice)"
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
