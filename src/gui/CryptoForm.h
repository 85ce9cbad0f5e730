#pragma once
#include "shared/cipher/BlockCipher.h"
#include "shared/cipher/HashFunction.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace mis::gui {

// The crypto workbench. Every window program creates one, hidden, for JiaMi/JieMi; shown, it
// encrypts and decrypts files and lines of text with a chosen cipher and hashes files.
// Messages go through the prompt seam (gui/Prompt.h).
class TCryptoFrm : public QDialog {
    Q_OBJECT

  public:
    // Passphrase of the btn1/btn2 test buttons (index 2, Gost): two decimal digits.
    static constexpr const char* kTestButtonPassphrase = "37";
    static constexpr int kTestButtonIndex = 2;

    explicit TCryptoFrm(QWidget* parent = nullptr);
    ~TCryptoFrm() override;

    // The string cipher; both leave CAlgorithmCBx at index. Texts are GBK bytes.
    std::string JiaMi(int index, const std::string& passphrase, const std::string& plain);
    std::string JieMi(int index, const std::string& passphrase, const std::string& text);

  public slots:
    void CInBrowseBtnClick();
    void COutBrowseBtnClick();
    void HInBrowseBtnClick();
    void CEncryptBtnClick();
    void CDecryptBtnClick();
    void HHashBtnClick();
    void CEncryptStrBtnClick();
    void CDecryptStrBtnClick();
    void btn1Click();
    void btn2Click();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildControls();
    void FormCreate();
    void selectAlgorithm(int index);
    BlockCipher& selectedCipher() const;
    HashFunction& selectedHash() const;
    void fileButton(bool encrypt);
    void processStrings(bool encrypt);
    void report(const QString& text);

    // Owned components, in creation order.
    std::vector<std::unique_ptr<BlockCipher>> m_ciphers;
    std::vector<std::unique_ptr<HashFunction>> m_hashes;

    QGroupBox* CryptGrp = nullptr;
    QLabel* CAlgorithmLbl = nullptr;
    QComboBox* CAlgorithmCBx = nullptr;
    QLabel* CPassphraseLbl = nullptr;
    QLineEdit* CPassphraseBox = nullptr;
    QLabel* CInFileLbl = nullptr;
    QLineEdit* CInFileBox = nullptr;
    QToolButton* CInBrowseBtn = nullptr;
    QLabel* COutFileLbl = nullptr;
    QLineEdit* COutFileBox = nullptr;
    QToolButton* COutBrowseBtn = nullptr;
    QPushButton* CEncryptBtn = nullptr;
    QPushButton* CDecryptBtn = nullptr;
    QLabel* Label1 = nullptr;
    QFrame* Bevel1 = nullptr;
    QPlainTextEdit* CStrings = nullptr;
    QPushButton* CEncryptStrBtn = nullptr;
    QPushButton* CDecryptStrBtn = nullptr;
    QGroupBox* HashGrp = nullptr;
    QLabel* HInFileLbl = nullptr;
    QLineEdit* HInFileBox = nullptr;
    QToolButton* HInBrowseBtn = nullptr;
    QLabel* HAlgorithmLbl = nullptr;
    QComboBox* HAlgorithmCBx = nullptr;
    QLabel* HOutputLbl = nullptr;
    QLineEdit* HOutputBox = nullptr;
    QPushButton* HHashBtn = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
};

} // namespace mis::gui
