/*
 * Counts the runs that hold each project's placeholder folder, making the folder for the first
 * where it is missing and trying to remove it after the last. hold() hands out a Hold whose
 * destructor calls release(), and the mutex covers both the count and the folder calls, so making
 * and removing cannot cross.
 */
#include "sandbox/repository_placeholders.h"

#include <QFile>
#include <QMutexLocker>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {

QString RepositoryPlaceholders::placeOf(const QString& project) {
    return project + QStringLiteral("/.git");
}

std::shared_ptr<const RepositoryPlaceholders::Hold> RepositoryPlaceholders::hold(const QString& project) {
    const QMutexLocker lock(&mutex_);
    Held& held = held_[project];
    if (held.runs == 0) {
        // Made without following a link: the folder is the project's own.
        const QByteArray place = QFile::encodeName(placeOf(project));
        // Anything already there gives EEXIST: it is held too, but `made` stays false and
        // release() leaves it standing.
        if (::mkdir(place.constData(), 0755) == 0) {
            held.made = true;
        } else if (errno != EEXIST) {
            held_.remove(project);
            return nullptr;
        }
    }
    ++held.runs;
    return std::make_shared<const Hold>(shared_from_this(), project);
}

void RepositoryPlaceholders::release(const QString& project) {
    const QMutexLocker lock(&mutex_);
    const auto held = held_.find(project);
    // With two holds, the first release takes runs from 2 to 1 and stops here; the second reaches
    // 0 and goes on.
    if (held == held_.end() || --held->runs > 0) {
        return;
    }
    // rmdir removes only an empty folder: one git or the user filled since
    // stays as it is.
    if (held->made) {
        (void)::rmdir(QFile::encodeName(placeOf(project)).constData());
    }
    held_.erase(held);
}

RepositoryPlaceholders::Hold::Hold(std::shared_ptr<RepositoryPlaceholders> placeholders, QString project)
    : placeholders_(placeholders), project_(std::move(project)) {}

RepositoryPlaceholders::Hold::~Hold() {
    if (const std::shared_ptr<RepositoryPlaceholders> placeholders = placeholders_.lock()) {
        placeholders->release(project_);
    }
}

} // namespace tolva
