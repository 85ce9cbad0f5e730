// The delivered defaults of the settings: the programs and the scripts that start the database
// server must agree on the password, or a fresh installation cannot be reached.
#include "shared/SuiteSettings.h"

#include <QProcess>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace {

// The value a variable of scripts/defaults.sh has once the file is sourced.
std::string scriptDefault(const char* name) {
    QProcess sh;
    sh.start(
        "bash",
        {"-c", QString("source \"$MIS_SOURCE_DIR/scripts/defaults.sh\" && printf %s \"$%1\"").arg(name)});
    EXPECT_TRUE(sh.waitForFinished(30000));
    EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
    return sh.readAllStandardOutput().toStdString();
}

// Sets or clears a variable for one test and puts the old state back.
class ScopedVariable {
  public:
    explicit ScopedVariable(const char* name)
        : m_name(name), m_was(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {}
    ~ScopedVariable() {
        if (m_was)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

  private:
    const char* m_name;
    bool m_was;
    QByteArray m_old;
};

TEST(SuiteSettings, DatabasePasswordDefaultIsTheScriptsDefault) {
    ASSERT_TRUE(qEnvironmentVariableIsSet("MIS_SOURCE_DIR"));
    ScopedVariable v("MIS_DB_PASSWORD");
    qunsetenv("MIS_DB_PASSWORD");
    const std::string fromScripts = scriptDefault("MIS_DEFAULT_DB_PASSWORD");
    ASSERT_FALSE(fromScripts.empty());
    EXPECT_EQ(mis::SuiteSettings::databasePassword(), fromScripts);
}

TEST(SuiteSettings, TheSettingOverridesTheDefault) {
    ScopedVariable v("MIS_DB_PASSWORD");
    qputenv("MIS_DB_PASSWORD", "other#pass");
    EXPECT_EQ(mis::SuiteSettings::databasePassword(), "other#pass");
}

} // namespace
