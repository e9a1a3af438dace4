#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace tolva::test {

// Saves `view` as <build folder>/tests/ui/panels/screenshots/<name>.png.
inline void savePanelScreenshot(QWidget& view, const QString& name) {
    QCoreApplication::processEvents();
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(view.grab().toImage().save(shots + u'/' + name + QStringLiteral(".png")));
}

} // namespace tolva::test
