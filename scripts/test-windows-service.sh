#!/bin/bash
# TorvanixSMS.exe as a Windows service under wine, against the Linux database server: registered
# with "/install /silent", started and stopped by the service control manager ("net start SMS",
# "net stop SMS"), a queued row sent through the HTTP gateway stand-in and one through the modem
# simulator on COM1 (the prefix's COM1 names the simulator's pseudo-terminal), the stop warning
# in the warning table after each stop, and "/uninstall /silent" removing the service again.
# Needs build/win64/dist, or the build MIS_WIN_BUILD names (scripts/test-windows.sh builds it) and the Linux build (gatewaysim,
# modemsim, the database server of scripts/db.sh). Port: MIS_DB_PORT (default 4600), free.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
DIST=$ROOT/${MIS_WIN_BUILD:-build/win64}/dist
LINUX=$ROOT/build/dist
port=${MIS_DB_PORT:-4600}
gwport=${MIS_TEST_GATEWAY_PORT:-4619}
password=${MIS_DB_PASSWORD:-'RiverOak#~+$'}

work=$(mktemp -d /tmp/mis-winsvc.XXXXXX)
pids=()
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  MIS_DB_PORT=$port scripts/db.sh stop --datadir "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
log() { echo "[windows service] $*"; }

MIS_DB_PORT=$port scripts/db.sh start --datadir "$work/db" >/dev/null
sql() {
  mariadb -h127.0.0.1 -P"$port" -uroot -p"$password" --default-character-set=utf8mb4 -N -B VesparinMIS -e "$1"
}
# Polls a query until it prints want, for up to limit seconds.
wait_for() {
  local query=$1 want=$2 limit=$3 got=""
  for _ in $(seq 1 $((limit * 2))); do
    got=$(sql "$query" 2>/dev/null || true)
    [ "$got" = "$want" ] && return 0
    sleep 0.5
  done
  echo "  last answer: '$got'" >&2
  return 1
}

# A service gets the environment of the service manager, which wine builds from the registry's
# system environment when the prefix starts: the service's settings go there, then the prefix is
# started again.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
mkdir -p "$work/spool"
wineboot --init >/dev/null 2>&1
wineserver -w
envkey='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
setting() { wine reg add "$envkey" /v "$1" /t REG_SZ /d "$2" /f >/dev/null 2>&1; }
setting MIS_DB_PORT "$port"
setting MIS_DB_PASSWORD "$password"
setting MIS_SMS_TIMER_SCALE 0.05
setting MIS_SMS_MODEM_SCALE 0.2
setting MIS_SMS_SPOOL "$(winepath -w "$work/spool/RecvSMS.spool")"
setting MIS_SMS_JOURNAL "$(winepath -w "$work/spool/SendSMS.journal")"
# COM1 is the modem simulator's device. wine's mount manager makes the prefix's com links when
# the prefix starts, from this key (a link made by hand is replaced by the first serial device).
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$work/modem" /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
wineserver -w
# Under wine a service is a system process: when the last ordinary program of the prefix ends,
# services get the shut-down control and are ended. On Windows services outlive every program;
# here a command interpreter waiting on its input stands in for the rest of the machine.
mkfifo "$work/keeper.in"
wine cmd <"$work/keeper.in" >/dev/null 2>&1 &
keeper=$!
pids+=($keeper)
exec 8>"$work/keeper.in"

svc() { wine "$DIST/TorvanixSMS.exe" "$@"; }

log "registering the service"
svc /install /silent || fail "TorvanixSMS.exe /install /silent"
wine sc query SMS 2>/dev/null | tr -d '\r' | grep -q "SERVICE_NAME: SMS" || fail "the service SMS is not registered"

# HTTP gateway.
"$LINUX/gatewaysim" --port "$gwport" --answer "0" --log "$work/gateway.log" >/dev/null 2>&1 8>&- &
pids+=($!)
sql "DELETE FROM SMSConfig; INSERT INTO SMSConfig (SMSType, url, loginname, password)
     VALUES ('网关', 'http://127.0.0.1:$gwport/send', 'tester', 'secret');
     INSERT INTO sendsms (DESTMOBILE, MSG, dingshi) VALUES ('13912345678', '视窗服务经网关', NOW() - INTERVAL 1 MINUTE);"
log "starting it (HTTP gateway)"
wine net start SMS >/dev/null 2>&1 || fail "net start SMS"
wait_for "SELECT sendresult FROM sendsms WHERE MSG='视窗服务经网关'" "发送成功" 60 ||
  fail "the queued row was not sent through the gateway"
grep -q "TO_MOBILE=13912345678" "$work/gateway.log" 2>/dev/null || fail "the gateway did not get the post"
wine net stop SMS >/dev/null 2>&1 || fail "net stop SMS"
stops="SELECT COUNT(*) FROM warning WHERE WarningMSG LIKE '%短信服务器停止提供服务%'"
wait_for "$stops" "1" 30 || fail "no stop warning"

# Modem on COM1.
mkfifo "$work/modem.in"
"$LINUX/modemsim" --keep --link "$work/modem" --log "$work/modem.log" <"$work/modem.in" >"$work/modem.out" 2>&1 8>&- &
pids+=($!)
exec 7>"$work/modem.in" # keeps the simulator's standard input open
for _ in $(seq 1 50); do [ -e "$work/modem" ] && break; sleep 0.1; done
sql "UPDATE SMSConfig SET SMSType='短信猫', CommPort='COM1', SMSCenter='13800100500';
     INSERT INTO sendsms (DESTMOBILE, MSG, dingshi) VALUES ('13912345678', '视窗服务经短信猫', NOW() - INTERVAL 1 MINUTE);"
log "starting it again (modem on COM1)"
wine net start SMS >/dev/null 2>&1 || fail "net start SMS (modem)"
wait_for "SELECT sendresult FROM sendsms WHERE MSG='视窗服务经短信猫'" "发送成功" 120 ||
  fail "the queued row was not sent through the modem"
grep -q '"event":"sent".*视窗服务经短信猫' "$work/modem.log" 2>/dev/null || fail "the modem did not send the message"
wine net stop SMS >/dev/null 2>&1 || fail "net stop SMS (modem)"
wait_for "$stops" "2" 30 || fail "no stop warning (modem)"
exec 7>&-

log "removing it"
svc /uninstall /silent || fail "TorvanixSMS.exe /uninstall /silent"
if wine sc query SMS 2>/dev/null | tr -d '\r' | grep -q "SERVICE_NAME: SMS"; then fail "the service is still registered"; fi

if [ $status = 0 ]; then log "passed"; else
  echo "--- warnings" >&2; sql "SELECT WarningLevel, WarningMSG FROM warning ORDER BY id" >&2 || true
  echo "--- modem simulator" >&2; tail -20 "$work/modem.out" >&2 || true
fi
exit $status
