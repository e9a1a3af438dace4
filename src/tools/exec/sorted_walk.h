#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace tolva {

// The standard order of names and paths in listings: by Unicode code point after
// canonical decomposition, case-sensitive (so "B.swift" comes before "a.swift").
bool standardOrderLess(const QString& left, const QString& right);
void sortInStandardOrder(QStringList& texts);

// Everything below a folder, hidden items included, each folder before its contents
// and the entries of each folder in standard order, so a walk that stops early
// always stops at the same place. Links are reported but never followed, so a link
// cycle cannot trap the walk. Folders that cannot be read are passed over.
namespace SortedWalk {

struct Entry {
    // Below the root, with "/" between components ("src/app/main.cpp").
    QString relativePath;
    // A real folder, not a link to one.
    bool isFolder = false;
};

enum class Step {
    descend,      // go on, into the entry when it is a folder
    skipContents, // go on, but not into this folder
    stop,         // end the walk
};

// False when `root` is not a folder that can be read.
bool walk(const QString& root, const std::function<Step(const Entry&)>& visit);

} // namespace SortedWalk

} // namespace tolva
