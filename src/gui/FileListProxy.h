#pragma once
#include <QIdentityProxyModel>

namespace mis::gui {

// The file list of Qt's own file dialog, with sizes and modification times written the way a
// Chinese user reads them (7 字节, 2026-12-13 10:45) and folders called 文件夹. The file system
// model writes sizes and times in the system's locale, which on a machine without a Chinese
// locale reads "7 bytes" and "13/12/26", and Qt's translations lack the word for a folder.
class FileListProxy : public QIdentityProxyModel {
    Q_OBJECT
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Columns of the file system model.
    static constexpr int kSizeColumn = 1;
    static constexpr int kTypeColumn = 2;
    static constexpr int kDateColumn = 3;
    static constexpr const char* kDateFormat = "yyyy-MM-dd HH:mm";

    QVariant data(const QModelIndex& index, int role) const override;
};

} // namespace mis::gui
