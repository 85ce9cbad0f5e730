#pragma once
#include <functional>
#include <memory>
#include <string>

namespace mis::platform {

// The system's request that a foreground service stop (SIGTERM or SIGINT on POSIX; Ctrl+C and
// Ctrl+Break of the console on Windows), delivered as a callback on the thread that installed
// it, from that thread's Qt event loop. On Windows a console that closes ends the process as
// soon as it has been told, before the loop could run onStop: a program that must clean up
// then passes onSessionEnd (below), or polls a StopFlag. A signal
// handler may do almost nothing itself, so the request must reach the loop as an event: it is
// then handled between two handler runs, or inside a wait that processes events.
class StopSignal {
  public:
    virtual ~StopSignal() = default;

    // Installs the process-wide handler; while the returned object lives, each stop request
    // calls onStop once. Only one may be installed at a time.
    //
    // onSessionEnd serves a window program on Windows: when the user logs off or the system
    // shuts down (WM_ENDSESSION), the system ends the process as soon as the program has
    // answered, so a callback queued for the loop would never run. onSessionEnd is called
    // instead, at once, on the installing thread (from its event processing, also inside a wait
    // that processes events), and it must have ended and removed what the program started when
    // it returns. It is called once; onStop is not called for that request. POSIX has no such
    // event: the end of a session arrives as SIGTERM, through onStop.
    // A session end that cannot be heard (Windows: the hidden window cannot be made, on a
    // station without a desktop or with its desktop heap used up) does not keep the program
    // from running: sessionEndProblem() then says why, and the rest works as before.
    static std::unique_ptr<StopSignal> install(std::function<void()> onStop,
                                               std::function<void()> onSessionEnd = {});

    // Empty while the end of the session is heard (or was not asked for); otherwise why not.
    virtual std::string sessionEndProblem() const { return {}; }

    // True from the moment a stop request arrived, before the event loop has seen it: work that
    // blocks the loop (a network transfer, a database statement) looks here to end early.
    static bool requested();
    // Sets requested() for a stop that arrived another way (the Windows service control manager).
    static void markRequested();
};

// The same requests (SIGTERM, SIGINT, SIGHUP on POSIX; on Windows the console's Ctrl+C,
// Ctrl+Break and closing, log-off and shut-down) noted for a program without an event loop that
// polls while it waits (a job run from the command line): it ends what it started and cleans up
// before it ends itself. On Windows the console closing, log-off and shut-down are held (for
// at most 4.5 s, inside the 5 s the system allows) until the object goes, so that the program's
// clean-up runs before the system ends it. The previous handling is restored when the object
// goes.
class StopFlag {
  public:
    virtual ~StopFlag() = default;
    // True once a request has come.
    virtual bool requested() const = 0;

    static std::unique_ptr<StopFlag> install();
};

} // namespace mis::platform
