/*
 * Builds the archive page's tree from the directory model in two passes: AddContent copies the
 * model recursively, with each node's Path joined from its parent's Path and the model's name, and
 * then OpenPath walks currentPath through the finished tree to expand and select nodes.
 */
#include "audio/archive_tree.h"

#include "audio/archive_dir_model.h"

namespace ostrel {

namespace {

ArchiveTreeNode NodeFor(const std::string& parentPath, const std::string& name, bool directory) {
    ArchiveTreeNode n;
    n.Name = name;
    n.Path = JoinArchivePath(parentPath, name);
    n.Directory = directory;
    return n;
}

// Directories first, each with its own content, then the files.
void AddContent(ArchiveTreeNode& node, const TeDirList& dir) {
    // Reserving first matters: the recursive call below holds a reference to Children.back(),
    // which must not move while later siblings are added.
    node.Children.reserve(dir.Dirs.size() + dir.Files.size());
    for (const auto& sub : dir.Dirs) {
        node.Children.push_back(NodeFor(node.Path, sub->Name, true));
        AddContent(node.Children.back(), *sub);
    }
    for (const auto& file : dir.Files) node.Children.push_back(NodeFor(node.Path, file->Name, false));
}

// For "/2024/10.mp3" the node "2024" is expanded but not selected, and "10.mp3" is expanded and
// selected. Leading, doubled and trailing slashes only make empty components, which are skipped.
void OpenPath(ArchiveTreeNode& root, std::string_view path) {
    ArchiveTreeNode* node = &root;
    size_t start = 0;
    // The loop ends once start passes the end (size + 1 after the last component), so an empty
    // path runs through one empty component and touches nothing.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view component = path.substr(start, slash - start);
        start = slash + 1;
        if (component.empty()) continue;
        // Only slashes or nothing after this component makes it the last, so "/2024/" selects
        // "2024".
        const bool last = path.find_first_not_of('/', slash) == std::string_view::npos;
        for (ArchiveTreeNode& child : node->Children) {
            if (child.Name != component) continue;
            node = &child;
            node->Selected = last;
            node->Expanded = true;
            break;
        }
    }
}

}  // namespace

// For example ("/", "2024") gives "/2024", and an empty parent gives "/2024".
std::string JoinArchivePath(std::string_view parent, std::string_view name) {
    std::string p(parent);
    if (p.empty() || p.back() != '/') p.push_back('/');
    p.append(name);
    return p;
}

std::string ArchiveTreeNode::Text() const {
    if (!Directory) return Name;
    return "[" + Name + "]";
}

size_t ArchiveTreeNode::Count() const {
    size_t n = 1;
    for (const ArchiveTreeNode& c : Children) n += c.Count();
    return n;
}

ArchiveTreeNode BuildArchiveTree(const TeDirList& root, std::string_view currentPath) {
    ArchiveTreeNode top;
    top.Name = "/";
    top.Path = "/";
    top.Directory = true;
    AddContent(top, root);
    OpenPath(top, currentPath);
    // The root is expanded whatever the path.
    top.Expanded = true;
    return top;
}

}  // namespace ostrel
