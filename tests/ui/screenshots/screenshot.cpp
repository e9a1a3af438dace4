/*
 * Turns a widget into a checked PNG on a real X server. A caller may first let a self-loading
 * panel settle with showSettled, arrange its state, and then hand it to saveScreenshot, which
 * shows it again, checks its texts and grabs it. The folder for the pictures is made on demand
 * beside the test binary.
 */
#include "screenshot.h"

#include "engine/agent_scenario.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva::test {

// Relies on the order the members are declared in: the settings file lies in the temporary
// directory and the theme reads the settings, so each is built after what it needs and destroyed
// before it.
LightTheme::LightTheme()
    : defaults_(directory_.filePath(QStringLiteral("defaults.json"))), theme_(defaults_) {
    theme_.setTheme(AppTheme::light);
}

namespace {

QString screenshotFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

void showSettled(QWidget& panel, const std::function<bool()>& settled) {
    panel.resize(kPanelSize);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // A failed ASSERT returns from this function only; the caller runs on unless it checks for the
    // failure itself.
    ASSERT_TRUE(pumpUntil(settled));
    QCoreApplication::processEvents();
}

void saveScreenshot(QWidget& window, ThemeManager& theme, const QString& name, QSize size,
                    const QString& keyText, const std::function<QStringList()>& texts) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run through with-xvfb (ctest does)";
    followThemeAppearance(window, theme);
    window.setAutoFillBackground(true);
    if (!size.isEmpty()) {
        window.resize(size);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << name.toStdString();
    // Layouts and repaints the showing posted.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    const QStringList shown = texts ? texts() : shownTexts(window);
    const bool found =
        std::any_of(shown.begin(), shown.end(), [&](const QString& text) { return text.contains(keyText); });
    EXPECT_TRUE(found) << name.toStdString() << ": \"" << keyText.toStdString() << "\" is not shown among\n"
                       << shown.join(u'\n').toStdString();

    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    if (!size.isEmpty()) {
        // The grab is in device pixels: at a ratio of 2 a 340x520 window gives 680x1040, divided
        // back to 340x520 here.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), size) << name.toStdString();
    }
    EXPECT_GT(colourCount(image), 1) << name.toStdString() << " is blank";
    EXPECT_TRUE(image.save(screenshotFolder() + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
}

} // namespace tolva::test
