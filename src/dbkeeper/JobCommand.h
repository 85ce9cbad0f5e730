#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace mis::dbkeeper {

// Scheduled jobs without a window, for administrators (nightly backups from cron):
//   dbkeeper --backup FILE --user NAME
//   dbkeeper --restore FILE --user NAME
// MIS.ini is read and the server connected as by the window; the same login check runs (the
// password from DBKEEPER_PASSWORD or the first line of standard input, never from an
// argument; administrators only; the variable is cleared before anything is started); then the
// same job runs. Messages go to err in UTF-8.
class JobCommand {
  public:
    // Stopped: a stop request (SIGTERM, SIGINT, SIGHUP) ended the job and its client.
    enum ExitCode { Ok = 0, JobFailed = 1, Usage = 2, NoServer = 3, LoginRefused = 4, Stopped = 5 };

    // True when the arguments ask for a job without a window.
    static bool wanted(const std::vector<std::string>& arguments);

    // arguments without the program name.
    static int run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& err);
};

} // namespace mis::dbkeeper
