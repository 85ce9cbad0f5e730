#pragma once
#include "shared/db/Connection.h"

#include <initializer_list>
#include <string>

namespace mis::test {

// The throw-away server that scripts/test.sh starts on 127.0.0.1:4600 with the suite's schema.
// Tests that use it carry the label "db" and run one at a time, so they may empty tables.
db::ConnectionParams testDatabaseParams();

// An open connection to the test server; the test is skipped (GTEST_SKIP) when none answers,
// so a developer can run the other tests without a server.
class TestDatabase {
  public:
    // Connects; returns false when no server answers.
    bool connect();
    db::Connection& connection() { return m_conn; }
    // Empties the named tables (and restarts their ids).
    void clear(std::initializer_list<const char*> tables);

  private:
    db::Connection m_conn;
};

} // namespace mis::test

// Skips the current test when the test server is not running.
#define MIS_REQUIRE_TEST_DATABASE(db)                                                                        \
    do {                                                                                                     \
        if (!(db).connect())                                                                                 \
            GTEST_SKIP() << "no test database on 127.0.0.1:4600 (scripts/test.sh starts one)";               \
    } while (0)
