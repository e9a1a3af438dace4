#include "os/unreadable_file.h"

#include "os/atomic_file.h"

#include <QFileInfo>

namespace tolva {

void UnreadableFile::found(const QString& path, const QString& reason, const QLoggingCategory& category) {
    reason_ = reason;
    (void)cleared(path, category);
}

bool UnreadableFile::cleared(const QString& path, const QLoggingCategory& category) {
    if (!reason_) {
        return true;
    }
    // Gone meanwhile (the user removed it): nothing left to protect.
    if (QFileInfo::exists(path) && !AtomicFile::moveAside(path, *reason_, category)) {
        return false;
    }
    reason_.reset();
    return true;
}

} // namespace tolva
