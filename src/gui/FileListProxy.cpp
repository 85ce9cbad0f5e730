#include "gui/FileListProxy.h"

#include <QFileSystemModel>
#include <QLocale>

namespace mis::gui {

QVariant FileListProxy::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files || role != Qt::DisplayRole || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    if (index.column() == kDateColumn)
        return files->lastModified(source).toString(QString::fromLatin1(kDateFormat));
    if (index.column() == kTypeColumn && files->isDir(source))
        return QStringLiteral("文件夹");
    if (index.column() == kSizeColumn && !files->isDir(source))
        return QLocale().formattedDataSize(files->size(source), 1, QLocale::DataSizeTraditionalFormat);
    return QIdentityProxyModel::data(index, role);
}

} // namespace mis::gui
