#include "support/TestDatabase.h"

#include <cstdlib>

namespace mis::test {

db::ConnectionParams testDatabaseParams() {
    db::ConnectionParams p = db::ConnectionParams::forServer("127.0.0.1");
    p.connectTimeoutSeconds = 5;
    return p;
}

bool TestDatabase::connect() {
    try {
        m_conn.open(testDatabaseParams());
        return true;
    } catch (const db::DbError&) {
        // Under scripts/test.sh the server must be there: a missing server is a failure then.
        if (std::getenv("MIS_TEST_DATADIR"))
            throw;
        return false;
    }
}

void TestDatabase::clear(std::initializer_list<const char*> tables) {
    for (const char* t : tables)
        m_conn.execute(std::string("TRUNCATE TABLE ") + t);
}

} // namespace mis::test
