// modemsim: a GSM modem on a pseudo-terminal, for trying the SMS service without hardware.
#include "ModemPool.h"
#include "ModemSimulator.h"
#include "TerminalModem.h"

#include "shared/EntryPoint.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace {

// Printed by --help and -h; the control-line grammar it lists is parsed by the control methods the
// handle lambdas below call, not in this file.
const char* const kHelp = R"(Usage: modemsim [options]
       modemsim --pool N --dir DIR [--log-dir LOGDIR] [options]

Opens a pseudo-terminal and answers on it as the GSM modem of the SMS service. The first line
on standard output is "modemsim: <device>"; give that device to the service as its port.

With --pool, N modems on one hub, each on a terminal of its own, linked as DIR/COM1 .. DIR/COMN
(give the links to the service as its ports). Standard output names each as
"modemsim: DIR/COMk -> <device>", then says "ready".

Options:
  --log FILE       append one JSON object per line to FILE:
                     {"event":"command","command":"AT+CMGF=0"}
                     {"event":"sent","ref":1,"number":"13912345678","text":"...","dcs":8,"count":21,"pdu":"..."}
                     (a part of a concatenated message also has "concat":{"ref":R,"parts":N,"part":K}
                     and the text of that part alone)
                     {"event":"rejected","reason":"...","count":21,"pdu":"..."}
                   (texts in UTF-8)
  --centre NUMBER  service centre named in injected reports (default 13800100500)
  --no-echo        start with command echo off (a modem starts with it on; ATE0 turns it off)
  --link PATH      also name the device PATH (a symbolic link, replaced if there), so that a
                   simulator started again after this one is found where it was
  --seed N         of the random late answers (default 1; in a pool COMk has N+k-1)
  --pool N         N modems (1 to 64) instead of one; with --dir, not with --log or --link
  --dir DIR        where the links COM1 .. COMN of a pool go (made if missing)
  --log-dir LOGDIR one log per modem of a pool, LOGDIR/COM1.log .., lines as of --log
  --keep           keep running when standard input ends (default: end)
  --verbose        trace the line on standard error
  --help           this text

Control lines on standard input, UTF-8, one per line; each is answered on standard output with
"ok" or "error: <why>". TEXT runs to the end of the line and may use \r \n \t \\ \xHH.
  cmt SENDER TEXT        text-format report "+CMT:" with a UCS-2 body (SENDER as it appears
                         in the header, e.g. +8613912345678 or 13912345678)
  cmt-plain SENDER TEXT  the same with a plain body (GBK bytes, coding 0)
  cmt-short SENDER TEXT  the short header of a modem without AT+CSDH=1, +CMT: "SENDER",,"stamp"
                         and no length; an ASCII TEXT as it is, any other as UCS-2 hex
  receipt DEST [STATUS [DAYTIME]]
                         delivery receipt from 10658007: "<DAYTIME>致<DEST><STATUS>",
                         STATUS default 已经送达, DAYTIME default now as dd日hh:mm
  pdu SENDER TEXT        PDU report "+CMT: ,<n>" with an SMS-DELIVER in UCS-2 (0891...)
  pdu7 SENDER TEXT       the same in GSM 7-bit coding (ASCII letters, digits, blanks)
  part FORM SENDER REF COUNT NUMBER TEXT
                         one part of a concatenated message: FORM cmt (text format, UCS-2),
                         pdu (UCS-2, 8-bit reference), pdu16 (UCS-2, 16-bit reference) or
                         pdu7 (GSM 7-bit, 8-bit reference)
  long FORM SENDER TEXT  a concatenated message, all its parts in order (67 characters a part,
                         153 for pdu7), each with a new reference
  raw TEXT               write TEXT to the line as it is (noise, broken reports)
  stamp yy/MM/dd,hh:mm:ss+zz|now
                         time stamp of later reports (default now)
  alpha FIELD|none       <alpha> field of later text reports, written as given with its
                         quotes: "Zhang", "" or "Zhang, San" (default none: an empty field)
  set KEY ACTION [after MS] [every N]
                         misbehave on commands beginning with KEY (case-insensitive; the
                         longest KEY wins), or on the answer to a PDU with KEY "PDU"; with
                         "after MS" the misbehaviour's answer comes MS later (other commands
                         are answered meanwhile; not with delay, reply, inject); with
                         "every N" only on every N-th of them:
                           ok | error | silent (no answer, no effect)
                           cms N ("+CMS ERROR: N", no effect; a PDU is not sent)
                           delay MS (the usual answer, MS later; default 1000)
                           partial [N] (only the first N bytes of the answer; default half)
                           noprompt (AT+CMGS: takes the PDU without showing the prompt)
                           report (an incoming message arrives before the answer)
                           reply TEXT (TEXT instead of the answer; no "every")
                           inject LINE (what the control LINE sends, e.g. a cmt-short
                             report, arrives before the answer; no "every")
  clear [KEY]            forget one or all misbehaviour
  late MIN [MAX] | late off
                         every answer MIN to MAX ms late (at random, in order)
  sim ready|pin|puk|absent
                         what AT+CPIN? says (absent: +CME ERROR: 10); a SIM not ready answers
                         every AT+CM.../AT+CS.../AT+CNMI with +CMS ERROR: 311 (310 absent)
  creg STAT              AT+CREG? says +CREG: 0,STAT (default 1); not 1 or 5: every AT+CMGS=
                         is answered +CMS ERROR: 331; AT+COPS? then says +COPS: 0
  csq RSSI [BER]         AT+CSQ says +CSQ: RSSI,BER (RSSI 0..31 or 99, BER 0..7 or 99, the
                         default; default 20,99); answered with or without a SIM
  cops NAME              AT+COPS? says +COPS: 0,0,"NAME" while registered (default
                         CHINA MOBILE; NAME runs to the end of the line)
  echo on|off            command echo
  esc keep|error|drop    keep an ESC sent outside PDU entry in the command line (the next
                         command then goes unanswered, as on some modems, or with "error" is
                         answered ERROR) or drop it
  route line|notice|store
                         where incoming messages go until the next AT+CNMI (which sets it from
                         its <mt>): the line, the SIM store with +CMTI: "SM",<i>, or the store
                         without a word
  routes all|line        which AT+CNMI routings the modem takes: all (default), or no <mt> 1
                         (refused with +CMS ERROR: 303), as modems that only route to the line
  store always|cnmi      every message to the store with +CMTI whatever AT+CNMI says, or as
                         AT+CNMI says (default)
  store size N           messages the SIM holds (default 20); more are lost ("expired")
  reset [quiet]          the modem restarts: echo on, PDU format, messages to the store; says
                         RDY, +CFUN: 1, +CPIN: READY, SMS Ready, Call Ready (not with quiet)
  quit                   end

In a pool, a control line goes to one modem or to all of them, and cables can be pulled:
  COMk: LINE             LINE for modem COMk alone, e.g. "COM2: cmt 13912345678 你好",
                         "COM3: csq 5"
  LINE                   without a prefix, LINE for every modem (a message arrives on each);
                         one answer for all: "ok", or "error: COMk: <why>; ..." for those
                         that refused
  unplug COMk            pull its cable: the terminal closes (the service's reads fail) and
                         the link goes; its control lines still take effect
  plug COMk              put it back: a fresh terminal under the same link, the modem as
                         after power-on (echo on, PDU format, AT settings forgotten; its SIM
                         store, network and control-line settings kept), without banners
)";

// Reads control lines from standard input and hands each to handle on the main thread, which
// prints its answer; "quit", or the end of the input without --keep, ends the program.
void readControlLines(QObject* context, std::function<std::string(const std::string&)> handle, bool keep) {
    // The only thread here that reads standard input; it never touches a simulator, but queues
    // every line through the event loop to context's thread.
    std::thread([context, handle = std::move(handle), keep] {
        std::string line;
        while (std::getline(std::cin, line)) {
            // Queued, so lines are handled one at a time in the order read, each answer printed
            // before the next line is handled.
            QMetaObject::invokeMethod(
                context,
                [handle, line] {
                    // quit is handled here rather than by handle, so it works the same for one
                    // modem and for a pool; its ok is printed before the loop stops.
                    if (line == "quit") {
                        std::printf("ok\n");
                        std::fflush(stdout);
                        QCoreApplication::quit();
                        return;
                    }
                    // Flushed at once, so a program reading the answers through a pipe sees each
                    // one without waiting for a buffer to fill.
                    std::printf("%s\n", handle(line).c_str());
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
        }
        // Queued after the lines already read, so those are all answered before the program quits.
        if (!keep)
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }).detach(); // may stay blocked on standard input; the process ends regardless
}

// Ends the program without running destructors: the control reader may still be blocked.
[[noreturn]] void finish(int rc) {
    // _Exit skips the normal stdio flushing, so both streams are flushed by hand first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(rc);
}

} // namespace

int main(int argc, char** argv) {
    // The Qt application is created first so that the modems' objects have an event loop for the
    // queued calls.
    return mis::runEntryPoint("modemsim", [&]() -> int {
        QCoreApplication app(argc, argv);
        mis::modemsim::ModemSimulator::Options options;
        bool keep = false;
        std::string link, dir, logDir;
        int pool = 0;
        // Options taking a value need it in the next argument; given last without one, they fall
        // through to the unknown-option error.
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            if (a == "--help" || a == "-h") {
                std::fputs(kHelp, stdout);
                return 0;
            } else if (a == "--log" && i + 1 < argc) {
                options.logPath = argv[++i];
            } else if (a == "--centre" && i + 1 < argc) {
                options.centre = argv[++i];
            } else if (a == "--no-echo") {
                options.echo = false;
            } else if (a == "--link" && i + 1 < argc) {
                link = argv[++i];
            } else if (a == "--seed" && i + 1 < argc) {
                // strtoul gives 0 for a value that is not a number, so such a seed becomes 0.
                options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            } else if (a == "--keep") {
                keep = true;
            } else if (a == "--verbose") {
                options.verbose = true;
            } else if (a == "--pool" && i + 1 < argc) {
                char* end = nullptr;
                const long n = std::strtol(argv[++i], &end, 10);
                // end must reach the end of the argument: "3x" is refused, and an empty argument
                // parses as 0 and fails the range check.
                if (*end != '\0' || n < 1 || n > 64) {
                    std::fprintf(stderr, "modemsim: --pool takes 1 to 64 modems\n");
                    return 2;
                }
                pool = static_cast<int>(n);
            } else if (a == "--dir" && i + 1 < argc) {
                dir = argv[++i];
            } else if (a == "--log-dir" && i + 1 < argc) {
                logDir = argv[++i];
            } else {
                std::fprintf(stderr, "modemsim: unknown option %s (see --help)\n", a.c_str());
                return 2;
            }
        }
        // A pool makes its links under --dir and its logs per modem, so the single-modem --log and
        // --link are refused with it.
        if (pool > 0 && (dir.empty() || !options.logPath.empty() || !link.empty())) {
            std::fprintf(stderr,
                         "modemsim: --pool needs --dir, and takes --log-dir instead of --log and --link\n");
            return 2;
        }
        // Without --pool these two would have no effect, so they are refused instead of ignored.
        if (pool == 0 && (!dir.empty() || !logDir.empty())) {
            std::fprintf(stderr, "modemsim: --dir and --log-dir are for --pool\n");
            return 2;
        }

        if (pool > 0) {
            std::unique_ptr<mis::modemsim::ModemPool> modems;
            try {
                // Any exception while building the pool ends the program with status 1.
                modems = std::make_unique<mis::modemsim::ModemPool>(pool, dir, logDir, options);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "modemsim: %s\n", e.what()); // the modems made so far are gone
                // Leaves through finish, like the normal end, instead of returning.
                finish(1);
            }
            // Every link and device is printed before ready, so a reader of standard output can
            // wait for ready and then open all the links.
            for (const auto& m : modems->modems())
                std::printf("modemsim: %s -> %s\n", m->link().c_str(), m->devicePath().c_str());
            std::printf("ready\n");
            std::fflush(stdout);
            // The lines are queued to the first modem's simulator only to run on its thread; pool
            // is at least 1, so front() exists, and handle gives each line to the pool's control.
            auto* context = &modems->modems().front()->simulator();
            readControlLines(
                context, [&modems](const std::string& line) { return modems->control(line); }, keep);
            // Returns once a quit line runs, or the end of input without --keep.
            const int rc = app.exec();
            // Called here because finish runs no destructors, so nothing else would close the
            // modems.
            modems->unplugAll();
            finish(rc);
        }

        std::unique_ptr<mis::modemsim::TerminalModem> modem;
        try {
            // An empty name: with one modem, the messages on standard error carry no prefix.
            modem = std::make_unique<mis::modemsim::TerminalModem>(options, std::string(), link);
            // plug throws std::runtime_error when there is no terminal or the link cannot be made;
            // caught below.
            modem->plug();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "modemsim: %s\n", e.what());
            finish(1);
        }
        // With --link the link is printed instead of the device, as it is the name that stays the
        // same when the program is started again.
        std::printf("modemsim: %s\n", (link.empty() ? modem->devicePath() : link).c_str());
        std::fflush(stdout);
        // A raw pointer into modem, which lives until finish; both the reader's queued calls and
        // this lambda run on the main thread.
        auto* target = &modem->simulator();
        readControlLines(
            target, [target](const std::string& line) { return target->control(line); }, keep);
        const int rc = app.exec();
        // finish skips ~TerminalModem, so this call is what stops the reader and closes the
        // terminal.
        modem->unplug(); // the link goes with the terminal
        finish(rc);
    });
}
