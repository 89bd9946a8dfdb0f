// The archive tree picture as text for comparisons: one node a line,
// indented two spaces a level, "+" when open, "*" when selected.
#pragma once

#include "audio/archive_tree.h"

#include <string>

inline void DumpTree(const ostrel::ArchiveTreeNode& n, int depth, std::string& out) {
    out += std::string(size_t(depth) * 2, ' ') + n.Text() + (n.Expanded ? "+" : "") + (n.Selected ? "*" : "") + "\n";
    for (const auto& c : n.Children) DumpTree(c, depth + 1, out);
}

inline std::string TreeText(const ostrel::ArchiveTreeNode& root) {
    std::string out;
    DumpTree(root, 0, out);
    return out;
}
