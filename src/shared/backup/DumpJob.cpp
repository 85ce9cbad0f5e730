#include "shared/backup/DumpJob.h"

#include "platform/DurableFile.h"
#include "platform/ProcessRunner.h"
#include "platform/ScriptKind.h"
#include "shared/InstallFolder.h"
#include "shared/backup/ClientError.h"
#include "shared/backup/JobScript.h"
#include "shared/db/ConnectionParams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

namespace mis::backup {
namespace {

constexpr size_t kOutputKeep = 64 * 1024;
// The client's first error comes early; a restore may then quote megabytes of SQL.
constexpr size_t kHeadKeep = 16 * 1024;

QString qPath(const std::string& native) {
    return QString::fromUtf8(QByteArray::fromStdString(native));
}

std::string trimmedOutput(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The client's own words: the captured output without the job's "OK" line.
std::string clientText(const std::string& output) {
    std::string out;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t nl = output.find('\n', pos);
        std::string line = output.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? output.size() : nl + 1;
        if (trimmedOutput(line) == "OK")
            continue;
        out += line;
        out += '\n';
    }
    return trimmedOutput(out);
}

std::string folderOf(const std::string& path) {
    return QFileInfo(qPath(path)).absolutePath().toUtf8().toStdString();
}

} // namespace

DumpJobSpec DumpJobSpec::forInstallation(JobKind kind, const std::string& programFolder,
                                         const std::string& host, const std::string& dataFile) {
    const db::ConnectionParams p = db::ConnectionParams::forServer(host);
    DumpJobSpec s;
    s.kind = kind;
    s.programFolder = programFolder;
    s.host = host;
    s.port = p.port;
    s.user = p.user;
    s.password = p.password;
    s.database = p.database;
    s.dataFile = dataFile;
    return s;
}

DumpJob::DumpJob(DumpJobSpec spec, std::unique_ptr<platform::ProcessRunner> runner)
    : m_spec(std::move(spec)), m_runner(std::move(runner)) {}

DumpJob::~DumpJob() = default;

void DumpJob::setOutputHandler(std::function<void(const std::string&)> handler) {
    m_onOutput = std::move(handler);
}

void DumpJob::setIdleHandler(std::function<void()> handler, int intervalMs) {
    m_onIdle = std::move(handler);
    m_idleIntervalMs = intervalMs > 0 ? intervalMs : 50;
}

void DumpJob::cancel() {
    if (m_running)
        m_cancelRequested = true;
}

std::string DumpJob::jobFilePath() const {
    if (m_spec.kind == JobKind::Backup)
        return withTrailingSlash(folderOf(m_spec.dataFile)) + kBackupJobFile;
    return withTrailingSlash(m_spec.programFolder) + kRestoreJobFile;
}

std::string DumpJob::partFilePath() const {
    return m_spec.kind == JobKind::Backup ? m_spec.dataFile + kPartSuffix : m_spec.dataFile;
}

std::string DumpJob::optionFileText(const std::string& password) {
    // Inside double quotes the option-file reader takes \\ and \" as escapes; '#' is literal.
    std::string quoted;
    for (char c : password) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return "[client]\npassword=\"" + quoted + "\"\n";
}

std::string DumpJob::jobScript(const std::string& optionFilePath) const {
    using W = JobScript::Word;
    const bool backup = m_spec.kind == JobKind::Backup;
    const std::string program = installPath(m_spec.programFolder, backup ? "DBBackup.exe" : "DBRestore.exe");
    // The option file must come first: the clients read --defaults-extra-file only there.
    std::vector<W> words{
        W{"--defaults-extra-file=", optionFilePath},
        W{"-h", m_spec.host},
        W{"-P" + std::to_string(m_spec.port), "", false},
        W{"-u", m_spec.user},
    };
    if (backup) {
        // One consistent snapshot of the InnoDB tables; the whole schema.
        for (const char* opt : {"--single-transaction", "--routines", "--events", "--triggers"})
            words.push_back(W{opt, "", false});
    }
    // A backup takes every byte as stored, whatever the columns' character sets: the binary
    // character set converts nothing, and the dump says so in its SET NAMES line. (With it the
    // client would write every text column as hex under --hex-blob; without that option binary
    // columns are escaped like text, just as exact, and the dump stays readable.) A restore
    // reads the dump in the character set it was written in (earlier dumps: gbk).
    words.push_back(
        W{"--default-character-set=" + (backup ? std::string("binary") : m_restoreCharset), "", false});
    words.push_back(W{"", m_spec.database});
    return JobScript::compose(platform::systemScriptKind(), program, words,
                              backup ? JobScript::Redirect::StdoutTo : JobScript::Redirect::StdinFrom,
                              partFilePath(), backup);
}

std::string DumpJob::dumpCharset(const std::string& path) {
    // Through Qt, like every file name here: a narrow std::ifstream name is in the process's
    // code page on Windows.
    QFile in(qPath(path));
    const std::string head = in.open(QIODevice::ReadOnly) ? in.read(8192).toStdString() : std::string();
    // The dump client writes "/*!40101 SET NAMES <charset> */;" near its start.
    const std::string key = "SET NAMES ";
    const size_t at = head.find(key);
    if (at == std::string::npos)
        return "gbk";
    std::string name;
    for (size_t i = at + key.size(); i < head.size(); ++i) {
        const char c = head[i];
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            name += c;
        else
            break;
    }
    return name.empty() || name.size() > 32 ? "gbk" : name;
}

bool DumpJob::endsWithCompletionLine(const std::string& path) {
    QFile in(qPath(path));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = in.size();
    if (size <= 0)
        return false;
    const qint64 take = std::min<qint64>(size, 512);
    if (!in.seek(size - take))
        return false;
    std::string tail = in.read(take).toStdString();
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r'))
        tail.pop_back();
    const size_t nl = tail.rfind('\n');
    const std::string last = nl == std::string::npos ? tail : tail.substr(nl + 1);
    return last.rfind(kCompletionLine, 0) == 0;
}

void DumpJob::endNow() {
    if (!m_running)
        return;
    m_cancelRequested = true;
    if (m_runner) {
        m_runner->kill();
        // The pipe closes when the last process of the job has ended: only then is the part
        // file no longer open in the client (Windows refuses to delete an open file).
        for (int i = 0; i < 60 && !(m_runner->isFinished() && m_runner->outputEnded()); ++i)
            if (m_runner->waitForOutput(50))
                m_runner->readAvailable();
    }
    removeJobFiles();
}

void DumpJob::removeJobFiles() {
    // Through Qt, which takes the native (UTF-8) name whole on every system; std::filesystem
    // converts a narrow name with the C library's locale and misses a Chinese one on Windows.
    for (std::string* path : {&m_optionFile, &m_jobFile, &m_partFile}) {
        if (!path->empty())
            QFile::remove(qPath(*path));
        path->clear();
    }
}

DumpJobResult DumpJob::run() {
    const auto started = std::chrono::steady_clock::now();
    m_running = true;
    m_cancelRequested = false;
    DumpJobResult r = runPrepared(jobFilePath());
    removeJobFiles(); // on every way out
    m_running = false;
    m_runner.reset(); // a runner serves one run; another run() starts afresh
    r.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return r;
}

DumpJobResult DumpJob::runPrepared(const std::string& jobFile) {
    DumpJobResult r;
    const bool backup = m_spec.kind == JobKind::Backup;
    auto failWith = [&r](DumpJobFailure f, std::string text) {
        r.ok = false;
        r.failure = f;
        r.errorText = std::move(text);
        return r;
    };

    if (!backup) {
        const QFileInfo source(qPath(m_spec.dataFile));
        if (!source.isFile() || !source.isReadable())
            return failWith(DumpJobFailure::SourceMissing, m_spec.dataFile);
        if (!endsWithCompletionLine(m_spec.dataFile))
            return failWith(DumpJobFailure::SourceIncomplete, m_spec.dataFile);
    }

    try {
        m_optionFile = platform::writeOwnerOnlyTempFile("dbkeeper-", optionFileText(m_spec.password));
    } catch (const std::exception& e) {
        return failWith(DumpJobFailure::OptionFileFailed, e.what());
    }

    // The job file and the dump's part file are made new (never through an existing file or
    // link of that name, which someone else may have placed in a shared folder) before anything
    // runs; the shell then writes into the part file this process created.
    // Both are readable by their owner only: a dump holds every stored password.
    try {
        if (!backup)
            m_restoreCharset = dumpCharset(m_spec.dataFile);
        const std::string text = jobScript(m_optionFile);
        auto file = platform::DurableFile::create(jobFile, platform::FileAccess::OwnerOnly);
        file->write(text.data(), text.size());
        file->commit(); // renamed over an old file or link of that name, never written through it
        m_jobFile = jobFile;
    } catch (const std::runtime_error& e) {
        return failWith(DumpJobFailure::JobFileNotWritable, e.what());
    }
    if (backup) {
        try {
            platform::createOwnerOnlyFile(partFilePath());
        } catch (const std::runtime_error& e) {
            return failWith(DumpJobFailure::JobFileNotWritable, e.what());
        }
        m_partFile = partFilePath(); // kept only by the rename to the target below
    }

    if (!m_runner)
        m_runner = platform::createProcessRunner();
    try {
        m_runner->startScript(jobFile);
    } catch (const std::exception& e) {
        return failWith(DumpJobFailure::StartFailed, e.what());
    }

    std::string head; // the first output, kept for the first error line
    size_t total = 0;
    auto take = [this, &r, &head, &total](const std::string& chunk) {
        if (chunk.empty())
            return;
        total += chunk.size();
        if (head.size() < kHeadKeep)
            head += chunk.substr(0, kHeadKeep - head.size());
        r.output += chunk;
        if (r.output.size() > kOutputKeep)
            r.output.erase(0, r.output.size() - kOutputKeep);
        if (m_onOutput)
            m_onOutput(chunk);
    };

    // Wait on the pipe rather than sleeping, so output is drained as fast as it comes and the
    // end of the job is seen at once; the idle handler still runs at its interval.
    auto lastIdle = std::chrono::steady_clock::now();
    const auto idleEvery = std::chrono::milliseconds(m_idleIntervalMs);
    bool cancelSent = false;
    std::chrono::steady_clock::time_point cancelAt;
    for (;;) {
        const bool finished = m_runner->isFinished();
        if (finished)
            break;
        if (m_runner->outputEnded())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else if (m_runner->waitForOutput(m_idleIntervalMs))
            take(m_runner->readAvailable());

        if (m_cancelRequested) {
            if (!cancelSent) {
                m_runner->terminate();
                cancelSent = true;
                cancelAt = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - cancelAt > std::chrono::seconds(3)) {
                m_runner->kill();
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_onIdle && now - lastIdle >= idleEvery) {
            lastIdle = now;
            m_onIdle();
        }
    }
    // The interpreter has ended; take what is left in the pipe. Whatever the job started and
    // left behind is ended with it: nothing keeps running unseen.
    for (int i = 0; i < 40 && !m_runner->outputEnded(); ++i) {
        if (m_runner->waitForOutput(50))
            take(m_runner->readAvailable());
        if (i == 20)
            m_runner->kill();
    }
    take(m_runner->readAvailable());

    r.exitStatus = m_runner->exitStatus();
    const std::string words = clientText(total > r.output.size() ? head : r.output);
    if (m_cancelRequested)
        return failWith(DumpJobFailure::Cancelled, clientErrorExcerpt(words));
    if (r.exitStatus != 0)
        return failWith(DumpJobFailure::ClientFailed, clientErrorExcerpt(words));
    if (backup) {
        if (!endsWithCompletionLine(partFilePath()))
            return failWith(DumpJobFailure::DumpIncomplete, clientErrorExcerpt(words));
        try {
            // On the disk before it replaces an old target, at once.
            platform::commitWrittenFile(partFilePath(), m_spec.dataFile);
        } catch (const std::runtime_error& e) {
            return failWith(DumpJobFailure::TargetNotReplaceable, e.what());
        }
        m_partFile.clear();
    }
    r.ok = true;
    r.failure = DumpJobFailure::None;
    r.errorText = words; // warnings of a successful client, if any
    return r;
}

} // namespace mis::backup
