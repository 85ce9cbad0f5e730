#!/usr/bin/python3
"""Crash-anywhere campaign of the SMS service against the modem simulator's own record.

Each round queues a few rows with unique texts, disturbs the service in one way picked at random
(plain; database cut: killed or stopped, started again; database hanging: SIGSTOP for seconds,
with a message arriving right behind the modem's answer to the next PDU; slow network answers:
`set PDU delay`; modem resets; incoming bursts: `cmt` messages, delivery receipts, sometimes a
message behind a PDU's answer too), kills the service with SIGKILL
0.2 .. 6 s into the round and starts it again on the same journal and spool. At the end the last
service runs until every row has a result and every incoming message is stored (bounded), stops
on SIGTERM, and the tables are held against the simulator's logs:

  must be 0: rows lost (no sendtime); rows sent twice without a "可能已发出" warning on the row;
             false "发送成功" (the modem never took the text); rows failed without a warning
             although the modem took the text; incoming messages lost or stored twice; delivery
             receipts not applied or their result overwritten afterwards.
  goal 0:    rows failed with the warning whose PDU never reached the modem whole (--strict
             makes it fail the run too).
  counted:   rows failed without warning, sent twice with a warning, warnings, rounds per scenario.

Exit status 0 when every must-be-0 figure is 0, 1 when one is not, 2 when the campaign itself
could not run.

  bench/sms-crash-campaign.py [--dist DIR] [--rounds N] [--seed S] [--pool [N]] [--scenarios A,B]
                              [--drain SECONDS] [--strict]

Runs its own database server (scripts/db.sh) on port ${BENCH_PORT:-4618} with a throw-away data
folder, and `modemsim` and `TorvanixSMS` from DIR (default build/dist) with shortened timers.
BENCH_KEEP=1 keeps the work folder (logs, journal and spool copies taken after each kill).
Python 3 standard library only.
"""

import argparse
import collections
import json
import os
import queue
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
OPERATOR = "campaign"
SCENARIOS = ["plain", "db-cut", "db-hang", "slow", "reset", "burst"]
MAY_HAVE_GONE = "可能已发出"


class CampaignError(Exception):
    """The campaign itself could not go on (not a fault of the service)."""


def padded(text, width):
    """TEXT padded to WIDTH terminal columns (a Chinese character takes two)."""
    used = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
    return text + " " * max(0, width - used)


def log(msg):
    print(time.strftime("%H:%M:%S ") + msg, flush=True)


# ---------------------------------------------------------------------------------------------
class Database:
    """The private server of the run, through scripts/db.sh and the command-line client."""

    def __init__(self, dist, work, port):
        self.dist, self.datadir, self.port = dist, os.path.join(work, "data"), port
        self.env = dict(os.environ, MIS_DB_PORT=str(port))
        self.optfile = os.path.join(work, "client.cnf")
        self.stopped_pid = None  # a server held by SIGSTOP
        self.pending = None  # a db.sh start or stop running in the background

    def script(self, action, background=False):
        cmd = [os.path.join(REPO, "scripts/db.sh"), action, "--dist", self.dist, "--datadir", self.datadir]
        out = open(os.path.join(os.path.dirname(self.datadir), "db.out"), "a")
        if background:
            return subprocess.Popen(cmd, env=self.env, stdout=out, stderr=subprocess.STDOUT)
        try:
            return subprocess.run(cmd, env=self.env, stdout=out, stderr=subprocess.STDOUT, timeout=180).returncode
        except subprocess.TimeoutExpired:
            return -1

    def start(self):
        if self.script("start") != 0:
            raise CampaignError("the database server did not start (see db.out and data/mysqld.err)")
        # The password stays in an owner-only option file, as the other scripts keep it.
        subprocess.run(["bash", "-c", 'source "$1/scripts/client-options.sh"; write_client_options "$2" "$3"',
                        "_", REPO, self.optfile, str(self.port)], check=True, timeout=30)

    def pid(self):
        try:
            with open(os.path.join(self.datadir, "mysqld.pid")) as f:
                pid = int(f.read().strip())
            os.kill(pid, 0)
            return pid
        except (OSError, ValueError):
            return None

    def sql(self, statement, tries=1):
        """Rows of the statement's answer as lists of strings (None for NULL)."""
        last = ""
        for attempt in range(tries):
            try:
                p = subprocess.run(["mariadb", "--defaults-extra-file=" + self.optfile,
                                    "--default-character-set=utf8mb4", "--connect-timeout=5", "-N", "-B",
                                    "VesparinMIS", "-e", statement],
                                   capture_output=True, text=True, encoding="utf-8", errors="replace",
                                   timeout=30)
                if p.returncode == 0:
                    return [[None if v == "NULL" else v for v in line.split("\t")]
                            for line in p.stdout.splitlines()]
                last = p.stderr.strip()
            except subprocess.TimeoutExpired:
                last = "timed out"
            if attempt + 1 < tries:
                time.sleep(1)
        raise CampaignError("database statement failed (%s): %s" % (last, statement[:80]))

    def cut(self, hard):
        """Takes the server away: SIGKILL, or a clean stop in the background."""
        self.finish_pending(120)
        pid = self.pid()
        if hard and pid:
            os.kill(pid, signal.SIGKILL)
            for _ in range(100):
                if self.pid() is None:
                    break
                time.sleep(0.1)
        else:
            self.pending = self.script("stop", background=True)

    def restart(self):
        self.finish_pending(120)
        self.pending = self.script("start", background=True)

    def hang(self):
        pid = self.pid()
        if pid:
            os.kill(pid, signal.SIGSTOP)
            self.stopped_pid = pid

    def resume(self):
        if self.stopped_pid:
            try:
                os.kill(self.stopped_pid, signal.SIGCONT)
            except OSError:
                pass
            self.stopped_pid = None

    def finish_pending(self, limit):
        if self.pending is not None:
            try:
                self.pending.wait(limit)
            except subprocess.TimeoutExpired:
                self.pending.kill()
                self.pending.wait()
            self.pending = None

    def ensure_up(self):
        """The server answers again (after a cut, a hang): bounded."""
        self.resume()
        self.finish_pending(120)
        if subprocess.run([os.path.join(REPO, "scripts/db.sh"), "status", "--dist", self.dist], env=self.env,
                          timeout=30).returncode != 0:
            if self.script("start") != 0:
                raise CampaignError("the database server does not come back")

    def shutdown(self):
        self.resume()
        self.finish_pending(60)
        if self.script("stop") != 0 or self.pid():
            pid = self.pid()
            if pid:
                os.kill(pid, signal.SIGKILL)


# ---------------------------------------------------------------------------------------------
class Simulator:
    """modemsim with a pool of N modems, driven through a fifo; answers read from its output."""

    def __init__(self, dist, work, modems, seed):
        self.modems = ["COM%d" % k for k in range(1, modems + 1)]
        self.ports = os.path.join(work, "ports")
        self.logs = os.path.join(work, "logs")
        fifo = os.path.join(work, "sim.in")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.fifo = os.open(fifo, os.O_WRONLY)
        os.set_blocking(reader, True)
        self.out = open(os.path.join(work, "sim.out"), "a", encoding="utf-8")
        self.proc = subprocess.Popen([os.path.join(dist, "modemsim"), "--pool", str(modems), "--dir", self.ports,
                                      "--log-dir", self.logs, "--seed", str(seed)],
                                     stdin=reader, stdout=subprocess.PIPE, stderr=self.out, text=True,
                                     encoding="utf-8", errors="replace")
        os.close(reader)
        self.answers = queue.Queue()
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        deadline = time.monotonic() + 20
        while True:
            line = self._next(deadline)
            if line == "ready":
                break

    def _read(self):
        for line in self.proc.stdout:
            self.out.write(line)
            self.out.flush()
            self.answers.put(line.strip())
        self.answers.put(None)

    def _next(self, deadline):
        try:
            line = self.answers.get(timeout=max(0.1, deadline - time.monotonic()))
        except queue.Empty:
            raise CampaignError("modemsim did not answer (see sim.out)")
        if line is None:
            raise CampaignError("modemsim ended (see sim.out)")
        return line

    def control(self, line):
        with self.lock:
            os.write(self.fifo, (line + "\n").encode())
            answer = self._next(time.monotonic() + 10)
        if answer != "ok":
            raise CampaignError("modemsim refused %r: %s" % (line, answer))

    def log_path(self, modem):
        return os.path.join(self.logs, modem + ".log")

    def log_size(self, modem):
        try:
            return os.path.getsize(self.log_path(modem))
        except OSError:
            return 0

    def events(self, modem, start=0, end=None):
        """(offset, event) of the modem's log between two offsets."""
        out = []
        try:
            with open(self.log_path(modem), "rb") as f:
                f.seek(start)
                data = f.read() if end is None else f.read(max(0, end - start))
        except OSError:
            return out
        offset = start
        for raw in data.split(b"\n"):
            here = offset
            offset += len(raw) + 1
            if raw.strip():
                try:
                    out.append((here, json.loads(raw.decode("utf-8", "replace"))))
                except ValueError:
                    pass
        return out

    def quit(self):
        try:
            os.close(self.fifo)  # it ends with its input
        except OSError:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


# ---------------------------------------------------------------------------------------------
class Service:
    """TorvanixSMS with shortened timers, its spool and journal in the work folder."""

    def __init__(self, dist, work, port):
        self.exe = os.path.join(dist, "TorvanixSMS")
        self.work = work
        self.journal = os.path.join(work, "SendSMS.journal")
        self.spool = os.path.join(work, "RecvSMS.spool")
        self.env = dict(os.environ, MIS_DB_PORT=str(port), MIS_SMS_SPOOL=self.spool, MIS_SMS_JOURNAL=self.journal,
                        MIS_SMS_TIMER_SCALE="0.05", MIS_SMS_CONFIG_MS="500", MIS_SMS_FIRST_PASS_MS="1000",
                        MIS_SMS_MODEM_SCALE="0.1", MIS_SMS_LINK_RETRY_MS="2000")
        for name in ("MIS_SMS_PORTS", "MIS_SMS_DB_HOST", "MIS_SMS_MAX_PARTS"):
            self.env.pop(name, None)
        self.proc = None
        self.starts = self.kills = 0
        self.built, self.changed = None, ""

    def start(self):
        # A build in progress may have taken the program away for a moment.
        deadline = time.monotonic() + 300
        while not os.access(self.exe, os.X_OK) and time.monotonic() < deadline:
            time.sleep(2)
        mtime = os.path.getmtime(self.exe) if os.path.exists(self.exe) else None
        if self.built is None:
            self.built = mtime
        elif mtime != self.built and not self.changed:
            self.changed = "%s was replaced during the run (start %d): the figures mix two builds" % (
                self.exe, self.starts + 1)
        out = open(os.path.join(self.work, "service.out"), "a")
        out.write("==== start %d at %s\n" % (self.starts + 1, time.strftime("%H:%M:%S")))
        out.flush()
        self.proc = subprocess.Popen([self.exe], env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, cwd=self.work)
        out.close()
        self.starts += 1

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def kill(self):
        if self.proc is None:
            return None
        code = self.proc.poll()
        if code is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait(30)
            self.kills += 1
        self.proc = None
        return code  # not None: it had ended by itself

    def stop(self, limit):
        """SIGTERM, bounded; the exit status, or None when it had to be killed."""
        if not self.alive():
            return self.proc.returncode if self.proc else None
        self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(limit)
        except subprocess.TimeoutExpired:
            self.kill()
            return None

    def snapshot(self, name):
        """Copies of the journal and the spool (the service rewrites the journal at each start)."""
        folder = os.path.join(self.work, "snapshots")
        os.makedirs(folder, exist_ok=True)
        for path, kind in ((self.journal, "journal"), (self.spool, "spool")):
            if os.path.exists(path):
                shutil.copyfile(path, os.path.join(folder, "%s.%s" % (name, kind)))


# ---------------------------------------------------------------------------------------------
class Campaign:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.rng = random.Random(args.seed)
        self.db = Database(args.dist, work, args.port)
        self.sim = None
        self.service = Service(args.dist, work, args.port)
        self.rows = {}  # text -> round queued
        self.incoming = {}  # text -> dict(round, modem, alive, kind, sender, expected[, behind])
        self.receipts = {}  # row id -> (round, destination)
        self.round_marks = []  # per round: {modem: log offset at its start}
        self.scenario_of = {}  # round -> scenario
        self.kill_marks = {}  # round -> {modem: log offset when the service was killed}
        self.notes = []

    # -- set-up ----------------------------------------------------------------------------
    def setup(self):
        log("database on port %d, work folder %s" % (self.args.port, self.work))
        self.db.start()
        self.sim = Simulator(self.args.dist, self.work, self.args.pool, self.args.seed)
        for modem in self.sim.modems:
            self.db.sql("insert into SMSConfig (SMSType, SMSCenter, CommPort) values "
                        "('短信猫', '13800100500', '%s')" % os.path.join(self.sim.ports, modem))
        self.service.start()

    # -- one round -------------------------------------------------------------------------
    def queue_rows(self, rnd, count):
        values = []
        for i in range(1, count + 1):
            text = "去信 r%02d-%d号" % (rnd, i)
            self.rows[text] = rnd
            values.append("('139%04d%04d', '%s', '%s', now())" % (rnd, i, text, OPERATOR))
        self.db.sql("insert into sendsms (DESTMOBILE, MSG, Operator, SubmitTime) values " + ", ".join(values),
                    tries=20)

    def send_incoming(self, rnd, j, modem):
        text = "来信 r%02d-%d号" % (rnd, j)
        sender = "137%04d%04d" % (rnd, j)
        self.incoming[text] = dict(round=rnd, modem=modem, alive=self.service.alive(), kind="cmt",
                                   sender=sender, expected=1, offset=self.sim.log_size(modem),
                                   when="%.2f s into the round, kill at %.2f s" % (
                                       time.monotonic() - self.round_t0, self.round_kill))
        self.sim.control("%s: cmt %s %s" % (modem, sender, text))

    def arm_behind(self, rnd, modem):
        """A message that arrives as +CMT right behind the modem's answer to its next PDU: the
        answer is replaced by the usual one with the report of the message behind it."""
        text = "来信 r%02d-后随号" % rnd
        sender = "+86136%04d0001" % rnd
        body = text.encode("utf-16-be").hex().upper()
        stamp = time.strftime("%y/%m/%d,%H:%M:%S+32")
        report = '+CMT: "%s",,"%s",145,4,0,8,"+8613800100500",145,%d' % (sender, stamp, len(body) // 2)
        self.sim.control("%s: set PDU reply \\r\\n+CMGS: 200\\r\\n\\r\\nOK\\r\\n\\r\\n%s\\r\\n%s\\r\\n"
                         % (modem, report, body))
        self.incoming[text] = dict(round=rnd, modem=modem, alive=True, kind="behind a PDU answer",
                                   sender=sender, expected=0)
        return [text, modem, self.sim.log_size(modem)]

    def disarm_behind(self, armed):
        text, modem, start = armed
        self.sim.control("%s: clear PDU" % modem)
        end = self.sim.log_size(modem)
        # The simulator says it with every PDU it answers, taken or not, while the setting lasts.
        answered = [(o, e) for o, e in self.sim.events(modem, start, end) if e.get("event") in ("sent", "rejected")]
        self.incoming[text]["expected"] = len(answered)
        if answered:
            self.incoming[text]["behind"] = "%s, round %s" % (answered[0][1].get("text", "an unreadable PDU"),
                                                              self.round_of_offset(modem, answered[0][0]))

    def receipt_candidates(self, count):
        rows = self.db.sql("select id, DESTMOBILE from sendsms where Operator='%s' and sendtime is not null "
                           "and resulttime is null and sendresult='发送成功' order by id" % OPERATOR, tries=3)
        rows = [r for r in rows if int(r[0]) not in self.receipts]
        return self.rng.sample(rows, min(count, len(rows)))

    def run_round(self, rnd):
        rng = self.rng
        scenario = rng.choice(self.args.scenarios)
        self.scenario_of[rnd] = scenario
        self.db.ensure_up()
        self.round_marks.append({m: self.sim.log_size(m) for m in self.sim.modems})
        self.queue_rows(rnd, rng.randint(2, 4))
        kill_at = rng.uniform(0.2, 6.0)
        events = []  # (seconds into the round, label, action)
        modem = rng.choice(self.sim.modems)
        armed = []
        if scenario == "db-cut":
            at, down, hard = rng.uniform(0, kill_at + 1), rng.uniform(0.5, 3), rng.random() < 0.6
            events += [(at, "database %s" % ("killed" if hard else "stopped"), lambda: self.db.cut(hard)),
                       (at + down, "database started", self.db.restart)]
        elif scenario == "db-hang":
            at, hung = rng.uniform(0, kill_at), rng.uniform(1.5, 5)
            armed.append(self.arm_behind(rnd, modem))
            events += [(at, "database hangs", self.db.hang), (at + hung, "database resumes", self.db.resume)]
        elif scenario == "slow":
            delay = rng.choice([800, 1500, 3000, 5000])
            target = rng.choice(self.sim.modems + [""])
            prefix = target + ": " if target else ""
            events.append((rng.uniform(0, kill_at), "PDU answers %d ms late" % delay,
                           lambda: self.sim.control(prefix + "set PDU delay %d" % delay)))
        elif scenario == "reset":
            for _ in range(rng.randint(1, 2)):
                target = rng.choice(self.sim.modems)
                events.append((rng.uniform(0, kill_at + 0.5), "%s reset" % target,
                               lambda t=target: self.sim.control("%s: reset" % t)))
        elif scenario == "burst":
            if rng.random() < 0.5:
                armed.append(self.arm_behind(rnd, modem))
            for j in range(1, rng.randint(3, 6) + 1):
                target = rng.choice(self.sim.modems)
                events.append((rng.uniform(0, kill_at + 0.5), "cmt %d on %s" % (j, target),
                               lambda j=j, t=target: self.send_incoming(rnd, j, t)))
            for row in self.receipt_candidates(rng.randint(1, 2)):
                target = rng.choice(self.sim.modems)
                events.append((rng.uniform(0, kill_at + 0.5), "receipt for row %s" % row[0],
                               lambda row=row, t=target: self.receipt(rnd, row, t)))
        events.append((kill_at, "service killed", lambda: self.kill_and_restart(rnd)))
        tail = kill_at + rng.uniform(0.3, 1.5)
        events.sort(key=lambda e: e[0])
        log("round %2d %-7s kill at %.1f s%s%s" % (
            rnd, scenario, kill_at, "".join(", %s at %.1f" % (e[1], e[0]) for e in events if e[1] != "service killed"),
            ", a message behind the next PDU answer on %s" % modem if armed else ""))
        t0 = self.round_t0 = time.monotonic()
        self.round_kill = kill_at
        while events or armed or time.monotonic() - t0 < tail:
            now = time.monotonic() - t0
            while events and events[0][0] <= now:
                events.pop(0)[2]()
            for a in list(armed):
                # Cleared once a PDU brought it, so that each message arrives once.
                if any(e.get("event") in ("sent", "rejected") for _, e in self.sim.events(a[1], a[2])):
                    self.disarm_behind(a)
                    armed.remove(a)
            if not events and armed and now >= tail:
                for a in armed:
                    self.disarm_behind(a)
                armed = []
            time.sleep(0.05)
        if scenario == "slow":
            self.sim.control("clear PDU")
        self.db.ensure_up()

    def receipt(self, rnd, row, modem):
        self.receipts[int(row[0])] = (rnd, row[1])
        self.sim.control("%s: receipt %s" % (modem, row[1]))

    def kill_and_restart(self, rnd):
        code = self.service.kill()
        if code is not None:
            self.notes.append("round %d: the service had ended by itself (exit status %s) before the kill"
                              % (rnd, code))
        self.kill_marks[rnd] = {m: self.sim.log_size(m) for m in self.sim.modems}
        self.service.snapshot("r%02d-killed" % rnd)
        time.sleep(self.rng.uniform(0, 0.3))
        self.service.start()

    # -- the end ---------------------------------------------------------------------------
    def drain(self):
        """The last service runs until every row has a result and every message is stored."""
        for m in self.sim.modems:
            self.sim.control("%s: clear" % m)
        self.db.ensure_up()
        self.round_marks.append({m: self.sim.log_size(m) for m in self.sim.modems})
        deadline = time.monotonic() + self.args.drain
        last_change, last_state = time.monotonic(), None
        while time.monotonic() < deadline:
            open_rows = int(self.db.sql("select count(*) from sendsms where sendtime is null", tries=5)[0][0])
            stored = self.stored_counts()
            missing = sum(1 for t, i in self.incoming.items() if i["expected"] and stored.get(t, 0) == 0)
            unapplied = len(self.unapplied_receipts())
            state = (open_rows, missing, unapplied, sum(stored.values()))
            if state != last_state:
                last_state, last_change = state, time.monotonic()
            if open_rows == 0 and missing == 0 and unapplied == 0:
                break
            # Rows done and nothing new stored for a while: what is missing stays missing.
            if open_rows == 0 and time.monotonic() - last_change > 30:
                break
            if not self.service.alive():
                self.notes.append("drain: the service ended by itself (exit status %s); started again"
                                  % self.service.proc.returncode)
                self.service.start()
            time.sleep(1)
        else:
            self.notes.append("drain: gave up after %d s with rows or messages outstanding" % self.args.drain)
        code = self.service.stop(60)
        if code is None:
            self.notes.append("the last service did not end within 60 s of SIGTERM: killed")
        elif code != 0:
            self.notes.append("the last service ended with exit status %s after SIGTERM" % code)
        self.service.snapshot("end")

    def stored_counts(self):
        return {r[0]: int(r[1]) for r in self.db.sql("select MSG, count(*) from RECVSMS group by MSG", tries=5)}

    def unapplied_receipts(self):
        if not self.receipts:
            return []
        ids = ",".join(str(i) for i in self.receipts)
        return [int(r[0]) for r in self.db.sql("select id from sendsms where id in (%s) and resulttime is null"
                                               % ids, tries=5)]

    def round_of_offset(self, modem, offset):
        found = None
        for rnd, marks in enumerate(self.round_marks, start=1):
            if marks[modem] <= offset:
                found = rnd
        return "end" if found is None or found > len(self.scenario_of) else found

    # -- the checks ------------------------------------------------------------------------
    def check(self):
        rows = self.db.sql("select id, MSG, DESTMOBILE, sendtime, sendresult, resulttime from sendsms "
                           "where Operator='%s' order by id" % OPERATOR, tries=5)
        warnings = self.db.sql("select id, WarningMSG from warning order by id", tries=5)
        may_gone = [w for w in warnings if w[1] and MAY_HAVE_GONE in w[1]]
        stored = self.stored_counts()

        sim = collections.defaultdict(list)  # text -> [(event, modem, round)]
        store_left = {}  # modem store at the end (from stored and deleted events): (modem, index) -> text
        for modem in self.sim.modems:
            for offset, e in self.sim.events(modem):
                kind = e.get("event")
                if kind in ("sent", "refused", "expired") and "text" in e:
                    sim[e["text"]].append((kind, modem, self.round_of_offset(modem, offset)))
                elif kind == "stored":
                    store_left[(modem, e.get("index"))] = e.get("text")
                elif kind == "deleted":
                    store_left.pop((modem, e.get("index")), None)
        rejected = sum(1 for m in self.sim.modems for _, e in self.sim.events(m) if e.get("event") == "rejected")

        def warned(row_id, text):
            return [w for w in may_gone if text in w[1] or
                    any(int(n) == row_id for n in re.findall(r"编号(\d+)", w[1]))]

        f = collections.OrderedDict()
        keys = ["lost", "twice_silent", "false_success", "failed_silent_taken", "incoming_lost",
                "incoming_twice", "receipts_unapplied", "receipts_overwritten", "failed_warned_never",
                "failed_warned", "failed_warned_taken", "failed_warned_refused", "failed_silent",
                "twice_warned", "sent_ok", "receipted"]
        for k in keys:
            f[k] = []
        for r in rows:
            row_id, text, dest, sendtime, result, resulttime = int(r[0]), r[1], r[2], r[3], r[4], r[5]
            taken = [s for s in sim.get(text, []) if s[0] == "sent"]
            refused = [s for s in sim.get(text, []) if s[0] == "refused"]
            w = warned(row_id, text)
            item = dict(id=row_id, text=text, round=self.rows.get(text), result=result, sim=sim.get(text, []),
                        warnings=[x[1] for x in w], sendtime=sendtime)
            if sendtime is None:
                f["lost"].append(item)
                continue
            if len(taken) >= 2:
                f["twice_warned" if w else "twice_silent"].append(item)
            if result == "发送失败":
                if w:
                    f["failed_warned"].append(item)
                    if taken:
                        f["failed_warned_taken"].append(item)
                    elif refused:
                        f["failed_warned_refused"].append(item)
                    else:
                        f["failed_warned_never"].append(item)
                else:
                    f["failed_silent"].append(item)
                    if taken:
                        f["failed_silent_taken"].append(item)
            else:
                (f["sent_ok"] if resulttime is None else f["receipted"]).append(item)
                if not taken:
                    f["false_success"].append(item)
            if row_id in self.receipts and resulttime is not None and result != "已经送达":
                f["receipts_overwritten"].append(item)
        for row_id in self.unapplied_receipts():
            f["receipts_unapplied"].append(dict(id=row_id, round=self.receipts[row_id][0],
                                                text="receipt for %s" % self.receipts[row_id][1]))
        for text, info in self.incoming.items():
            got, want = stored.get(text, 0), info["expected"]
            expired = [s for s in sim.get(text, []) if s[0] == "expired"]
            item = dict(text=text, round=info["round"], stored=got, expected=want, kind=info["kind"],
                        modem=info["modem"], behind=info.get("behind"), when=info.get("when"),
                        service_running=info["alive"],
                        in_spool_copies=self.spool_copies(info["sender"]), line=self.line_around(info),
                        left_in_store=[k[0] for k, v in store_left.items() if v == text], expired=bool(expired))
            if got < want and not expired:
                f["incoming_lost"].append(item)
            elif got > want:
                f["incoming_twice"].append(item)
        self.figures = f
        self.totals = dict(rows=len(rows), warnings=len(may_gone), rejected=rejected,
                           incoming=sum(i["expected"] for i in self.incoming.values()), receipts=len(self.receipts))
        return f

    def journal_lines(self, row_id):
        """The lines naming the row in the journal copies taken after each kill."""
        out = []
        folder = os.path.join(self.work, "snapshots")
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if not name.endswith(".journal"):
                continue
            with open(os.path.join(folder, name), "rb") as fh:
                for line in fh.read().decode("gbk", "replace").splitlines():
                    fields = line.split("\t")
                    ids = [x for field in fields[1:] for x in field.split(" ")] if fields[0] == "D" else fields[1:2]
                    if str(row_id) in ids:
                        out.append("%s: %s" % (name[:-len(".journal")], line.replace("\t", " | ")))
        return out

    def line_around(self, info):
        """Where in the modem's dialogue a message arrived: the commands just before and after."""
        if "offset" not in info:
            return None
        events = [(o, e) for o, e in self.sim.events(info["modem"]) if e.get("event") in ("command", "sent", "reset")]
        before = [e for o, e in events if o < info["offset"]][-2:]
        after = [e for o, e in events if o >= info["offset"]][:2]
        name = lambda e: e.get("command") or "%s %s" % (e["event"], e.get("text", ""))
        return " / ".join(map(name, before)) + " <message> " + " / ".join(map(name, after))

    def spool_copies(self, sender):
        """The spool copies (taken at each kill) that hold a message of the sender."""
        folder = os.path.join(self.work, "snapshots")
        digits = sender.lstrip("+").encode()
        names = []
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.endswith(".spool"):
                with open(os.path.join(folder, name), "rb") as fh:
                    if digits in fh.read():
                        names.append(name[:-len(".spool")])
        return names

    def in_hand_at_kill(self, row_id):
        """The first round whose kill found the row handed over without an outcome in the journal."""
        folder = os.path.join(self.work, "snapshots")
        for rnd in sorted(self.kill_marks):
            path = os.path.join(folder, "r%02d-killed.journal" % rnd)
            if not os.path.exists(path):
                continue
            state = None
            with open(path, "rb") as fh:
                for line in fh.read().decode("gbk", "replace").splitlines():
                    fields = line.split("\t")
                    if len(fields) > 1 and fields[1] == str(row_id) and fields[0] in ("S", "O", "N"):
                        state = fields[0]
            if state == "S":
                return rnd
        return None

    def modem_before_kill(self, rnd, lines=3):
        """What each modem was given last before the kill of the round."""
        out = []
        start = self.round_marks[rnd - 1] if rnd - 1 < len(self.round_marks) else {}
        for m in self.sim.modems:
            events = [e for _, e in self.sim.events(m, start.get(m, 0), self.kill_marks[rnd][m])
                      if e.get("event") in ("command", "sent", "refused", "rejected", "reset")]
            for e in events[-lines:]:
                out.append("%s: %s" % (m, e.get("command") or "%s %s" % (e["event"], e.get("text", ""))))
        return out

    def report(self):
        f, t = self.figures, self.totals
        per = collections.Counter(self.scenario_of.values())
        must = [("rows lost (no sendtime)", "lost"),
                ("rows sent twice without the warning", "twice_silent"),
                ("false 发送成功 (the modem never took the text)", "false_success"),
                ("rows failed without warning, the modem took them", "failed_silent_taken"),
                ("incoming messages lost", "incoming_lost"),
                ("incoming messages stored twice", "incoming_twice"),
                ("delivery receipts not applied", "receipts_unapplied"),
                ("receipt results overwritten later", "receipts_overwritten")]
        goal = [("failed with the warning, PDU never reached the modem", "failed_warned_never")]
        counted = [("rows failed with the warning", "failed_warned"),
                   ("  of them the modem took the text", "failed_warned_taken"),
                   ("  of them the modem refused the text", "failed_warned_refused"),
                   ("rows failed without warning", "failed_silent"),
                   ("rows sent twice with the warning", "twice_warned"),
                   ("rows 发送成功", "sent_ok"),
                   ("rows with a delivery receipt", "receipted")]
        print()
        print("crash campaign: %d rounds, seed %d, %d modem(s), %d rows, %d incoming messages, %d receipts"
              % (len(self.scenario_of), self.args.seed, self.args.pool, t["rows"], t["incoming"], t["receipts"]))
        print("service: %s (built %s): %d starts, %d killed with SIGKILL"
              % (self.service.exe, time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(self.service.built)),
                 self.service.starts, self.service.kills))
        print("rounds per scenario: " + ", ".join("%s %d" % (s, per.get(s, 0)) for s in SCENARIOS))
        print()
        print("%s %6s" % (padded("figure", 56), "count"))
        for label, key in must:
            n = len(f[key])
            print("%s %6d  %s" % (padded(label, 56), n, "must be 0" + ("  FAIL" if n else "")))
        for label, key in goal:
            n = len(f[key])
            print("%s %6d  %s" % (padded(label, 56), n, "goal 0" + ("  (not met)" if n else "")))
        for label, key in counted:
            print("%s %6d" % (padded(label, 56), len(f[key])))
        print("%s %6d" % (padded("warnings \"%s\" in the table" % MAY_HAVE_GONE, 56), t["warnings"]))
        print("%s %6d" % (padded("PDUs the modem could not read (rejected)", 56), t["rejected"]))
        for note in self.notes + ([self.service.changed] if self.service.changed else []):
            print("note: " + note)
        flagged = [(label, key) for label, key in must + goal + counted[:5] if f[key]]
        for label, key in flagged:
            print()
            print("-- %s:" % label.strip())
            for item in f[key][:15]:
                rnd = item.get("round")
                print("   queued in round %s (%s): %s" % (
                    rnd, self.scenario_of.get(rnd, "end"),
                    ", ".join("%s=%s" % (k, v) for k, v in item.items()
                              if k not in ("round", "warnings") and v not in (None, []))))
                for w in item.get("warnings", []):
                    print("     warning: " + w)
                if "id" in item and key != "receipts_unapplied":
                    for line in self.journal_lines(item["id"])[:8]:
                        print("     journal " + line)
                    killed = self.in_hand_at_kill(item["id"])
                    if killed:
                        print("     in hand at the kill of round %d (%s); the modem had last:"
                              % (killed, self.scenario_of[killed]))
                        for line in self.modem_before_kill(killed):
                            print("       " + line)
            if len(f[key]) > 15:
                print("   ... %d more" % (len(f[key]) - 15))
        failed = any(f[key] for _, key in must) or (self.args.strict and any(f[key] for _, key in goal))
        return 1 if failed else 0

    def cleanup(self):
        try:
            self.service.kill()
        except Exception:
            pass
        self.db.resume()
        if self.sim is not None:
            self.sim.quit()
        self.db.shutdown()


def main():
    ap = argparse.ArgumentParser(description="Crash-anywhere campaign of the SMS service (see the header).")
    ap.add_argument("--dist", default=os.path.join(REPO, "build/dist"), help="installation folder (build/dist)")
    ap.add_argument("--rounds", type=int, default=40)
    ap.add_argument("--seed", type=int, default=None, help="of the random sequence (default: from the clock)")
    ap.add_argument("--pool", type=int, nargs="?", const=2, default=1, help="modems (--pool alone: 2)")
    ap.add_argument("--drain", type=int, default=240, help="seconds the last service gets to finish")
    ap.add_argument("--scenarios", default=",".join(SCENARIOS),
                    help="comma-separated subset to pick from (default: all of %s)" % ",".join(SCENARIOS))
    ap.add_argument("--strict", action="store_true", help="the goal-0 figures fail the run too")
    args = ap.parse_args()
    args.scenarios = [x for x in args.scenarios.split(",") if x]
    if not args.scenarios or any(x not in SCENARIOS for x in args.scenarios):
        sys.exit("campaign: --scenarios takes a comma-separated subset of " + ",".join(SCENARIOS))
    if args.seed is None:
        args.seed = int(time.time()) % 100000
    args.dist = os.path.abspath(args.dist)
    args.port = int(os.environ.get("BENCH_PORT", "4618"))
    if 4600 <= args.port <= 4603:
        sys.exit("campaign: port %d is taken by installations and other benches; set BENCH_PORT" % args.port)
    for exe in ("TorvanixSMS", "modemsim"):
        if not os.access(os.path.join(args.dist, exe), os.X_OK):
            sys.exit("campaign: %s missing (build the suite)" % os.path.join(args.dist, exe))

    work = tempfile.mkdtemp(prefix="sms-crash-campaign.")
    campaign = Campaign(args, work)
    # SIGTERM and SIGINT end the run through the clean-up below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(2))
    status = 2
    started = time.monotonic()
    try:
        campaign.setup()
        for rnd in range(1, args.rounds + 1):
            campaign.run_round(rnd)
        log("rounds done; the last service drains the queue")
        campaign.drain()
        campaign.check()
        status = campaign.report()
        print("wall time %.0f s; rerun: %s --dist %s --rounds %d --seed %d%s%s" % (
            time.monotonic() - started, sys.argv[0], args.dist, args.rounds, args.seed,
            " --pool %d" % args.pool if args.pool > 1 else "",
            " --scenarios " + ",".join(args.scenarios) if args.scenarios != SCENARIOS else ""))
    except CampaignError as e:
        print("campaign: " + str(e), file=sys.stderr)
    except KeyboardInterrupt:
        print("campaign: interrupted", file=sys.stderr)
    finally:
        campaign.cleanup()
        if os.environ.get("BENCH_KEEP"):
            print("kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
