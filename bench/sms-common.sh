# shellcheck shell=bash disable=SC2154
# What the SMS benches share (sourced, bash): the installation folder, four simulated modems on
# one simulator, the services' start with shortened timers, the texts the simulators sent.
# The caller sets `work` (its work folder), `pids=()` and a function `sql` before it uses them.

# Sets `dist` to the absolute path of folder $1, which must hold the service and the simulator.
bench_dist() {
  dist=$(cd "$1" && pwd)
  local f
  for f in TorvanixSMS modemsim; do
    [ -x "$dist/$f" ] || { echo "bench: $dist/$f missing (build the suite)" >&2; exit 1; }
  done
}

# A line to the simulator's standard input, and a moment for it to act.
control() { echo "$1" >&7; sleep 0.2; }

# Four modems on one simulator, one terminal each, linked as $work/ports/COM1 .. COM4, each
# answering a PDU after $1 ms, and a row of SMSConfig for each. Their logs in $work/logs.
bench_start_modems() {
  mkdir -p "$work/ports" "$work/logs"
  mkfifo "$work/sim.in"
  "$dist/modemsim" --pool 4 --dir "$work/ports" --log-dir "$work/logs" <"$work/sim.in" >"$work/sim.out" 2>&1 &
  pids+=($!)
  exec 7>"$work/sim.in"
  for _ in $(seq 1 100); do grep -q '^ready' "$work/sim.out" && break; sleep 0.1; done
  grep -q '^ready' "$work/sim.out" || { echo "bench: modemsim did not start" >&2; cat "$work/sim.out" >&2; exit 1; }
  local k
  for k in 1 2 3 4; do control "COM$k: set PDU delay $1"; done
  for k in 1 2 3 4; do
    sql "insert into SMSConfig (SMSType, SMSCenter, CommPort) values ('短信猫', '13800100500', '$work/ports/COM$k')"
  done
}

# bench_start_service NAME PORTS MODEM_SCALE [VAR=VALUE...]: a service in the background, its
# configuration after 0.5 s, its timers a twentieth, the modem's pauses times MODEM_SCALE; its
# output (and its warnings, where no system logger listens) in $work/NAME.out, its pid in
# `started`.
bench_start_service() {
  local name=$1 ports=$2 scale=$3
  shift 3
  env "$@" MIS_SMS_PORTS="$ports" MIS_SMS_SPOOL="$work/$name.spool" MIS_SMS_JOURNAL="$work/$name.journal" \
    MIS_SMS_TIMER_SCALE=0.05 MIS_SMS_CONFIG_MS=500 MIS_SMS_FIRST_PASS_MS=1000 MIS_SMS_MODEM_SCALE="$scale" \
    MIS_SMS_LINK_RETRY_MS=2000 "$dist/TorvanixSMS" >>"$work/$name.out" 2>&1 &
  pids+=($!)
  started=$!
}

# The texts the simulators took as sent, one a line; and how many were sent more than once.
bench_texts_sent() { cat "$work"/logs/*.log | grep '"event":"sent"' | sed 's/.*"text":"\([^"]*\)".*/\1/'; }
bench_sent_twice() { bench_texts_sent | sort | uniq -d | wc -l; }

# Ends what the bench started, and the simulator's input.
bench_stop_started() {
  local p
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  exec 7>&- 2>/dev/null || true
}
