#include "app/widgets/file_dialog.h"

#include "platform/language.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>
#include <utility>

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
    // Room for a date and a size beside a long name.
    resize(780, 460);
}

void FileDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    if (std::exchange(shown_, true)) return;
    // The places at the side ("Computer") whole.
    if (auto* sides = findChild<QSplitter*>(QStringLiteral("splitter")); sides && sides->count() == 2)
        sides->setSizes({140, std::max(200, sides->width() - 140)});
    // The name takes what the size, the type and the date leave.
    auto* list = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list || list->header()->count() <= kModified) return;
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kName, QHeaderView::Stretch);
    const int digit = fontMetrics().horizontalAdvance(u'0');
    header->resizeSection(kSize, 10 * digit);
    header->resizeSection(kType, 18 * digit);
    header->resizeSection(kModified, 17 * digit);
}

}  // namespace ostrel
