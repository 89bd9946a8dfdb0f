#include "app/widgets/file_dialog.h"

#include "platform/language.h"

#include <QFileSystemModel>
#include <QIdentityProxyModel>

namespace ostrel {
namespace {

// The columns of Qt's file list.
enum Column { kName = 0, kSize = 1, kType = 2, kModified = 3 };

class ListInLanguage : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files || role != Qt::DisplayRole || index.column() == kName)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
            case kSize:
                // Folders show no size, as in Qt's own list.
                return files->isDir(source) ? QString() : DataSizeText(files->size(source));
            case kType:
                if (files->isDir(source)) return Tr("Folder", "Папка");
                break;
            case kModified: {
                const QDateTime modified = files->lastModified(source);
                return modified.isValid() ? InterfaceLocale().toString(modified, QLocale::ShortFormat) : QString();
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

}  // namespace

FileDialog::FileDialog(QWidget* parent, const QString& caption, const QString& directory)
    : QFileDialog(parent, caption, directory) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setProxyModel(new ListInLanguage(this));
}

}  // namespace ostrel
