#include "gui/CryptoForm.h"

#include "gui/Prompt.h"
#include "shared/Base64.h"
#include "shared/Gbk.h"
#include "shared/cipher/BlockCipherList.h"
#include "shared/cipher/Cfb8Stream.h"
#include "shared/cipher/FileCipherError.h"
#include "shared/cipher/FileCipherFiles.h"
#include "shared/cipher/HashFile.h"
#include "shared/cipher/HashList.h"
#include "shared/cipher/StringCipher.h"

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace mis::gui {

namespace {

const QString kFileFilter = QStringLiteral("All Files (*.*)");

template <class W> W* place(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QLabel* label(QWidget* parent, const char* name, int left, int top, const char* text) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(left, top);
    l->adjustSize();
    return l;
}

QPushButton* button(QWidget* parent, const char* name, int left, int top, int width, int height,
                    const char* text) {
    auto* b = place<QPushButton>(parent, name, left, top, width, height);
    b->setText(QString::fromLatin1(text));
    b->setAutoDefault(false); // Enter in an edit box must not start a file operation
    return b;
}

QToolButton* browseButton(QWidget* parent, const char* name, int left, int top) {
    auto* b = place<QToolButton>(parent, name, left, top, 25, 25);
    b->setIcon(parent->style()->standardIcon(QStyle::SP_DirOpenIcon));
    return b;
}

// Inserts into a combo box kept sorted by name, as the selector lists are.
void addSorted(QComboBox* box, const QString& name, int component) {
    int at = 0;
    while (at < box->count() && QString::compare(box->itemText(at), name, Qt::CaseInsensitive) < 0)
        ++at;
    box->insertItem(at, name, component);
}

std::string nativePath(const QLineEdit* box) {
    return box->text().toUtf8().toStdString();
}

} // namespace

TCryptoFrm::TCryptoFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CryptoFrm"));
    setWindowTitle(QStringLiteral("Crypto Component Demo"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    setFont(font);
    setFixedSize(521, 421);

    // The owned components, in creation order.
    for (int index : {kBlowfish, kCast128, kGost, kRijndael, kTwofish, kMisty1, kIdea})
        m_ciphers.push_back(createBlockCipher(index));
    for (int index : {kRipemd160, kSha1, kHaval})
        m_hashes.push_back(createHash(index));

    buildControls();
    FormCreate();
}

TCryptoFrm::~TCryptoFrm() = default;

void TCryptoFrm::buildControls() {
    CryptGrp = place<QGroupBox>(this, "CryptGrp", 0, 0, 521, 217);
    CryptGrp->setTitle(QStringLiteral("Encrypt / Decrypt"));
    CAlgorithmLbl = label(CryptGrp, "CAlgorithmLbl", 16, 24, "Algorithm");
    CAlgorithmCBx = place<QComboBox>(CryptGrp, "CAlgorithmCBx", 16, 40, 225, 24);
    CPassphraseLbl = label(CryptGrp, "CPassphraseLbl", 280, 24, "Passphrase");
    CPassphraseBox = place<QLineEdit>(CryptGrp, "CPassphraseBox", 280, 40, 225, 24);
    CInFileLbl = label(CryptGrp, "CInFileLbl", 16, 80, "In File");
    CInFileBox = place<QLineEdit>(CryptGrp, "CInFileBox", 16, 96, 201, 24);
    CInBrowseBtn = browseButton(CryptGrp, "CInBrowseBtn", 216, 96);
    COutFileLbl = label(CryptGrp, "COutFileLbl", 16, 128, "Out File");
    COutFileBox = place<QLineEdit>(CryptGrp, "COutFileBox", 16, 144, 201, 24);
    COutBrowseBtn = browseButton(CryptGrp, "COutBrowseBtn", 216, 144);
    CEncryptBtn = button(CryptGrp, "CEncryptBtn", 16, 184, 105, 25, "Encrypt File");
    CDecryptBtn = button(CryptGrp, "CDecryptBtn", 136, 184, 105, 25, "Decrypt File");
    Label1 = label(CryptGrp, "Label1", 280, 80, "Strings");
    Bevel1 = place<QFrame>(CryptGrp, "Bevel1", 260, 80, 9, 129);
    Bevel1->setFrameShape(QFrame::VLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    CStrings = place<QPlainTextEdit>(CryptGrp, "CStrings", 280, 96, 225, 73);
    CStrings->setLineWrapMode(QPlainTextEdit::NoWrap);
    CStrings->setPlainText(QStringLiteral("CStrings"));
    CEncryptStrBtn = button(CryptGrp, "CEncryptStrBtn", 280, 184, 105, 25, "Encrypt Strings");
    CDecryptStrBtn = button(CryptGrp, "CDecryptStrBtn", 400, 184, 105, 25, "Decrypt Strings");

    HashGrp = place<QGroupBox>(this, "HashGrp", 0, 224, 521, 169);
    HashGrp->setTitle(QStringLiteral("Hash"));
    HInFileLbl = label(HashGrp, "HInFileLbl", 16, 24, "In File");
    HInFileBox = place<QLineEdit>(HashGrp, "HInFileBox", 16, 40, 201, 24);
    HInBrowseBtn = browseButton(HashGrp, "HInBrowseBtn", 216, 40);
    HAlgorithmLbl = label(HashGrp, "HAlgorithmLbl", 280, 24, "Algorithm");
    HAlgorithmCBx = place<QComboBox>(HashGrp, "HAlgorithmCBx", 280, 40, 225, 24);
    HOutputLbl = label(HashGrp, "HOutputLbl", 16, 80, "Output");
    HOutputBox = place<QLineEdit>(HashGrp, "HOutputBox", 16, 96, 489, 24);
    HOutputBox->setReadOnly(true);
    HHashBtn = button(HashGrp, "HHashBtn", 208, 136, 105, 25, "Hash");

    btn1 = button(this, "btn1", 176, 400, 75, 25, "btn1");
    btn2 = button(this, "btn2", 272, 400, 75, 25, "btn2");

    connect(CInBrowseBtn, &QToolButton::clicked, this, &TCryptoFrm::CInBrowseBtnClick);
    connect(COutBrowseBtn, &QToolButton::clicked, this, &TCryptoFrm::COutBrowseBtnClick);
    connect(HInBrowseBtn, &QToolButton::clicked, this, &TCryptoFrm::HInBrowseBtnClick);
    connect(CEncryptBtn, &QPushButton::clicked, this, &TCryptoFrm::CEncryptBtnClick);
    connect(CDecryptBtn, &QPushButton::clicked, this, &TCryptoFrm::CDecryptBtnClick);
    connect(HHashBtn, &QPushButton::clicked, this, &TCryptoFrm::HHashBtnClick);
    connect(CEncryptStrBtn, &QPushButton::clicked, this, &TCryptoFrm::CEncryptStrBtnClick);
    connect(CDecryptStrBtn, &QPushButton::clicked, this, &TCryptoFrm::CDecryptStrBtnClick);
    connect(btn1, &QPushButton::clicked, this, &TCryptoFrm::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TCryptoFrm::btn2Click);
}

// Both lists hold their components sorted by name, which gives the string cipher's index order.
void TCryptoFrm::FormCreate() {
    for (size_t i = 0; i < m_ciphers.size(); ++i)
        addSorted(CAlgorithmCBx, QString::fromStdString(m_ciphers[i]->name()), static_cast<int>(i));
    for (size_t i = 0; i < m_hashes.size(); ++i)
        addSorted(HAlgorithmCBx, QString::fromStdString(m_hashes[i]->name()), static_cast<int>(i));
    CAlgorithmCBx->setCurrentIndex(0);
    HAlgorithmCBx->setCurrentIndex(0);
}

void TCryptoFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TCryptoFrm::selectAlgorithm(int index) {
    if (index >= 0 && index < CAlgorithmCBx->count())
        CAlgorithmCBx->setCurrentIndex(index);
}

BlockCipher& TCryptoFrm::selectedCipher() const {
    return *m_ciphers[CAlgorithmCBx->currentData().toInt()];
}

HashFunction& TCryptoFrm::selectedHash() const {
    return *m_hashes[HAlgorithmCBx->currentData().toInt()];
}

void TCryptoFrm::report(const QString& text) {
    prompt().information(QGuiApplication::applicationDisplayName(), text);
}

std::string TCryptoFrm::JiaMi(int index, const std::string& passphrase, const std::string& plain) {
    selectAlgorithm(index);
    return mis::JiaMi(index, passphrase, plain);
}

std::string TCryptoFrm::JieMi(int index, const std::string& passphrase, const std::string& text) {
    selectAlgorithm(index);
    return mis::JieMi(index, passphrase, text);
}

void TCryptoFrm::CInBrowseBtnClick() {
    const QString name = prompt().openFileName(QStringLiteral("Open"), kFileFilter);
    if (!name.isEmpty())
        CInFileBox->setText(name);
}

void TCryptoFrm::COutBrowseBtnClick() {
    const QString name = prompt().saveFileName(QStringLiteral("Save As"), kFileFilter);
    if (!name.isEmpty())
        COutFileBox->setText(name);
}

void TCryptoFrm::HInBrowseBtnClick() {
    const QString name = prompt().openFileName(QStringLiteral("Open"), kFileFilter);
    if (!name.isEmpty())
        HInFileBox->setText(name);
}

void TCryptoFrm::fileButton(bool encrypt) {
    const std::string passphrase = qStringToGbk(CPassphraseBox->text());
    try {
        if (encrypt)
            encryptFile(selectedCipher(), passphrase, nativePath(CInFileBox), nativePath(COutFileBox));
        else
            decryptFile(selectedCipher(), passphrase, nativePath(CInFileBox), nativePath(COutFileBox));
    } catch (const FileCipherError& e) {
        report(QString::fromLatin1(e.what()));
        if (e.field() == FileCipherError::Field::InFile) {
            CInFileBox->setFocus();
        } else if (e.field() == FileCipherError::Field::OutFile) {
            COutFileBox->setFocus();
            if (!COutFileBox->text().isEmpty())
                COutFileBox->selectAll();
        }
        return;
    } catch (const std::exception& e) { // anything else: its text, as the default error report shows
        report(QString::fromUtf8(e.what()));
        return;
    }
    report(QString::fromLatin1(encrypt ? kMsgFileEncrypted : kMsgFileDecrypted));
}

void TCryptoFrm::CEncryptBtnClick() {
    fileButton(true);
}

void TCryptoFrm::CDecryptBtnClick() {
    fileButton(false);
}

void TCryptoFrm::HHashBtnClick() {
    try {
        const std::string digest = hashFile(selectedHash(), nativePath(HInFileBox));
        HOutputBox->setText(QString::fromLatin1(digestText(digest)));
        HOutputBox->setCursorPosition(0); // a long digest shows its start, not its end
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
        if (HInFileBox->text().isEmpty())
            HInFileBox->setFocus();
    }
}

// One CFB-8 run over all lines: the chaining carries from line to line, so equal lines give
// different texts and the lines must be decrypted together and in order. A line that fails
// stops the run; the lines before it stay replaced.
void TCryptoFrm::processStrings(bool encrypt) {
    QStringList lines = CStrings->toPlainText().split(QLatin1Char('\n'));
    try {
        Cfb8Stream stream(selectedCipher(), qStringToGbk(CPassphraseBox->text()));
        for (QString& line : lines) {
            if (encrypt)
                line = QString::fromLatin1(Base64Encode(stream.encrypt(qStringToGbk(line))));
            else
                line = gbkToQString(stream.decrypt(Base64Decode(qStringToGbk(line))));
        }
    } catch (const std::exception& e) {
        CStrings->setPlainText(lines.join(QLatin1Char('\n')));
        report(QString::fromUtf8(e.what()));
        return;
    }
    CStrings->setPlainText(lines.join(QLatin1Char('\n')));
}

void TCryptoFrm::CEncryptStrBtnClick() {
    processStrings(true);
}

void TCryptoFrm::CDecryptStrBtnClick() {
    processStrings(false);
}

// The whole memo as one line of Base64 under Gost, with the lines joined by CR LF.
void TCryptoFrm::btn1Click() {
    const QString text = CStrings->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n"));
    try {
        CStrings->setPlainText(
            QString::fromLatin1(JiaMi(kTestButtonIndex, kTestButtonPassphrase, qStringToGbk(text))));
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
    }
}

void TCryptoFrm::btn2Click() {
    try {
        const QString text = gbkToQString(
            JieMi(kTestButtonIndex, kTestButtonPassphrase, qStringToGbk(CStrings->toPlainText())));
        CStrings->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
    }
}

} // namespace mis::gui
