/*
 * Visits a folder tree depth first in a repeatable order, with the visitor's answer steering each
 * step. walk checks the root, then walkFolder reads a folder's names, sorts them and calls itself
 * for the folders to enter. A stop travels up through the levels as false, but walk still returns
 * true for it.
 */
#include "tools/exec/sorted_walk.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <utility>
#include <vector>

namespace tolva {

bool standardOrderLess(const QString& left, const QString& right) {
    return left.normalized(QString::NormalizationForm_D) < right.normalized(QString::NormalizationForm_D);
}

void sortInStandardOrder(QStringList& texts) {
    // Each text is normalized once, not at every comparison.
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(texts.size());
    for (QString& text : texts) {
        // std::move is only a cast here: the text is moved inside the pair's constructor, after
        // its key was computed.
        keyed.emplace_back(text.normalized(QString::NormalizationForm_D), std::move(text));
    }
    // Texts with equal keys, such as a composed and a decomposed "é", keep their incoming order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    texts.clear();
    for (auto& [key, text] : keyed) {
        texts.append(std::move(text));
    }
}

namespace SortedWalk {

namespace {

constexpr QDir::Filters kEverything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

// False once the visitor asked to stop.
bool walkFolder(const QString& folder, const QString& prefix,
                const std::function<Step(const Entry&)>& visit) {
    QStringList names = QDir(folder).entryList(kEverything, QDir::Unsorted);
    sortInStandardOrder(names);
    for (const QString& name : names) {
        const QString path = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
        const QFileInfo info(path);
        // isDir follows links, so a link to a folder is ruled out separately.
        const Entry entry{prefix + name, info.isDir() && !info.isSymLink()};
        const Step step = visit(entry);
        if (step == Step::stop) {
            return false;
        }
        // Below "src/", the folder "app" is reported as "src/app" and passes "src/app/" down as
        // the prefix.
        if (entry.isFolder && step == Step::descend && !walkFolder(path, entry.relativePath + u'/', visit)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool walk(const QString& root, const std::function<Step(const Entry&)>& visit) {
    const QFileInfo info(root);
    // Listing names takes read permission; reaching the entries behind them takes execute
    // permission.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
        return false;
    }
    walkFolder(root, QString(), visit);
    return true;
}

} // namespace SortedWalk

} // namespace tolva
