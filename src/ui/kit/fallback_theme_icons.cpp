/*
 * Finds an icon file by probing one theme's folders directly. The first find() reads the theme's
 * index under each icon search path, orders the listed folders by size and keeps the result; later
 * calls only test for files in that order.
 */
#include "ui/kit/fallback_theme_icons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

namespace tolva {

namespace {

// The symbols are drawn at 8 to 22 pixels; a folder of another size, or a
// scalable one, draws them no worse, only later in the list.
int distanceFromSymbolSize(const QString& folder) {
    constexpr int kSymbolSide = 16;
    bool number = false;
    // Only the last part of the path counts, up to an "@": "actions/22@2x" gives 22 and so a
    // distance of 6, while "actions/scalable" gives no number and sorts behind the numbered sizes.
    const int size = folder.section(u'/', -1).section(u'@', 0, 0).toInt(&number);
    return number ? std::abs(size - kSymbolSide) : 1000;
}

// The folders an index.theme lists in its "Directories" and "ScaledDirectories".
QStringList listedFolders(const QString& indexPath) {
    QFile index(indexPath);
    if (!index.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QStringList listed;
    bool inThemeGroup = false;
    while (!index.atEnd()) {
        const QString line = QString::fromUtf8(index.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Any other group header clears the flag, so keys of the same name there are ignored.
            inThemeGroup = line == u"[Icon Theme]";
            continue;
        }
        if (inThemeGroup && (line.startsWith(u"Directories=") || line.startsWith(u"ScaledDirectories="))) {
            listed.append(line.section(u'=', 1).split(u',', Qt::SkipEmptyParts));
        }
    }
    for (QString& folder : listed) {
        folder = folder.trimmed();
    }
    return listed;
}

} // namespace

// Filled once per object, so search paths changed after the first call are not seen.
const QStringList& FallbackThemeIcons::folders() {
    if (!folders_) {
        QStringList found;
        for (const QString& base : QIcon::themeSearchPaths()) {
            const QString root = QDir(base).filePath(theme_);
            QStringList listed = listedFolders(root + QStringLiteral("/index.theme"));
            // Sorted within one search path, so an earlier path wins over a better size in a later
            // one. Folders equally far off, such as 8 and 24, keep the index's order.
            std::ranges::stable_sort(listed, {}, distanceFromSymbolSize);
            for (const QString& folder : std::as_const(listed)) {
                found.append(root + u'/' + folder);
            }
        }
        folders_ = std::move(found);
    }
    return *folders_;
}

QIcon FallbackThemeIcons::find(const QString& name) {
    for (const QString& folder : folders()) {
        // The folder outranks the format: a .png in a nearer size is taken before an .svg further
        // on.
        for (const char* extension : {".svg", ".png"}) {
            const QString file = folder + u'/' + name + QLatin1StringView(extension);
            if (QFileInfo::exists(file)) {
                return QIcon(file);
            }
        }
    }
    return {};
}

} // namespace tolva
