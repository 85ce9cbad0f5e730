#pragma once
#include <string>

namespace mis::db {

// Parameters of every connection of the suite: port 4600, account root, database VesparinMIS,
// character set gbk; the server address depends on the program.
struct ConnectionParams {
    std::string host;
    unsigned port = 4600;
    std::string user = "root";
    std::string password; // never logged or shown
    std::string database = "VesparinMIS";
    std::string charset = "gbk";
    unsigned connectTimeoutSeconds = 15;
    // Longest wait for the server to answer or take a packet; 0 waits as long as it takes.
    unsigned readTimeoutSeconds = 0;
    unsigned writeTimeoutSeconds = 0;
    bool pooling = false;

    // The suite's parameters for a server address; the password comes from SuiteSettings.
    static ConnectionParams forServer(const std::string& host);
};

} // namespace mis::db
