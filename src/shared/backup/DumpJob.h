#pragma once
#include "platform/ProcessRunner.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace mis::backup {

// A backup of the whole management database into a .sql file, or a restore from one, run
// through the installation's own clients (DBBackup, DBRestore) by a one-off job file:
//  - the password goes only into an owner-only option file handed to the client as
//    --defaults-extra-file (first argument), removed when the job ends;
//  - every path and the address are quoted in the job file;
//  - success means: the client exited 0 and, for a backup, the dump ends with the client's
//    completion line. A backup is written beside the target as "<target>.part" and renamed to
//    the target only then; a failed one is removed, so no file of the target's name ever
//    holds a broken dump (an older good backup of that name stays untouched).
//  - a backup takes the stored bytes of every column unconverted (binary character set);
//  - a restore reads only a complete dump (with the completion line), uses the dump's
//    character set and stops at the first error;
//  - the job file and the dump are readable by their owner only (a dump holds every stored
//    password); the finished dump is flushed to the disk before it replaces the target.
//
// Strings are in the native encoding of file names and command lines (UTF-8 on POSIX).

enum class JobKind { Backup, Restore };

struct DumpJobSpec {
    JobKind kind = JobKind::Backup;
    std::string programFolder; // installation folder: the clients, and the restore job file
    std::string host;          // server address
    unsigned port = 4600;
    std::string user = "root";
    std::string password; // only ever written to the owner-only option file
    std::string database = "VesparinMIS";
    std::string dataFile; // backup target or restore source, full path

    // The suite's parameters (port, account, password, database; MIS_DB_PORT and
    // MIS_DB_PASSWORD honoured) for a job of an installation folder against host.
    static DumpJobSpec forInstallation(JobKind kind, const std::string& programFolder,
                                       const std::string& host, const std::string& dataFile);
};

enum class DumpJobFailure {
    None,
    SourceMissing,        // restore: the file does not exist or cannot be read
    SourceIncomplete,     // restore: not a complete dump (no completion line at its end)
    JobFileNotWritable,   // the job file (or the dump's part file) cannot be written there
    OptionFileFailed,     // the owner-only option file cannot be made
    StartFailed,          // the command interpreter could not be started
    ClientFailed,         // the client exited non-zero (errorText: its own words)
    DumpIncomplete,       // backup: exit 0 but no completion line at the end of the dump
    TargetNotReplaceable, // backup: the finished dump could not be renamed to the target
    Cancelled,            // cancel() was called; the client was ended
};

struct DumpJobResult {
    bool ok = false;
    DumpJobFailure failure = DumpJobFailure::None;
    int exitStatus = -1;   // of the job file; -1 when it never ran
    std::string errorText; // the client's first error lines (clientErrorExcerpt), or the system's reason
    std::string output;    // everything the job printed (its last 64 KiB)
    std::chrono::milliseconds elapsed{0};
};

class DumpJob {
  public:
    static constexpr const char* kBackupJobFile = "bak.bat";      // in the target's folder
    static constexpr const char* kRestoreJobFile = "restore.bat"; // in the program folder
    static constexpr const char* kPartSuffix = ".part";
    static constexpr const char* kCompletionLine = "-- Dump completed";

    explicit DumpJob(DumpJobSpec spec, std::unique_ptr<platform::ProcessRunner> runner = nullptr);
    ~DumpJob();
    DumpJob(const DumpJob&) = delete;
    DumpJob& operator=(const DumpJob&) = delete;

    // Called with each piece of output as it arrives.
    void setOutputHandler(std::function<void(const std::string&)> handler);
    // Called between polls, at least every intervalMs while the job runs (a window program
    // processes its events here; it may call cancel()).
    void setIdleHandler(std::function<void()> handler, int intervalMs = 50);

    // Runs the job to its end; never raises. Removes the job file and the option file on every
    // way out.
    DumpJobResult run();

    // Ends a running job (its whole process group); run() then returns Cancelled. A backup's
    // part file is removed.
    void cancel();
    // Ends a running job before it returns, for a process that the system ends as soon as this
    // returns (a Windows session that ends): the client and everything it started are ended and
    // waited for, and the option file, the job file and a backup's part file are removed, as
    // run() removes them on its way out. run() then returns Cancelled.
    void endNow();
    bool isRunning() const { return m_running; }

    const DumpJobSpec& spec() const { return m_spec; }
    // Where the job file goes: "bak.bat" in the target's folder, "restore.bat" in the program folder.
    std::string jobFilePath() const;
    // The file the dump is written to while it runs.
    std::string partFilePath() const;
    // Text of the job file for an option file path, in the system's job-file kind.
    std::string jobScript(const std::string& optionFilePath) const;

    // The option file's text: a [client] group with the password quoted (it may hold '#',
    // which otherwise starts a comment).
    static std::string optionFileText(const std::string& password);
    // The character set a dump was written in, from its SET NAMES line ("binary" for dumps made
    // now; "gbk" for earlier ones and when there is none).
    static std::string dumpCharset(const std::string& path);
    // True when the file's last line begins with the dump client's completion line.
    static bool endsWithCompletionLine(const std::string& path);

  private:
    DumpJobResult runPrepared(const std::string& jobFile);
    void removeJobFiles();

    DumpJobSpec m_spec;
    std::unique_ptr<platform::ProcessRunner> m_runner;
    std::function<void(const std::string&)> m_onOutput;
    std::function<void()> m_onIdle;
    int m_idleIntervalMs = 50;
    bool m_running = false;
    bool m_cancelRequested = false;
    std::string m_restoreCharset = "gbk";
    // The files of the running job, removed on every way out (m_partFile is cleared once the
    // dump has replaced the target).
    std::string m_optionFile, m_jobFile, m_partFile;
};

} // namespace mis::backup
