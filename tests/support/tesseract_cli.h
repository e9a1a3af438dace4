#pragma once

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace tolva::test {

// What the text engine's own command-line program reads of an image file, in
// English, on one thread (as the application reads).
inline QString readByTesseractCli(const QString& image) {
    QProcess tesseract;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(environment);
    tesseract.start(QStringLiteral("tesseract"),
                    {image, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
    EXPECT_TRUE(tesseract.waitForFinished(60000));
    EXPECT_EQ(tesseract.exitCode(), 0) << tesseract.readAllStandardError().toStdString();
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

} // namespace tolva::test
