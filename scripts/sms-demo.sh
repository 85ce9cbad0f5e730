#!/bin/bash
# A short demonstration of the SMS service of an installation folder: a stand-in HTTP gateway
# (gatewaysim) on 127.0.0.1, a gateway configuration pointing at it (only when SMSConfig is
# empty), one queued message, and TorvanixSMS run in the foreground until the message has left;
# then the service is stopped as the service manager stops it (SIGTERM).
#   sms-demo.sh [--dist DIR]      the database server of DIR must be running (scripts/db.sh start)
# The schedule is shortened for the demonstration (MIS_SMS_TIMER_SCALE=0.1: configuration after
# 2 s, first pass after 3 s); an installation runs with the full intervals (20 s and 30 s).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dist="$repo/build/dist"
while [ $# -gt 0 ]; do
  case "$1" in
    --dist) dist=$2; shift 2 ;;
    *) echo "sms-demo.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
dist=$(cd "$dist" && pwd)
port=${MIS_DB_PORT:-4600}

work=$(mktemp -d /tmp/sms-demo.XXXXXX)
gw_pid=""; sms_pid=""
cleanup() {
  [ -n "$sms_pid" ] && kill "$sms_pid" 2>/dev/null || true
  [ -n "$gw_pid" ] && kill "$gw_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The password reaches the client only through an owner-only option file.
source "$repo/scripts/client-options.sh"
optfile="$work/client.cnf"
write_client_options "$optfile" "$port"
sql() { mariadb --defaults-extra-file="$optfile" --default-character-set=utf8mb4 -N -B VesparinMIS -e "$1"; }

sql "select 1" >/dev/null || { echo "sms-demo: the database server does not answer on port $port" >&2; exit 1; }

"$dist/gatewaysim" --port 0 --log "$work/gateway.log" 2>"$work/gateway.err" &
gw_pid=$!
for _ in $(seq 1 50); do grep -q listening "$work/gateway.err" 2>/dev/null && break; sleep 0.1; done
url="$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/gateway.err")sms"
[ "$url" != "sms" ] || { echo "sms-demo: gatewaysim did not start" >&2; cat "$work/gateway.err" >&2; exit 1; }

if [ "$(sql "select count(*) from SMSConfig")" = 0 ]; then
  sql "insert into SMSConfig (SMSType, url, loginname, password) values ('HTTP', '$url', 'demo', 'demo')"
else
  first_url=$(sql "select url from SMSConfig limit 1")
  case "$first_url" in
    http://127.0.0.1:*/sms) sql "update SMSConfig set url='$url' where url='$first_url'" ;;
    *) echo "sms-demo: SMSConfig already holds a configuration ($first_url); not touching it, no demo."; exit 0 ;;
  esac
fi
id=$(sql "insert into sendsms (DESTMOBILE, MSG, Operator, SubmitTime) values ('13800138000', '您好，这是一条演示短信。', 'sms-demo', now()); select last_insert_id();")
echo "Queued message $id for 13800138000; gateway stand-in at $url"

MIS_SMS_TIMER_SCALE=0.1 "$dist/TorvanixSMS" 2>"$work/service.err" &
sms_pid=$!
echo "TorvanixSMS running (pid $sms_pid), waiting for the send pass ..."
result=""
for _ in $(seq 1 60); do
  result=$(sql "select concat(sendtime, ' ', sendresult) from sendsms where id=$id and sendtime is not null")
  [ -n "$result" ] && break
  kill -0 "$sms_pid" 2>/dev/null || break
  sleep 0.5
done
kill -TERM "$sms_pid"; status=0; wait "$sms_pid" || status=$?; sms_pid=""
echo "TorvanixSMS stopped with exit status $status"
echo "--- gateway log"; cat "$work/gateway.log"
echo "--- message $id: ${result:-not sent}"
echo "--- warnings of the service:"; sql "select WarningTime, WarningLevel, WarningMSG from warning order by id desc limit 3"
[ -s "$work/service.err" ] && { echo "--- service errors:"; cat "$work/service.err"; }
[ -n "$result" ] && [ "$status" = 0 ]
