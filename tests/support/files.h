#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tolva::test {

// The bytes of the file at `path`, or none when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tolva::test
