#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace tolva::test {

// Saves `view` as it is drawn now as <build folder>/tests/ui/panels/screenshots/<name>.png.
inline void saveScreenshot(QWidget& view, const QString& name) {
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(view.grab().toImage().save(shots + u'/' + name + QStringLiteral(".png")));
}

// The same, once the events already queued (layouts, repaints) are handled.
inline void savePanelScreenshot(QWidget& view, const QString& name) {
    QCoreApplication::processEvents();
    saveScreenshot(view, name);
}

} // namespace tolva::test
