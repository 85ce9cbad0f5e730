/*
 * Runs the built miscrypt program from MIS_DIST_DIR as a child process and checks its exit status,
 * its exact standard output and a part of its standard error. The miscrypt helper runs one command
 * line and normalises line endings, so each test compares plain strings. The string commands are
 * table-driven: each Case lists the arguments and the expected results, and a failing case reports
 * its joined arguments. The file tests work in a temporary folder: they check the encrypted file's
 * size, that a failed decrypt leaves the out file as it was, and the output of the hash command.
 */
#include "support/TempDir.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The exit code is -1 when the program did not end normally or could not be run at all.
struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

Result miscrypt(const QStringList& args) {
    const char* dist = std::getenv("MIS_DIST_DIR");
    if (!dist) {
        ADD_FAILURE() << "MIS_DIST_DIR is not set: run this test through ctest";
        return {-1, "", ""};
    }
    QProcess p;
    p.start(QString::fromLocal8Bit(dist) + "/miscrypt", args);
    // A timeout is recorded as a failure, but the result is still read from whatever the program
    // had printed, so the test goes on.
    EXPECT_TRUE(p.waitForFinished(10000));
    // A console program on Windows ends its lines with CR LF.
    auto text = [](QByteArray bytes) { return bytes.replace("\r\n", "\n").toStdString(); };
    // A crash or kill gives -1 rather than the meaningless exit code QProcess reports for it.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, text(p.readAllStandardOutput()),
            text(p.readAllStandardError())};
}

// An empty errContains matches any standard error, since find("") returns 0; success cases use it
// to leave stderr unchecked.
struct Case {
    QStringList args;
    int exitCode;
    const char* out;         // exact stdout
    const char* errContains; // part of stderr
};

// decrypt takes its TEXT as encrypt does: UTF-8 converted to GBK. "中文" is four GBK bytes,
// none of them Base64 symbols, which the decoder reads as 63 each, as it reads "////".
TEST(Miscrypt, DecryptReadsTheCipherTextAsGbk) {
    const QStringList head{"decrypt", "--hex", "--index", "5", "--passphrase", "TideMark"};
    const Result chinese = miscrypt(head + QStringList{QString::fromUtf8("中文")});
    const Result slashes = miscrypt(head + QStringList{"////"});
    EXPECT_EQ(chinese.exitCode, 0) << chinese.err;
    EXPECT_EQ(slashes.exitCode, 0) << slashes.err;
    EXPECT_EQ(chinese.out, slashes.out);
    // An emoji has no GBK form, so the TEXT is refused before any decoding (exit 1, a message
    // naming GBK).
    const Result emoji = miscrypt(head + QStringList{QString::fromUtf8("😀😀")});
    EXPECT_EQ(emoji.exitCode, 1);
    EXPECT_NE(emoji.err.find("GBK"), std::string::npos) << emoji.err;
}

TEST(Miscrypt, StringCommands) {
    const Case cases[] = {
        {{"encrypt", "--index", "5", "--passphrase", "TideMark", "127.0.0.1"}, 0, "x2R9mSIeAaz0\n", ""},
        {{"decrypt", "--index=5", "--passphrase=TideMark", "x2R9mSIeAaz0"}, 0, "127.0.0.1\n", ""},
        // UTF-8 on the command line, GBK inside: 管理员123 as the stored password form.
        {{"encrypt", "--index", "4", "--passphrase", "KDRTBNV", QString::fromUtf8("管理员123")},
         0,
         "cHMyJ7lTGXhV\n",
         ""},
        {{"decrypt", "--index", "4", "--passphrase", "KDRTBNV", "cHMyJ7lTGXhV"}, 0, "管理员123\n", ""},
        {{"user-password", "admin"}, 0, "qIFixfs=\n", ""},
        {{"encrypt", "--hex", "--index", "5", "--passphrase", "TideMark", "3132372e302e302e31"},
         0,
         "x2R9mSIeAaz0\n",
         ""},
        {{"decrypt", "--hex", "--index", "5", "--passphrase", "TideMark", "x2R9mSIeAaz0"},
         0,
         "3132372E302E302E31\n",
         ""},
        {{"encrypt", "--index", "5", "--passphrase", "TideMark", ""}, 0, "\n", ""},
        // Failures: message on stderr, nothing on stdout, non-zero exit.
        {{"decrypt", "--index", "5", "--passphrase", "TideMark", "x2R9mSIeAaz"},
         1,
         "",
         "Base64: Incorrect string format"},
        // Bytes FF 41 are not GBK text: printed only with --hex.
        {{"decrypt", "--index", "5", "--passphrase", "TideMark", "CfM="}, 1, "", "--hex"},
        {{"decrypt", "--hex", "--index", "5", "--passphrase", "TideMark", "CfM="}, 0, "FF41\n", ""},
        {{"encrypt", "--index", "7", "--passphrase", "p", "x"}, 1, "", "0..6"},
        {{"encrypt", "--index", "5", "--passphrase", "p", QString::fromUtf8("😀")}, 1, "", "GBK"},
        {{"encrypt", "--index", "5", "--passphrase", "p", "--hex", "12x4"}, 1, "", "hex"},
        {{"encrypt", "--index", "5", "x"}, 2, "", "--passphrase"},
        {{"encrypt", "--index", "five", "--passphrase", "p", "x"}, 2, "", "--index"},
        {{"frobnicate"}, 2, "", "unknown command"},
    };
    for (const auto& c : cases) {
        const Result r = miscrypt(c.args);
        // The joined arguments label each expectation, because one test runs all the cases.
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << what;
        // For failure cases this also shows that the message went to stderr, while the exact check
        // on out shows that stdout stayed empty.
        EXPECT_NE(r.err.find(c.errContains), std::string::npos) << what << "\n" << r.err;
    }
}

TEST(Miscrypt, InvalidUtf8IsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows command line is UTF-16: it cannot carry bytes that are no UTF-8";
#endif
    // A lone continuation byte: QProcess would re-encode a QString, so a shell passes the raw bytes.
    const char* dist = std::getenv("MIS_DIST_DIR");
    ASSERT_NE(dist, nullptr) << "MIS_DIST_DIR is not set: run this test through ctest";
    QProcess p;
    p.start("/bin/sh",
            {"-c", QString::fromLocal8Bit(dist) + "/miscrypt user-password \"$(printf '\\200abc')\""});
    ASSERT_TRUE(p.waitForFinished(10000));
    // Only the exit code is checked here; a crash would not read as 1 unless QProcess reported it
    // so.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(p.readAllStandardError().contains("UTF-8"));
}

QByteArray contents(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // A missing file reads as "<missing>", so it can never compare equal to an expected content,
    // not even to an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const std::string& path, const QByteArray& bytes) {
    QFile f(QString::fromStdString(path));
    // ASSERT in a void helper returns only from put; the test itself goes on and fails later on
    // the file's contents.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(Miscrypt, FileCommandsAndHash) {
    mis::test::TempDir dir;
    const auto q = [&](const char* name) { return QString::fromStdString(dir.file(name)); };
    put(dir.file("plain"), "seventeen bytes!!");
    put(dir.file("out"), "keep me");

    Result r = miscrypt({"encrypt-file", "--index", "5", "--passphrase", "TideMark", q("plain"), q("enc")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "File encrypted\n");
    // The 17-byte input gives exactly 49 bytes of encrypted file; the test pins this size.
    EXPECT_EQ(contents(dir.file("enc")).size(), 49);

    // A wrong passphrase must fail before anything is written: out still holds "keep me"
    // afterwards.
    r = miscrypt({"decrypt-file", "--index", "5", "--passphrase", "wrong", q("enc"), q("out")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Incorrect passphrase"), std::string::npos) << r.err;
    EXPECT_EQ(contents(dir.file("out")), "keep me");

    r = miscrypt({"decrypt-file", "--index", "5", "--passphrase", "TideMark", q("enc"), q("out")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "File decrypted\n");
    EXPECT_EQ(contents(dir.file("out")), "seventeen bytes!!");

    r = miscrypt({"encrypt-file", "--index", "5", "--passphrase", "p", q("plain"),
                  QString::fromStdString(dir.path() + "./plain")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("The out filename must be different from the in filename"), std::string::npos)
        << r.err;
    EXPECT_EQ(contents(dir.file("plain")), "seventeen bytes!!");

    r = miscrypt({"encrypt-file", "--index", "5", "--passphrase", "p", q("missing"), q("x")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Unable to open the in file"), std::string::npos) << r.err;

    put(dir.file("abc"), "abc");
    // Each digest is printed as '$', uppercase hex digits and a newline.
    const struct {
        const char* algorithm;
        const char* out;
    } hashes[] = {{"sha1", "$A9993E364706816ABA3E25717850C26C9CD0D89D\n"},
                  {"ripemd160", "$8EB208F7E05D987A9B044A8E98C6B087F15A0BFC\n"},
                  {"haval", "$4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185\n"}};
    for (const auto& h : hashes) {
        r = miscrypt({"hash", "--algorithm", h.algorithm, q("abc")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, h.out) << h.algorithm;
    }
    r = miscrypt({"hash", "--algorithm", "sha1", q("missing")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Unable to open file"), std::string::npos) << r.err;
    // md5 is not one of the accepted algorithms, so it ends with exit 2, as other command-line
    // errors do; stderr is not checked.
    r = miscrypt({"hash", "--algorithm", "md5", q("abc")});
    EXPECT_EQ(r.exitCode, 2);
}

} // namespace
