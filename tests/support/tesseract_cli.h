#pragma once

#include "support/event_wait.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace tolva::test {

// What the text engine's own command-line program reads of an image file in
// the engine's language set `languages` ("eng", "eng+deu"), on one thread (as
// the application reads). Compare only with a read in the same set: each
// language added changes what some words read as.
inline QString readByTesseractCli(const QString& image, const QString& languages = QStringLiteral("eng")) {
    QProcess tesseract;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(environment);
    tesseract.start(QStringLiteral("tesseract"),
                    {image, QStringLiteral("stdout"), QStringLiteral("-l"), languages});
    EXPECT_TRUE(tesseract.waitForFinished(test::hangBoundMs()));
    EXPECT_EQ(tesseract.exitCode(), 0) << tesseract.readAllStandardError().toStdString();
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

// A printed page as a camera or screen shows it: `lines` in black DejaVu Sans of
// `pixelSize` on white, the first baseline at (60, 70), one every `spacing` pixels.
inline QImage renderedTextPage(QSize size, const QStringList& lines, int pixelSize = 32, int spacing = 60) {
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int baseline = 70;
    for (const QString& line : lines) {
        painter.drawText(60, baseline, line);
        baseline += spacing;
    }
    return page;
}

} // namespace tolva::test
