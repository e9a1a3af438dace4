#pragma once

#include <QLoggingCategory>
#include <QString>
#include <optional>

namespace tolva {

// A store's file that exists but could not be read or decoded. It is moved aside
// ("<name>.unreadable-<UTC time>") before the store writes again, so nothing in it
// is silently overwritten; while it cannot be moved, the store must not write.
class UnreadableFile {
public:
    // Remembers why the file at `path` could not be read and moves it aside at
    // once, so a crash before the next write cannot leave it where a later
    // launch would write over it.
    void found(const QString& path, const QString& reason, const QLoggingCategory& category);
    // Whether `path` may be written: nothing unreadable was found there, it has
    // been moved aside (now, if not before), or it is gone meanwhile.
    bool cleared(const QString& path, const QLoggingCategory& category);
    // The store now reads another file.
    void forget() { reason_.reset(); }

private:
    std::optional<QString> reason_;
};

} // namespace tolva
