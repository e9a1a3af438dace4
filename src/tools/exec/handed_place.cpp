#include "tools/exec/handed_place.h"

#include "tools/exec/judged_places.h"

#include <QHash>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tolva {

std::expected<HandedPlace, QString> HandedPlace::open(const OpenedPlace& place) {
    // A path of the descriptor alone: opening it has no effect of its own (a
    // pipe waits for nobody), and the reader opens the name as it needs.
    std::expected<FileDescriptor, int> opened = JudgedPlaces::open(place, O_PATH);
    if (!opened) {
        return std::unexpected(
            QStringLiteral("Error: %1: %2").arg(place.path, qt_error_string(opened.error())));
    }
    struct stat status{};
    if (::fstat(opened->get(), &status) != 0) {
        return std::unexpected(QStringLiteral("Error: %1: %2").arg(place.path, qt_error_string(errno)));
    }
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        return std::unexpected(QStringLiteral("Error: %1 is neither a file nor a folder").arg(place.path));
    }
    return HandedPlace(*std::move(opened), S_ISDIR(status.st_mode));
}

std::expected<HandedPlace, QString> HandedPlace::find(const ToolContext& context, const QString& resolved) {
    const std::expected<OpenedPlace, QString> place = JudgedPlaces::find(context, resolved);
    if (!place) {
        return std::unexpected(place.error());
    }
    return open(*place);
}

QString HandedPlace::name() const {
    return QStringLiteral("/proc/self/fd/") + QString::number(descriptor_.get());
}

namespace {

// Whether a name ends at `end` of `text`: there, or before a "/" that goes on
// beneath it, the ":" after a name, or a blank.
bool endsName(QStringView text, qsizetype end) {
    return end == text.size() || text[end] == u'/' || text[end] == u':' || text[end] == u' ' ||
           text[end] == u'\t' || text[end] == u'\n';
}

} // namespace

QString restoredNames(const QString& text, const QList<std::pair<QString, QString>>& names) {
    static const QString kPrefix = QStringLiteral("/proc/self/fd/");
    if (names.isEmpty() || !text.contains(kPrefix)) {
        return text;
    }
    // A search hands thousands of files: each name is found by its number.
    QHash<QStringView, QStringView> paths;
    paths.reserve(names.size());
    for (const auto& [name, path] : names) {
        if (!paths.contains(name)) {
            paths.insert(name, path);
        }
    }
    QString restored;
    restored.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(kPrefix); at >= 0; at = text.indexOf(kPrefix, at + 1)) {
        // A name a program printed begins a line or follows a blank.
        if (at > 0 && text[at - 1] != u'\n' && text[at - 1] != u' ' && text[at - 1] != u'\t') {
            continue;
        }
        qsizetype end = at + kPrefix.size();
        while (end < text.size() && text[end].isDigit()) {
            ++end;
        }
        const auto path = paths.constFind(QStringView(text).sliced(at, end - at));
        if (path != paths.cend() && endsName(text, end)) {
            restored += QStringView(text).sliced(from, at - from);
            restored += *path;
            from = end;
            at = from - 1;
        }
    }
    restored += QStringView(text).sliced(from);
    return restored;
}

} // namespace tolva
