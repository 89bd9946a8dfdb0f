// The archive tree as the archive page shows it, built from the directory
// model without widgets: a root "[/]", below every node first its
// directories ("[name]", each with its own content), then its files (by
// name). Every node is collapsed except the root and the nodes along the
// current path, whose last node is the selected one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class TeDirList;

struct ArchiveTreeNode {
    std::string Name;  // the model's name (UTF-8 bytes); "/" for the root
    std::string Path;  // archive-relative: "/" for the root, "/2024", "/2024/10.mp3"
    bool Directory = false;
    bool Expanded = false;
    bool Selected = false;
    std::vector<ArchiveTreeNode> Children;

    // "[/]", "[2024]", "10.mp3" (UTF-8).
    std::string Text() const;
    // Nodes of this subtree, this one included.
    size_t Count() const;
};

// The whole tree for the model, with currentPath ("/2024/10.mp3", "" or "/"
// for the channel root) opened: split into its non-empty components, each
// looked for among the children of the node found so far; a component that
// is not there leaves that node where it was, and the next one is looked
// for among the same children.
ArchiveTreeNode BuildArchiveTree(const TeDirList& root, std::string_view currentPath);

// The path of a child as the page builds it from the node texts: "/" is put
// between unless the parent's path already ends in one.
std::string JoinArchivePath(std::string_view parent, std::string_view name);

}  // namespace ostrel
