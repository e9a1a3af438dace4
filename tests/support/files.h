#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolva::test {

// The bytes of the file at `path`, or none when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same, "<missing>" when it cannot be read, so a file that is not there never
// passes for an empty one in an assertion.
inline QByteArray readAllOrMissing(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes `bytes` to the file at `path`, making its folders; fails the test when
// the file cannot be opened. Without bytes, a line of its own: for files that
// only need to be there.
inline void writeFile(const QString& path, const QByteArray& bytes = "x\n") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// One object per line of a JSON-lines log a fake peer writes; none while the
// log is not there.
inline QList<QJsonObject> readJsonLines(const QString& path) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : readAll(path).split('\n')) {
        if (!line.isEmpty()) {
            objects.append(QJsonDocument::fromJson(line).object());
        }
    }
    return objects;
}

// The permission bits of the file at `path` (links followed), or 0 when it is not there.
inline unsigned fileMode(const QString& path) {
    struct stat status{};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace tolva::test
