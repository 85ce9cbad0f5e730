#!/usr/bin/python3
"""The SMS service against a database that hangs or answers slowly, and a modem port that stops
taking bytes: the figures the service's goals are held against.

  bench/sms-goals.py [--dist DIR] [--only hang,latency,stuck] [--window S] [--pairs N]
                     [--modem-scale F] [--hang S]

  hang     The database hangs for 25 s (a relay in front of it, bench/db_relay.py, takes
           connections and passes nothing): messages arrive at the modem one after another
           meanwhile (`cmt`, kept in the modem's store and read from there, as shipped). Prints
           the time from the message to its record in the receive spool (each, median, most),
           and the same with the database answering; after the database is back, how often each
           message was stored in RECVSMS (must be once) and the warnings that took a modem for
           silent or lost (must be none).
  latency  8 simulated modems on one queue, the database behind the relay: messages per minute
           over a window with no delay and with 50 ms added to every round trip, run back to
           back (--pairs N alternates the order), and the ratio (goal: at least 95 %).
  stuck    4 modems, the fourth in a simulator process of its own: messages per minute of the
           first three with all four healthy, and with the fourth's port stopped taking bytes
           (its simulator stopped with SIGSTOP and its terminal's buffer filled, so the service's
           writes to it go nowhere, like a wedged USB adapter), back to back, and the ratio
           (goal: at least 95 %).

The service runs with the shipped schedule and modem pauses (--modem-scale 1; only the first
configuration load and the first pass come sooner), from DIR (default build/dist: TorvanixSMS and
modemsim). Runs its own database server (scripts/db.sh) on port ${BENCH_PORT:-4619} with a
throw-away data folder; the relay listens on ${BENCH_RELAY_PORT:-4620}. Each figure is printed
with the load average (`uptime`) at its end. BENCH_KEEP=1 keeps the work folder.
Python 3 standard library only.
"""

import argparse
import os
import queue
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from db_relay import Relay  # noqa: E402


class BenchError(Exception):
    pass


def log(msg):
    print(time.strftime("%H:%M:%S ") + msg, flush=True)


def load():
    with open("/proc/loadavg") as f:
        return "load " + " ".join(f.read().split()[:3])


def wait_until(cond, limit, step=0.2):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if cond():
            return True
        time.sleep(step)
    return cond()


# ---------------------------------------------------------------------------------------------
class Database:
    def __init__(self, dist, work, port):
        self.dist, self.datadir, self.port = dist, os.path.join(work, "data"), port
        self.env = dict(os.environ, MIS_DB_PORT=str(port))
        self.optfile = os.path.join(work, "client.cnf")

    def _script(self, action):
        cmd = [os.path.join(REPO, "scripts/db.sh"), action, "--dist", self.dist, "--datadir", self.datadir]
        with open(os.path.join(os.path.dirname(self.datadir), "db.out"), "a") as out:
            return subprocess.run(cmd, env=self.env, stdout=out, stderr=subprocess.STDOUT, timeout=300).returncode

    def start(self):
        if self._script("start") != 0:
            raise BenchError("the database server did not start (db.out, data/mysqld.err)")
        subprocess.run(["bash", "-c", 'source "$1/scripts/client-options.sh"; write_client_options "$2" "$3"',
                        "_", REPO, self.optfile, str(self.port)], check=True, timeout=30)

    def stop(self):
        self._script("stop")

    def sql(self, statement):
        p = subprocess.run(["mariadb", "--defaults-extra-file=" + self.optfile, "--default-character-set=utf8mb4",
                            "-N", "-B", "VesparinMIS", "-e", statement],
                           capture_output=True, text=True, encoding="utf-8", errors="replace", timeout=60)
        if p.returncode != 0:
            raise BenchError("statement failed (%s): %s" % (p.stderr.strip(), statement[:100]))
        return [line.split("\t") for line in p.stdout.splitlines()]

    def value(self, statement):
        return int(self.sql(statement)[0][0])

    def reset(self):
        for t in ("sendsms", "SMSConfig", "warning", "RECVSMS"):
            self.sql("delete from %s" % t)
        for t in ("sendsmslease", "recvsmskey", "smsstatus"):
            try:
                self.sql("delete from %s" % t)
            except BenchError:
                pass  # made by the service on first use

    def queue(self, count, tag):
        self.sql("insert into sendsms (DESTMOBILE, MSG, Operator, SubmitTime) "
                 "select concat('139', lpad(seq, 8, '0')), concat('%s ', seq), 'bench', now() "
                 "from seq_1_to_%d" % (tag, count))

    def statement_counts(self):
        """The server's counters of prepared and plain statements since its start."""
        rows = self.sql("show global status where Variable_name in "
                        "('Com_stmt_prepare', 'Com_stmt_execute', 'Questions')")
        return {name.lower(): int(v) for name, v in rows}

    def warnings_like(self, pattern):
        return self.value("select count(*) from warning where WarningMSG like '%s'" % pattern)


class Simulator:
    """modemsim: a pool (--pool N, links DIR/COM1..N) or one modem (--link PATH), driven through
    a pipe; one answer line per control line."""

    def __init__(self, dist, work, name, pool=None, link=None):
        self.logs = os.path.join(work, "logs")
        os.makedirs(self.logs, exist_ok=True)
        exe = os.path.join(dist, "modemsim")
        if pool:
            self.modems = ["COM%d" % k for k in range(1, pool + 1)]
            args = [exe, "--pool", str(pool), "--dir", os.path.join(work, "ports"), "--log-dir", self.logs]
            self.ports = {m: os.path.join(work, "ports", m) for m in self.modems}
        else:
            m = os.path.basename(link)
            self.modems = [m]
            args = [exe, "--link", link, "--log", os.path.join(self.logs, m + ".log")]
            self.ports = {m: link}
        self.err = open(os.path.join(work, name + ".err"), "a")
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.err,
                                     text=True, encoding="utf-8", errors="replace", bufsize=1)
        self.answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self._next(20)
        if pool:
            while first != "ready":
                first = self._next(20)

    def _read(self):
        for line in self.proc.stdout:
            self.answers.put(line.strip())
        self.answers.put(None)

    def _next(self, limit):
        try:
            line = self.answers.get(timeout=limit)
        except queue.Empty:
            raise BenchError("modemsim did not answer")
        if line is None:
            raise BenchError("modemsim ended")
        return line

    def control(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self._next(10)
        if answer != "ok":
            raise BenchError("modemsim refused %r: %s" % (line, answer))

    def sent(self, modem):
        try:
            with open(os.path.join(self.logs, modem + ".log"), "rb") as f:
                return f.read().count(b'"event":"sent"')
        except OSError:
            return 0

    def quit(self):
        try:
            os.kill(self.proc.pid, signal.SIGCONT)
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Service:
    def __init__(self, dist, work, name, db_port, modem_scale, extra=None):
        self.work, self.name = work, name
        self.spool = os.path.join(work, name + ".spool")
        env = dict(os.environ, MIS_DB_PORT=str(db_port), MIS_SMS_SPOOL=self.spool,
                   MIS_SMS_JOURNAL=os.path.join(work, name + ".journal"),
                   MIS_SMS_CONFIG_MS="500", MIS_SMS_FIRST_PASS_MS="1000", MIS_SMS_MODEM_SCALE=str(modem_scale))
        for var in ("MIS_SMS_PORTS", "MIS_SMS_DB_HOST", "MIS_SMS_MAX_PARTS", "MIS_SMS_TIMER_SCALE",
                    "MIS_SMS_ROW_PAUSE_MS", "MIS_SMS_LINK_RETRY_MS", "MIS_SMS_MODEM_IDLE_MS", "MIS_SMS_STATUS_MS"):
            env.pop(var, None)
        env.update(extra or {})
        with open(os.path.join(work, name + ".out"), "a") as out:
            self.proc = subprocess.Popen([os.path.join(dist, "TorvanixSMS")], env=env, stdout=out,
                                         stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, cwd=work)

    def spool_records(self):
        try:
            with open(self.spool, "rb") as f:
                return sum(1 for line in f if line.startswith(b"R\t"))
        except OSError:
            return 0

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(30)

    def stop(self, limit=60):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                return self.proc.wait(limit)
            except subprocess.TimeoutExpired:
                self.kill()
        return self.proc.returncode


def keep_full(fd, stop):
    """Keeps a stopped modem's terminal buffer full: the service's writes find no room, also
    after it flushed the output it gave up on (on a pseudo-terminal that empties the other
    side's buffer)."""
    while not stop.is_set():
        try:
            while os.write(fd, b"\0" * 1024):
                pass
        except OSError:
            pass
        time.sleep(0.002)


# ---------------------------------------------------------------------------------------------
class Bench:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.db = Database(args.dist, work, args.db_port)
        self.figures = []

    def note(self, text):
        line = "%s   [%s]" % (text, load())
        self.figures.append(line)
        log(line)

    def run_folder(self, name):
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        return folder

    def configure(self, ports):
        for p in ports:
            self.db.sql("insert into SMSConfig (SMSType, SMSCenter, CommPort) values ('短信猫', '13800100500', '%s')" % p)

    def wait_initialised(self, ports, limit=120):
        def ready():
            return all(self.db.value("select count(*) from warning where WarningMSG = '%s：初始化成功'" % p) >= 1
                       for p in ports)
        if not wait_until(ready, limit, 0.5):
            raise BenchError("the modems were not initialised within %d s (see the run's .out)" % limit)

    # -- a. the database hangs -------------------------------------------------------------
    def hang(self):
        folder = self.run_folder("hang")
        self.db.reset()
        relay = Relay(self.args.relay_port, self.args.db_port)
        sim = Simulator(self.args.dist, folder, "sim", pool=1)
        self.configure(sim.ports.values())
        svc = Service(self.args.dist, folder, "service", self.args.relay_port, self.args.modem_scale)
        try:
            self.wait_initialised(sim.ports.values())
            time.sleep(3)
            texts = []

            def one(tag):
                n = len(texts) + 1
                text = "挂起%s%d号" % (tag, n)
                texts.append(text)
                before = svc.spool_records()
                t0 = time.monotonic()
                sim.control("COM1: cmt 1370000%04d %s" % (n, text))
                if not wait_until(lambda: svc.spool_records() > before, 20, 0.005):
                    return None
                return time.monotonic() - t0

            answering = [one("前") for _ in range(3)]
            for _ in range(3):
                time.sleep(0.7)
            relay.hang()
            hung_at = time.monotonic()
            log("database hangs for %d s" % self.args.hang)
            during = []
            k = 0
            while time.monotonic() - hung_at < self.args.hang - 4:
                during.append(one("中"))
                k += 1
                time.sleep(0.35 + 0.45 * (k % 3))  # messages at several phases of the service's waits
            time.sleep(max(0.0, self.args.hang - (time.monotonic() - hung_at)))
            held = relay.held()
            relay.resume()
            log("database answers again (%d bytes had been held)" % held)
            total = len(texts)
            stored_all = wait_until(lambda: self.db.value("select count(*) from RECVSMS") >= total, 90, 0.5)
            time.sleep(5)  # a second copy would come now
            counts = {t: self.db.value("select count(*) from RECVSMS where MSG = '%s'" % t) for t in texts}
            silent = self.db.warnings_like("%短信猫无应答%")
            lost = self.db.warnings_like("%端口已断开%")

            def fmt(xs):
                got = [x for x in xs if x is not None]
                if not got:
                    return "none reached the spool"
                return "median %.2f s, most %.2f s, n=%d%s" % (
                    statistics.median(got), max(got), len(got),
                    "" if len(got) == len(xs) else ", %d not within 20 s" % (len(xs) - len(got)))
            self.note("hang: to the spool, database answering: %s" % fmt(answering))
            self.note("hang: to the spool, database hanging %d s: %s (each: %s)" % (
                self.args.hang, fmt(during), " ".join("-" if x is None else "%.2f" % x for x in during)))
            self.note("hang: after it answered: %d of %d messages stored once, %d more than once, %d not at all%s; "
                      "modem taken for silent %d times, lost %d" % (
                          sum(1 for c in counts.values() if c == 1), total,
                          sum(1 for c in counts.values() if c > 1), sum(1 for c in counts.values() if c == 0),
                          "" if stored_all else " (not all within 90 s)", silent, lost))
        finally:
            svc.kill()
            sim.quit()
            relay.close()

    # -- rate runs ---------------------------------------------------------------------------
    def rate_run(self, name, modems, relay_delay=None, last_apart=False, stuck=False):
        """Messages per minute over the window: of every modem, or with last_apart (the last modem
        in a simulator of its own) of the others, the last one's port stopped when stuck."""
        folder = self.run_folder(name)
        self.db.reset()
        self.db.queue(self.args.rows, name)
        relay = None
        sims = []
        slave = None
        stop_filling = threading.Event()
        try:
            if relay_delay is not None:
                relay = Relay(self.args.relay_port, self.args.db_port)
                relay.set_delay(relay_delay)
            if last_apart:
                sims.append(Simulator(self.args.dist, folder, "sim", pool=modems - 1))
                last = os.path.join(folder, "ports", "COM%d" % modems)
                sims.append(Simulator(self.args.dist, folder, "sim-last", link=last))
                # Held open from before the service's start (which then bars other openers): the
                # bench fills the terminal's buffer through it.
                slave = os.open(last, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            else:
                sims.append(Simulator(self.args.dist, folder, "sim", pool=modems))
            ports = [p for s in sims for p in s.ports.values()]
            self.configure(ports)
            svc = Service(self.args.dist, folder, "service",
                          self.args.relay_port if relay else self.args.db_port, self.args.modem_scale)
            try:
                self.wait_initialised(ports)
                time.sleep(self.args.warmup)
                healthy = [(s, m) for s in sims for m in s.modems]
                if last_apart:
                    healthy = [(s, m) for s, m in healthy if s is not sims[-1]]
                if stuck:
                    # Right behind a message it took: the service's next write to it comes at once,
                    # not after a network answer it would wait for.
                    last_sim, last_modem = sims[-1], sims[-1].modems[0]
                    taken = last_sim.sent(last_modem)
                    wait_until(lambda: last_sim.sent(last_modem) > taken, 60, 0.002)
                    os.kill(last_sim.proc.pid, signal.SIGSTOP)
                    stopped_at = self.db.value("select coalesce(max(id), 0) from warning")
                    filler = threading.Thread(target=keep_full, args=(slave, stop_filling), daemon=True)
                    filler.start()
                    log("%s: COM%d stopped, its terminal's buffer kept full" % (name, modems))
                start = sum(s.sent(m) for s, m in healthy)
                trips0 = relay.round_trips if relay else 0
                stmts0 = self.db.statement_counts()
                t0 = time.monotonic()
                time.sleep(self.args.window)
                count = sum(s.sent(m) for s, m in healthy) - start
                stmts = {k: v - stmts0[k] for k, v in self.db.statement_counts().items()}
                minutes = (time.monotonic() - t0) / 60
                rate = count / minutes
                extra = ""
                if stuck:
                    said = self.db.sql("select substring_index(WarningMSG, '：', -1), count(*) from warning "
                                       "where WarningMSG like '%%/COM%d：%%' and id > %d group by 1"
                                       % (modems, stopped_at))
                    extra = "; COM%d since its stop: %s" % (
                        modems, ", ".join("%s x%s" % (w, n) for w, n in said) or "no warning")
                if relay and count:
                    # Per message sent: the service's requests through the relay, and what the
                    # server ran (the bench's own few queries included).
                    extra += "; per message: %.1f round trips, %.1f prepared, %.1f executed, %.1f questions" % (
                        (relay.round_trips - trips0) / count, stmts["com_stmt_prepare"] / count,
                        stmts["com_stmt_execute"] / count, stmts["questions"] / count)
                self.note("%s: %d modems counted, %d messages in %.1f s: %.1f per minute%s" % (
                    name, len(healthy), count, minutes * 60, rate, extra))
                return rate
            finally:
                svc.kill()
        finally:
            for s in sims:
                s.quit()
            stop_filling.set()
            time.sleep(0.1)
            if slave is not None:
                os.close(slave)
            if relay:
                relay.close()

    def latency(self):
        rates = {0: [], 50: []}
        order = [0, 50]
        for p in range(self.args.pairs):
            for d in (order if p % 2 == 0 else order[::-1]):
                rates[d].append(self.rate_run("latency-%dms-%d" % (d, p + 1), 8, relay_delay=d))
        ratio = sum(rates[50]) / sum(rates[0]) if sum(rates[0]) else 0
        self.note("latency: 8 modems, 50 ms per round trip keeps %.1f %% of the rate without (goal >= 95 %%)"
                  % (100 * ratio))

    def stuck(self):
        rates = {False: [], True: []}
        for p in range(self.args.pairs):
            for s in ((False, True) if p % 2 == 0 else (True, False)):
                rates[s].append(self.rate_run("stuck-%s-%d" % ("one" if s else "none", p + 1), 4,
                                              last_apart=True, stuck=s))
        ratio = sum(rates[True]) / sum(rates[False]) if sum(rates[False]) else 0
        self.note("stuck: the other 3 modems keep %.1f %% of their rate with the 4th port stuck (goal >= 95 %%)"
                  % (100 * ratio))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dist", default=os.path.join(REPO, "build", "dist"))
    ap.add_argument("--only", default="hang,latency,stuck")
    ap.add_argument("--window", type=float, default=120, help="seconds counted per rate run")
    ap.add_argument("--warmup", type=float, default=15, help="seconds after the modems are ready")
    ap.add_argument("--pairs", type=int, default=1, help="back-to-back pairs per rate figure")
    ap.add_argument("--rows", type=int, default=3000, help="rows queued per rate run")
    ap.add_argument("--hang", type=float, default=25, help="seconds the database hangs")
    ap.add_argument("--modem-scale", type=float, default=1.0, help="MIS_SMS_MODEM_SCALE (1: shipped)")
    args = ap.parse_args()
    args.dist = os.path.abspath(args.dist)
    args.db_port = int(os.environ.get("BENCH_PORT", "4619"))
    args.relay_port = int(os.environ.get("BENCH_RELAY_PORT", "4620"))
    for f in ("TorvanixSMS", "modemsim"):
        if not os.access(os.path.join(args.dist, f), os.X_OK):
            print("sms-goals: %s/%s missing (build it)" % (args.dist, f), file=sys.stderr)
            return 2
    work = tempfile.mkdtemp(prefix="sms-goals.")
    bench = Bench(args, work)
    code = 0
    try:
        log("dist %s, work %s, database port %d, relay port %d" % (args.dist, work, args.db_port, args.relay_port))
        bench.db.start()
        for part in args.only.split(","):
            getattr(bench, part.strip())()
    except BenchError as e:
        log("bench: " + str(e))
        code = 2
    finally:
        bench.db.stop()
        if os.environ.get("BENCH_KEEP"):
            log("kept: " + work)
        else:
            subprocess.run(["rm", "-rf", work])
    print()
    print("\n".join(bench.figures))
    return code


if __name__ == "__main__":
    sys.exit(main())
