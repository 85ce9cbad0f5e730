#include "gui/CryptoForm.h"
#include "shared/Base64.h"
#include "shared/Gbk.h"
#include "shared/cipher/StringCipher.h"
#include "support/GuiApp.h"
#include "support/ScriptedPrompt.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/FileBytes.h"
#include <fstream>
#include <sstream>

namespace {

using mis::test::readFile;
using mis::test::writeFile;

class CryptoForm : public ::testing::Test {
  protected:
    template <class W> W* get(const char* name) {
        auto* w = form.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* edit(const char* name) { return get<QLineEdit>(name); }
    QComboBox* combo(const char* name) { return get<QComboBox>(name); }
    QPlainTextEdit* memo() { return get<QPlainTextEdit>("CStrings"); }
    void click(const char* name) { get<QAbstractButton>(name)->click(); }

    QString lastMessage() const { return prompt.messages().isEmpty() ? QString() : prompt.messages().last(); }

    QApplication& app = mis::test::guiApp(); // before any widget
    mis::test::ScriptedPrompt prompt;
    mis::test::TempDir dir;
    mis::gui::TCryptoFrm form;
};

TEST_F(CryptoForm, HasTheControlsInPlaceAndTheSortedLists) {
    EXPECT_EQ(form.windowTitle(), "Crypto Component Demo");
    EXPECT_EQ(form.size(), QSize(521, 421));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    const struct {
        const char* name;
        QRect geometry;
        const char* text;
    } controls[] = {
        {"CryptGrp", {0, 0, 521, 217}, "Encrypt / Decrypt"},
        {"CAlgorithmCBx", {16, 40, 225, 24}, nullptr},
        {"CPassphraseBox", {280, 40, 225, 24}, nullptr},
        {"CInFileBox", {16, 96, 201, 24}, nullptr},
        {"CInBrowseBtn", {216, 96, 25, 25}, nullptr},
        {"COutFileBox", {16, 144, 201, 24}, nullptr},
        {"COutBrowseBtn", {216, 144, 25, 25}, nullptr},
        {"CEncryptBtn", {16, 184, 105, 25}, "Encrypt File"},
        {"CDecryptBtn", {136, 184, 105, 25}, "Decrypt File"},
        {"Bevel1", {260, 80, 9, 129}, nullptr},
        {"CStrings", {280, 96, 225, 73}, nullptr},
        {"CEncryptStrBtn", {280, 184, 105, 25}, "Encrypt Strings"},
        {"CDecryptStrBtn", {400, 184, 105, 25}, "Decrypt Strings"},
        {"HashGrp", {0, 224, 521, 169}, "Hash"},
        {"HInFileBox", {16, 40, 201, 24}, nullptr},
        {"HInBrowseBtn", {216, 40, 25, 25}, nullptr},
        {"HAlgorithmCBx", {280, 40, 225, 24}, nullptr},
        {"HOutputBox", {16, 96, 489, 24}, nullptr},
        {"HHashBtn", {208, 136, 105, 25}, "Hash"},
        {"btn1", {176, 400, 75, 25}, "btn1"},
        {"btn2", {272, 400, 75, 25}, "btn2"},
    };
    for (const auto& c : controls) {
        auto* w = get<QWidget>(c.name);
        if (!w)
            continue;
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        if (!c.text)
            continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(b->text(), c.text) << c.name;
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            EXPECT_EQ(g->title(), c.text) << c.name;
        }
    }
    const struct {
        const char* name;
        const char* text;
        QPoint at;
    } labels[] = {{"CAlgorithmLbl", "Algorithm", {16, 24}},  {"CPassphraseLbl", "Passphrase", {280, 24}},
                  {"CInFileLbl", "In File", {16, 80}},       {"COutFileLbl", "Out File", {16, 128}},
                  {"Label1", "Strings", {280, 80}},          {"HInFileLbl", "In File", {16, 24}},
                  {"HAlgorithmLbl", "Algorithm", {280, 24}}, {"HOutputLbl", "Output", {16, 80}}};
    for (const auto& l : labels) {
        auto* w = get<QLabel>(l.name);
        EXPECT_EQ(w->text(), l.text);
        EXPECT_EQ(w->pos(), l.at) << l.name;
    }
    EXPECT_TRUE(edit("HOutputBox")->isReadOnly());
    EXPECT_EQ(memo()->toPlainText(), "CStrings");

    QStringList ciphers, hashes;
    for (int i = 0; i < combo("CAlgorithmCBx")->count(); ++i)
        ciphers << combo("CAlgorithmCBx")->itemText(i);
    for (int i = 0; i < combo("HAlgorithmCBx")->count(); ++i)
        hashes << combo("HAlgorithmCBx")->itemText(i);
    EXPECT_EQ(ciphers, QStringList({"Blowfish", "Cast128", "Gost", "IDEA", "Misty1", "Rijndael", "Twofish"}));
    EXPECT_EQ(hashes, QStringList({"Haval", "RipeMD-160", "SHA1"}));
    EXPECT_EQ(combo("CAlgorithmCBx")->currentIndex(), 0);
    EXPECT_EQ(combo("HAlgorithmCBx")->currentIndex(), 0);
}

TEST_F(CryptoForm, JiaMiAndJieMiAreTheStringCipherAndMoveTheSelection) {
    EXPECT_EQ(form.JiaMi(5, "TideMark", "127.0.0.1"), "x2R9mSIeAaz0");
    EXPECT_EQ(combo("CAlgorithmCBx")->currentText(), "Rijndael");
    EXPECT_EQ(form.JieMi(4, "KDRTBNV", "qIFixfs="), "admin");
    EXPECT_EQ(combo("CAlgorithmCBx")->currentText(), "Misty1");
    EXPECT_THROW(form.JiaMi(7, "TideMark", "x"), mis::CipherIndexError);
    EXPECT_EQ(combo("CAlgorithmCBx")->currentText(), "Misty1");
}

TEST_F(CryptoForm, EncryptsAndDecryptsFilesAndKeepsTheOutFileOnAWrongPassphrase) {
    const std::string plain = "file content \xB2\xE2\xCA\xD4 of seventeen+ bytes";
    writeFile(dir.file("plain.txt"), plain);
    combo("CAlgorithmCBx")->setCurrentIndex(5); // Rijndael
    edit("CPassphraseBox")->setText(QString::fromUtf8("口令"));
    edit("CInFileBox")->setText(QString::fromStdString(dir.file("plain.txt")));
    edit("COutFileBox")->setText(QString::fromStdString(dir.file("plain.enc")));
    click("CEncryptBtn");
    EXPECT_EQ(lastMessage(), "File encrypted");
    EXPECT_EQ(readFile(dir.file("plain.enc")).size(), 32 + plain.size());

    edit("CInFileBox")->setText(QString::fromStdString(dir.file("plain.enc")));
    edit("COutFileBox")->setText(QString::fromStdString(dir.file("back.txt")));
    click("CDecryptBtn");
    EXPECT_EQ(lastMessage(), "File decrypted");
    EXPECT_EQ(readFile(dir.file("back.txt")), plain);

    writeFile(dir.file("back.txt"), "keep me");
    edit("CPassphraseBox")->setText("wrong");
    click("CDecryptBtn");
    EXPECT_EQ(lastMessage(), "Incorrect passphrase");
    EXPECT_EQ(readFile(dir.file("back.txt")), "keep me");
}

TEST_F(CryptoForm, FileNamesAreCheckedWithTheMessagesAndFocus) {
    writeFile(dir.file("a"), "data");
    const struct {
        std::string in, out;
        const char* message;
        const char* focus;
    } cases[] = {
        {"", "x", "Please enter an in filename", "CInFileBox"},
        {dir.file("a"), "", "Please enter an out filename", "COutFileBox"},
        {dir.file("a"), dir.file("a"), "The out filename must be different from the in filename",
         "COutFileBox"},
        // Another name of the same file: refused before the in file could be truncated.
        {dir.file("a"), dir.path() + "./a", "The out filename must be different from the in filename",
         "COutFileBox"},
        {dir.file("missing"), dir.file("b"), "Unable to open the in file", nullptr},
    };
    for (const auto& c : cases) {
        edit("CInFileBox")->setText(QString::fromStdString(c.in));
        edit("COutFileBox")->setText(QString::fromStdString(c.out));
        get<QWidget>("CPassphraseBox")->setFocus();
        click("CEncryptBtn");
        EXPECT_EQ(lastMessage(), c.message) << c.in << " -> " << c.out;
        if (c.focus) {
            EXPECT_EQ(form.focusWidget(), get<QWidget>(c.focus)) << c.message;
        }
        if (std::string(c.message).find("different") != std::string::npos) {
            EXPECT_EQ(edit("COutFileBox")->selectedText().toStdString(), c.out) << "the out name is selected";
        }
    }
    EXPECT_EQ(readFile(dir.file("a")), "data");
}

TEST_F(CryptoForm, EncryptStringsChainsAcrossLinesAndDecryptStringsUndoesIt) {
    combo("CAlgorithmCBx")->setCurrentIndex(4); // Misty1
    edit("CPassphraseBox")->setText("pw");
    const QString original = QString::fromUtf8("same line\nsame line\n中文行");
    memo()->setPlainText(original);
    click("CEncryptStrBtn");
    const QStringList encrypted = memo()->toPlainText().split('\n');
    ASSERT_EQ(encrypted.size(), 3);
    EXPECT_NE(encrypted[0], encrypted[1]) << "the chaining must run on from line to line";
    // The first line alone is what the string cipher gives.
    EXPECT_EQ(encrypted[0].toStdString(), mis::JiaMi(4, "pw", "same line"));
    click("CDecryptStrBtn");
    EXPECT_EQ(memo()->toPlainText(), original);
    EXPECT_TRUE(prompt.messages().isEmpty());
}

TEST_F(CryptoForm, DecryptStringsStopsAtALineOfWrongLength) {
    edit("CPassphraseBox")->setText("pw");
    memo()->setPlainText("first\nsecond");
    click("CEncryptStrBtn");
    const QString firstEncrypted = memo()->toPlainText().split('\n')[0];
    memo()->setPlainText(firstEncrypted + "\nABC\nZZZZ");
    click("CDecryptStrBtn");
    EXPECT_EQ(lastMessage(), "Base64: Incorrect string format");
    EXPECT_EQ(memo()->toPlainText(), "first\nABC\nZZZZ");
}

TEST_F(CryptoForm, TestButtonsRoundTripTheMemoUnderGost) {
    const QString original = QString::fromUtf8("第一行\nsecond line\n");
    memo()->setPlainText(original);
    click("btn1");
    const std::string text = memo()->toPlainText().toStdString();
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one Base64 line";
    EXPECT_EQ(mis::JieMi(2, mis::gui::TCryptoFrm::kTestButtonPassphrase, text),
              mis::qStringToGbk(QString(original).replace("\n", "\r\n")));
    EXPECT_EQ(combo("CAlgorithmCBx")->currentText(), "Gost");
    click("btn2");
    EXPECT_EQ(memo()->toPlainText(), original);

    memo()->setPlainText("abcde"); // not a stored text: reported, memo kept
    click("btn2");
    EXPECT_EQ(lastMessage(), "Base64: Incorrect string format");
    EXPECT_EQ(memo()->toPlainText(), "abcde");
}

TEST_F(CryptoForm, HashesAFileWithTheSelectedHash) {
    writeFile(dir.file("abc"), "abc");
    edit("HInFileBox")->setText(QString::fromStdString(dir.file("abc")));
    const QString expected[] = {
        "$4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185", // Haval, 0x80 padding
        "$8EB208F7E05D987A9B044A8E98C6B087F15A0BFC",                         // RipeMD-160
        "$A9993E364706816ABA3E25717850C26C9CD0D89D",                         // SHA1
    };
    for (int i = 0; i < 3; ++i) {
        combo("HAlgorithmCBx")->setCurrentIndex(i);
        click("HHashBtn");
        EXPECT_EQ(edit("HOutputBox")->text(), expected[i]);
    }
    edit("HInFileBox")->setText("");
    click("HHashBtn");
    EXPECT_EQ(lastMessage(), "Please enter a in filename");
    EXPECT_EQ(form.focusWidget(), get<QWidget>("HInFileBox"));
    edit("HInFileBox")->setText(QString::fromStdString(dir.file("missing")));
    click("HHashBtn");
    EXPECT_EQ(lastMessage(), "Unable to open file");
}

TEST_F(CryptoForm, BrowseButtonsFillTheBoxesUnlessCancelled) {
    prompt.fileNames = {"/tmp/in.bin", "/tmp/out.bin", "/tmp/hash.bin"};
    click("CInBrowseBtn");
    click("COutBrowseBtn");
    click("HInBrowseBtn");
    EXPECT_EQ(edit("CInFileBox")->text(), "/tmp/in.bin");
    EXPECT_EQ(edit("COutFileBox")->text(), "/tmp/out.bin");
    EXPECT_EQ(edit("HInFileBox")->text(), "/tmp/hash.bin");
    ASSERT_EQ(prompt.shown.size(), 3u);
    EXPECT_EQ(prompt.shown[0].kind, "open");
    EXPECT_EQ(prompt.shown[1].kind, "save");
    EXPECT_EQ(prompt.shown[2].kind, "open");
    EXPECT_EQ(prompt.shown[0].text, "All Files (*.*)");

    click("CInBrowseBtn"); // cancelled: no name queued
    EXPECT_EQ(edit("CInFileBox")->text(), "/tmp/in.bin");
}

} // namespace
