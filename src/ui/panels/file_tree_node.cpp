/*
 * Holds the node type of the file tree and the functions that work on whole lists of nodes. A
 * node's icon and colour come from its file extension, looked up in tables built on first use. The
 * list functions recurse through the children to toggle, expand, filter or count. expandedPaths()
 * and applyExpansion() form a pair: the first collects the open folders of one tree, the second
 * opens the same paths in another. QList shares its data until written to, so the code takes care
 * over which nodes it touches.
 */
#include "ui/panels/file_tree_node.h"

#include "ui/kit/color.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QThreadPool>

namespace tolva {

namespace {

ThemeColor rgb(float red, float green, float blue) {
    return ThemeColor::fixed(QColor::fromRgbF(red, green, blue));
}

// Lookup is case-sensitive against lower-case entries, so the caller folds the extension first. An
// unknown extension gives an empty group, which ends at the grey fallback in iconColor().
QString fileColorGroup(const QString& extension) {
    static const QHash<QString, QString> groups = [] {
        QHash<QString, QString> table;
        const auto add = [&table](std::initializer_list<const char*> extensions, const char* group) {
            for (const char* extension : extensions) {
                table.insert(QString::fromLatin1(extension), QString::fromLatin1(group));
            }
        };
        add({"swift"}, "swift");
        add({"py"}, "py");
        add({"js", "ts", "jsx", "tsx"}, "script");
        add({"json", "yaml", "yml", "toml"}, "data");
        add({"md", "txt"}, "text");
        add({"html", "css", "scss"}, "web");
        add({"xcodeproj", "xcworkspace", "pbxproj"}, "project");
        add({"plist", "entitlements"}, "plist");
        add({"png", "jpg", "jpeg", "gif", "svg", "webp"}, "image");
        add({"xcassets"}, "assets");
        return table;
    }();
    return groups.value(extension);
}

} // namespace

// The path doubles as the id, so ids are unique as long as paths are. Without native bytes they
// are derived from the path, and hasTextPath() is then true.
FileNode FileNode::make(const QString& path, const QString& name, bool isDirectory, QList<FileNode> children,
                        QByteArray nativePath) {
    return FileNode{.id = path,
                    .name = name,
                    .path = path,
                    .isDirectory = isDirectory,
                    .children = std::move(children),
                    .isExpanded = false,
                    .nativePath = nativePath.isEmpty() ? QFile::encodeName(path) : std::move(nativePath)};
}

bool FileNode::hasTextPath() const {
    // Encodes the shown path again and compares it with the stored bytes. If they differ, the text
    // does not name the item on disk, and only nativePath reaches it.
    return QFile::encodeName(path) == nativePath;
}

// Compares whole subtrees, expansion flags and child order included, so two trees that differ only
// in one open folder are unequal.
bool operator==(const FileNode& a, const FileNode& b) {
    return a.id == b.id && a.name == b.name && a.path == b.path && a.isDirectory == b.isDirectory &&
           a.children == b.children && a.isExpanded == b.isExpanded && a.nativePath == b.nativePath;
}

ThemeColor FileNode::iconColor() const {
    // Tested before the extension, so a folder named "App.xcodeproj" gets the folder colour.
    if (isDirectory) {
        return Color::accentOrange();
    }
    const QString group = fileColorGroup(FileNodes::pathExtension(name).toLower());
    if (group == u"swift") {
        return rgb(1.0F, 0.45F, 0.25F);
    }
    if (group == u"py") {
        return rgb(0.2F, 0.6F, 1.0F);
    }
    if (group == u"script") {
        return rgb(0.95F, 0.85F, 0.3F);
    }
    if (group == u"data") {
        return rgb(0.6F, 0.6F, 0.7F);
    }
    if (group == u"text") {
        return rgb(0.5F, 0.7F, 0.9F);
    }
    if (group == u"web") {
        return rgb(0.9F, 0.4F, 0.5F);
    }
    if (group == u"project") {
        return rgb(0.3F, 0.6F, 1.0F);
    }
    if (group == u"plist") {
        return rgb(0.7F, 0.7F, 0.8F);
    }
    if (group == u"image") {
        return rgb(0.85F, 0.3F, 0.9F);
    }
    if (group == u"assets") {
        return rgb(0.3F, 0.8F, 0.5F);
    }
    return rgb(0.5F, 0.5F, 0.6F);
}

QString FileNode::iconForExtension(const QString& extension) {
    static const QHash<QString, QString> symbols = [] {
        QHash<QString, QString> table;
        const auto add = [&table](std::initializer_list<const char*> extensions, const char* symbol) {
            for (const char* extension : extensions) {
                table.insert(QString::fromLatin1(extension), QString::fromLatin1(symbol));
            }
        };
        add({"swift"}, "swift");
        add({"py", "html", "xml", "svg"}, "chevron.left.forwardslash.chevron.right");
        add({"js", "ts", "jsx", "tsx"}, "curlybraces");
        add({"json", "yaml", "yml", "toml"}, "doc.text");
        add({"md", "txt"}, "text.alignleft");
        add({"css", "scss", "sass"}, "paintbrush");
        add({"png", "jpg", "jpeg", "gif", "webp", "heic"}, "photo");
        add({"pdf"}, "doc.richtext");
        add({"xcodeproj", "xcworkspace"}, "hammer");
        add({"plist"}, "list.bullet.rectangle");
        add({"entitlements"}, "lock.shield");
        add({"xcassets"}, "photo.stack");
        add({"xcdatamodeld"}, "cylinder.split.1x2");
        add({"xcstrings"}, "globe");
        add({"sh", "bash", "zsh"}, "terminal");
        add({"zip", "tar", "gz"}, "doc.zipper");
        add({"gitignore"}, "eye.slash");
        return table;
    }();
    // This table is separate from the colour groups and the two differ: "svg" has the code symbol
    // but the image colour, and "heic" has a symbol but the fallback colour.
    return symbols.value(extension.toLower(), QStringLiteral("doc"));
}

namespace FileNodes {

// Takes what follows the last dot: "a.tar.gz" gives "gz", "Makefile" gives an empty string, and
// ".gitignore" gives "gitignore", which is why the symbol table has such an entry.
QString pathExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// Searches depth first and stops at the first match; false means the id is not in the tree. Flags
// below the toggled folder are left alone, so its subfolders are as they were when it opens again.
bool toggleInNodes(QList<FileNode>& nodes, const QString& id) {
    for (FileNode& node : nodes) {
        if (node.id == id) {
            node.isExpanded = !node.isExpanded;
            return true;
        }
        if (!node.children.isEmpty() && toggleInNodes(node.children, id)) {
            return true;
        }
    }
    return false;
}

void expandAncestors(QList<FileNode>& nodes, const QString& target) {
    for (FileNode& node : nodes) {
        if (!node.isDirectory) {
            continue;
        }
        // A plain prefix test is not enough: "/a/b" is a prefix of "/a/bc/x" but does not hold it,
        // as the character after the prefix is "c", not a slash. The size test keeps that index in
        // range, and the last test covers a folder path that itself ends in a slash. A folder that
        // is the target is expanded as well.
        const bool holds =
            target == node.path || (target.startsWith(node.path) && target.size() > node.path.size() &&
                                    (target[node.path.size()] == u'/' || node.path.endsWith(u'/')));
        if (holds) {
            node.isExpanded = true;
            expandAncestors(node.children, target);
        }
    }
}

namespace {

// Only the open folders are walked: what a collapsed folder holds is not shown,
// and a rebuild of a large tree must not visit every node on the GUI thread.
void collectExpanded(const QList<FileNode>& nodes, QSet<QString>& into) {
    for (const FileNode& node : nodes) {
        if (node.isDirectory && node.isExpanded) {
            into.insert(node.path);
            collectExpanded(node.children, into);
        }
    }
}

} // namespace

QSet<QString> expandedPaths(const QList<FileNode>& nodes) {
    QSet<QString> paths;
    collectExpanded(nodes, paths);
    return paths;
}

namespace {

void expandIn(QList<FileNode>& nodes, const QSet<QString>& expanded, const QSet<QString>& holders) {
    // Only folders on the way to an expanded one are touched, so the rest of
    // the tree stays shared with the build's result and is not copied.
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        // Read through a const view, because non-const access would detach the shared list even if
        // no node in it changes.
        const FileNode& node = std::as_const(nodes)[i];
        if (!node.isDirectory) {
            continue;
        }
        const bool expand = expanded.contains(node.path);
        const bool descend = holders.contains(node.path);
        if (!expand && !descend) {
            continue;
        }
        // From here on the list is detached from the build's copy. The flag is only ever switched
        // on, so folders that are already open stay open.
        FileNode& changed = nodes[i];
        changed.isExpanded = changed.isExpanded || expand;
        if (descend) {
            expandIn(changed.children, expanded, holders);
        }
    }
}

} // namespace

void applyExpansion(QList<FileNode>& nodes, const QSet<QString>& expanded) {
    if (expanded.isEmpty()) {
        return;
    }
    // Every folder that holds an expanded one, so that a folder kept open under
    // a collapsed parent is found too.
    QSet<QString> holders;
    for (const QString& path : expanded) {
        // For "/r/a/b" this adds "/r/a" and "/r". Stopping at index 0 matters: the next search
        // would start at -1, which QString takes as the last character, and the loop would begin
        // again.
        for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0; slash = path.lastIndexOf(u'/', slash - 1)) {
            holders.insert(path.left(slash));
        }
    }
    expandIn(nodes, expanded, holders);
}

QList<FileNode> filtered(const QList<FileNode>& nodes, const QString& text) {
    if (text.isEmpty()) {
        return nodes;
    }
    QList<FileNode> kept;
    for (const FileNode& node : nodes) {
        // A match is kept with its whole subtree and its current expansion, so filtering for "src"
        // shows that folder with all its files, closed if it was closed.
        if (node.name.contains(text, Qt::CaseInsensitive)) {
            kept.append(node);
        } else if (node.isDirectory && !node.children.isEmpty()) {
            QList<FileNode> children = filtered(node.children, text);
            if (!children.isEmpty()) {
                // A folder kept only for what it holds is copied with just the matching children
                // and opened to reveal them: for "main", "src" keeps "main.cpp" and loses
                // "util.cpp". The source tree is not changed.
                FileNode copy = node;
                copy.children = std::move(children);
                copy.isExpanded = true;
                kept.append(std::move(copy));
            }
        }
    }
    return kept;
}

// Destroying a large tree visits every node, so it is done on a pool thread. The caller should
// move its list in: while another copy shares the data, this merely drops one reference and the
// nodes are freed wherever the last copy goes.
void releaseElsewhere(QList<FileNode> nodes) {
    if (nodes.isEmpty()) {
        return;
    }
    QThreadPool::globalInstance()->start([nodes = std::move(nodes)]() mutable { nodes = {}; });
}

// Counts collapsed folders' contents too: two folders with three files each give 2 + 3 + 3 = 8.
qsizetype count(const QList<FileNode>& nodes) {
    qsizetype total = nodes.size();
    for (const FileNode& node : nodes) {
        total += count(node.children);
    }
    return total;
}

} // namespace FileNodes

} // namespace tolva
