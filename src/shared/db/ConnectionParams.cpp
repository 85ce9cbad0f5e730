/*
 * Builds the connection parameters for the suite's database servers. forServer fills one server's
 * defaults, taking the password from SuiteSettings and a port from MIS_DB_PORT when that is set
 * and not empty. forServers splits an operator's list and runs each host through forServer, so a
 * port written in the list overrides the environment's. address() writes a server back in the same
 * form the list uses.
 */
#include "shared/db/ConnectionParams.h"

#include "platform/Environment.h"
#include "shared/Error.h"
#include "shared/SuiteSettings.h"

#include <charconv>
#include <cstdlib>

namespace mis::db {

ConnectionParams ConnectionParams::forServer(const std::string& host) {
    ConnectionParams p;
    p.host = host;
    p.password = SuiteSettings::databasePassword();
    // The port is fixed for installations; a development or test server may sit elsewhere.
    if (const auto port = platform::environment("MIS_DB_PORT"); port && !port->empty())
        p.port = static_cast<unsigned>(std::strtoul(port->c_str(), nullptr, 10));
    return p;
}

std::vector<ConnectionParams> ConnectionParams::forServers(const std::string& list) {
    std::vector<ConnectionParams> servers;
    size_t at = 0;
    const char* separators = ",; \t\r\n";
    // Runs of separators are skipped here, so items are never empty and front() and back() below
    // are always safe.
    while ((at = list.find_first_not_of(separators, at)) != std::string::npos) {
        size_t end = list.find_first_of(separators, at);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(at, end - at);
        at = end;
        std::string host = item, port;
        if (item.front() == '[') { // [v6 address] or [v6 address]:port
            const size_t close = item.find(']');
            if (close == std::string::npos)
                throw Error("database server \"" + item + "\": no closing ]");
            // "[::1]:4601" gives host "::1" and port "4601"; "[]" gives an empty host.
            host = item.substr(1, close - 1);
            if (close + 1 < item.size()) {
                if (item[close + 1] != ':')
                    throw Error("database server \"" + item + "\": text after ]");
                port = item.substr(close + 2);
            }
        } else if (const size_t colon = item.rfind(':');
                   colon != std::string::npos && item.find(':') == colon) { // one colon: host:port
            // Only an item with exactly one colon is split; an unbracketed IPv6 address has
            // several and stays whole as the host.
            host = item.substr(0, colon);
            port = item.substr(colon + 1);
        }
        ConnectionParams p = forServer(host);
        // A trailing colon with no digits ("db1:" or "[::1]:") is an error rather than the default
        // port, because from_chars fails on the empty text.
        if (!port.empty() || item.back() == ':') {
            unsigned value = 0;
            const auto [last, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
            // The whole port must be consumed, so "46x" is refused as well as "0" and "70000".
            if (ec != std::errc() || last != port.data() + port.size() || value < 1 || value > 65535)
                throw Error("database server \"" + item + "\": the port is not a number from 1 to 65535");
            p.port = value;
        }
        servers.push_back(std::move(p));
    }
    // A list made only of separators gives no items.
    if (servers.empty())
        servers.push_back(forServer("localhost"));
    return servers;
}

std::string ConnectionParams::address() const {
    const std::string name = host.empty() ? "localhost" : host;
    // Any host containing ':' is bracketed, so "::1" with port 4600 becomes "[::1]:4600", which
    // forServers reads back.
    return (name.find(':') != std::string::npos ? "[" + name + "]" : name) + ":" + std::to_string(port);
}

} // namespace mis::db
