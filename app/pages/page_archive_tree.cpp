// The archive tree sTreeView1: filled from the lister's picture of the
// model, clicked to select a path (folders are listed on demand), and drawn
// with the recording that plays in blue, underlined.
//
// Each item carries the archive path it stands for and whether it is a
// folder, so that a click hands the lister the model's own bytes, whatever
// the name looks like on screen.
#include "app/window/main_form.h"

#include "app/pages/archive_tree_view.h"
#include "audio/archive_lister.h"

#include <QColor>
#include <QFont>
#include <QModelIndex>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <vector>

namespace {

constexpr int kPathRole = ostrel::kArchivePathRole;
constexpr int kDirectoryRole = ostrel::kArchiveDirectoryRole;
static_assert(kPathRole == Qt::UserRole);

// Builds the items of a subtree before it joins the view (much faster than
// inserting into a shown tree), noting those to open and the one to select.
QTreeWidgetItem* MakeItem(const ostrel::ArchiveTreeNode& node, std::vector<QTreeWidgetItem*>& expand,
                          QTreeWidgetItem*& selected) {
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(node.Text())});
    item->setData(0, kPathRole, QByteArray(node.Path.data(), qsizetype(node.Path.size())));
    item->setData(0, kDirectoryRole, node.Directory);
    if (node.Expanded) expand.push_back(item);
    if (node.Selected) selected = item;
    if (!node.Children.empty()) {
        QList<QTreeWidgetItem*> children;
        children.reserve(qsizetype(node.Children.size()));
        for (const ostrel::ArchiveTreeNode& child : node.Children) children.append(MakeItem(child, expand, selected));
        item->addChildren(children);
    }
    return item;
}

// Asks the window how each item is drawn.
class ArchiveItemDelegate final : public QStyledItemDelegate {
public:
    ArchiveItemDelegate(const TOstrelForm& form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        QColor colour = option->palette.color(QPalette::Text);
        if (form_.sTreeView1CustomDrawItem(index, option->font, colour)) option->fontMetrics = QFontMetrics(option->font);
        option->palette.setColor(QPalette::Text, colour);
    }

private:
    const TOstrelForm& form_;
};

}  // namespace

void TOstrelForm::ConnectArchiveHandlers() {
    sTreeView1->setItemDelegate(new ArchiveItemDelegate(*this, sTreeView1));
    connect(sTreeView1, &QTreeWidget::itemClicked, this, [this] { sTreeView1Click(); });
    connect(sTreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { sTreeView1DblClick(); });
    // The tree opens the node that becomes selected.
    connect(sTreeView1, &QTreeWidget::currentItemChanged, this, [](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (current) current->setExpanded(true);
    });
}

void ostrel::FillArchiveTree(QTreeWidget* view, const ArchiveTreeNode& root) {
    view->setUpdatesEnabled(false);
    view->clear();
    std::vector<QTreeWidgetItem*> expand;
    QTreeWidgetItem* selected = nullptr;
    view->addTopLevelItem(MakeItem(root, expand, selected));
    for (QTreeWidgetItem* item : expand) item->setExpanded(true);
    if (selected) {
        view->setCurrentItem(selected);
        view->scrollToItem(selected);
    }
    view->setUpdatesEnabled(true);
    view->viewport()->update();
}

std::string ostrel::ArchiveItemPath(const QTreeWidgetItem* item, bool* directory) {
    *directory = item && item->data(0, kDirectoryRole).toBool();
    if (!item) return {};
    const QByteArray path = item->data(0, kPathRole).toByteArray();
    return std::string(path.constData(), size_t(path.size()));
}

void TOstrelForm::ShowArchiveTree(const ostrel::ArchiveTreeNode& root) {
    ostrel::FillArchiveTree(sTreeView1, root);
    sTreeView1->setEnabled(true);
}

void TOstrelForm::sTreeView1Click() {
    // A handler still running (its calls may serve other events) is not
    // entered again.
    if (sTreeView1->property("Tag").toInt() != 0) return;
    sTreeView1->setProperty("Tag", 1);
    struct Reset {
        QTreeWidget* tree;
        ~Reset() { tree->setProperty("Tag", 0); }
    } reset{sTreeView1};

    const QTreeWidgetItem* node = sTreeView1->currentItem();
    // A node with children only opens or closes.
    if (!node || node->childCount() > 0 || !ArchiveLister) return;
    bool directory = false;
    const std::string path = ostrel::ArchiveItemPath(node, &directory);
    const ostrel::SelectKind kind = ArchiveLister->SelectPath(path, directory);
    UpdatePlaybackButtons(kind);
    if (kind == ostrel::SelectKind::NeedsListing) RequestArchiveListing();
}

bool TOstrelForm::sTreeView1CustomDrawItem(const QModelIndex& item, QFont& font, QColor& colour) const {
    if (!ArchiveLister || ArchivePlayingPath.empty()) {
        colour = Qt::black;
        return false;
    }
    if (!item.isValid() || item.model()->hasChildren(item)) return false;
    const QByteArray path = item.data(kPathRole).toByteArray();
    if (std::string_view(path.constData(), size_t(path.size())) != ArchivePlayingPath) return false;
    colour = QColor(0, 0, 255);
    font.setUnderline(true);
    return true;
}
