// A connection keeps its prepared statements and runs them again: each run binds its own values,
// a run that failed or a table that changed in between leaves no stale statement behind, nor
// does a new opening or a statement pushed out by many others.
#include "shared/db/Connection.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using mis::db::Connection;
using mis::db::DbError;

namespace {

class KeptStatementsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MIS_REQUIRE_TEST_DATABASE(db);
        conn().queryText("DROP TABLE IF EXISTS keptprobe");
        conn().queryText("CREATE TABLE keptprobe (id INT PRIMARY KEY, txt VARCHAR(200) NULL) DEFAULT CHARSET=gbk");
    }
    void TearDown() override {
        if (conn().isOpen())
            conn().queryText("DROP TABLE IF EXISTS keptprobe");
    }
    Connection& conn() { return db.connection(); }

    mis::test::TestDatabase db;
};

TEST_F(KeptStatementsTest, AStatementRunAgainGivesEachRunsOwnAnswer) {
    const char* insert = "insert into keptprobe (id, txt) values (?, ?)";
    const char* select = "select * from keptprobe where id=?";
    const struct Case {
        const char* name;
        std::function<void(Connection&)> run;
    } cases[] = {
        {"values of every kind and length",
         [&](Connection& c) {
             const mis::db::Param texts[] = {std::string("a"), nullptr, std::string(150, 'x'), std::string()};
             for (long long id = 0; id < 4; ++id)
                 EXPECT_EQ(c.execute(insert, {id, texts[id]}), 1u);
             for (long long id = 0; id < 4; ++id) {
                 const auto r = c.query(select, {id});
                 ASSERT_EQ(r.rowCount(), 1u);
                 const mis::db::Value v = r.value(0, "txt");
                 if (id == 1)
                     EXPECT_FALSE(v.has_value());
                 else
                     EXPECT_EQ(v.value_or("-"), std::get<std::string>(texts[id]));
             }
         }},
        {"a run that failed",
         [&](Connection& c) {
             c.execute(insert, {1LL, std::string("first")});
             try {
                 c.execute(insert, {1LL, std::string("again")});
                 ADD_FAILURE() << "a duplicate key was taken";
             } catch (const DbError& e) {
                 EXPECT_EQ(e.code(), 1062u);
             }
             EXPECT_EQ(c.execute(insert, {2LL, std::string("second")}), 1u);
             EXPECT_EQ(c.query(select, {2LL}).text(0, "txt"), "second");
         }},
        {"the table changed in between",
         [&](Connection& c) {
             c.execute(insert, {1LL, std::string("one")});
             EXPECT_EQ(c.query(select, {1LL}).columns.size(), 2u);
             c.queryText("ALTER TABLE keptprobe ADD COLUMN extra INT NOT NULL DEFAULT 7");
             const auto r = c.query(select, {1LL});
             ASSERT_EQ(r.columns.size(), 3u);
             EXPECT_EQ(r.text(0, "extra"), "7");
             EXPECT_EQ(r.text(0, "txt"), "one");
         }},
        {"a new opening",
         [&](Connection& c) {
             c.execute(insert, {1LL, std::string("before")});
             const mis::db::ConnectionParams params = c.params();
             c.close();
             c.open(params);
             c.execute(insert, {2LL, std::string("after")});
             EXPECT_EQ(c.query(select, {1LL}).text(0, "txt"), "before");
             EXPECT_EQ(c.query(select, {2LL}).text(0, "txt"), "after");
         }},
        {"many other statements since",
         [&](Connection& c) {
             c.execute(insert, {1LL, std::string("kept")});
             for (int i = 0; i < 200; ++i)
                 EXPECT_EQ(c.query("select ? + " + std::to_string(i) + " as n", {1LL}).text(0, "n"),
                           std::to_string(i + 1));
             EXPECT_EQ(c.query(select, {1LL}).text(0, "txt"), "kept");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn().queryText("DROP TABLE IF EXISTS keptprobe");
        conn().queryText("CREATE TABLE keptprobe (id INT PRIMARY KEY, txt VARCHAR(200) NULL) DEFAULT CHARSET=gbk");
        c.run(conn());
    }
}

} // namespace
