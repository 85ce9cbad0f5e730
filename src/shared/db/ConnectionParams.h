#pragma once
#include <string>
#include <vector>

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
    // The same for a list of servers in order of preference: "host[:port]" separated by commas,
    // semicolons or blanks ("[address]:port" for an IPv6 address); a server without a port has
    // the suite's. One name is a list of one; an empty list is "localhost". Throws mis::Error
    // for a port that is not a number from 1 to 65535.
    static std::vector<ConnectionParams> forServers(const std::string& list);

    // "host:port", as an operator names the server.
    std::string address() const;
};

} // namespace mis::db
