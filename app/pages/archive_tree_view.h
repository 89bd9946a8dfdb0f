// Fills a tree widget from the archive tree picture (the archive page's
// sTreeView1): every node an item carrying its archive path and whether it
// is a folder; the picture's open nodes opened and its selected node made
// current.
#pragma once

#include <QtGlobal>

#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace ostrel {

struct ArchiveTreeNode;

// Item data roles.
inline constexpr int kArchivePathRole = 0x0100;           // Qt::UserRole: QByteArray, UTF-8 archive path
inline constexpr int kArchiveDirectoryRole = 0x0100 + 1;  // bool

void FillArchiveTree(QTreeWidget* view, const ArchiveTreeNode& root);

// The archive path an item stands for ("/2024/10.mp3"), empty for none;
// directory says whether it is a folder.
std::string ArchiveItemPath(const QTreeWidgetItem* item, bool* directory);

}  // namespace ostrel
