#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

namespace tolva::test {

// What a search of a whole folder tree for a text found.
struct FileScan {
    // The files whose bytes hold the text.
    QStringList holding;
    // How many regular files were read.
    int scanned = 0;
};

// Reads every regular file under `root`, hidden ones included, and notes those
// that hold `text` as UTF-8 or as UTF-16 (sockets and the like hold no bytes).
inline FileScan scanForText(const QString& root, const QString& text) {
    const QByteArray needles[] = {
        text.toUtf8(),
        QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t))),
    };
    FileScan scan;
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!files.fileInfo().isFile() || !file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        ++scan.scanned;
        for (const QByteArray& needle : needles) {
            if (bytes.contains(needle)) {
                scan.holding.append(path);
                break;
            }
        }
    }
    return scan;
}

} // namespace tolva::test
