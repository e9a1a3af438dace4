// The brain screen, the soul editor with its templates and both profile tabs,
// drawn on a real X server (tests/ui/settings/with-xvfb) in a dark and a light
// theme, kept as PNG files under the build folder.
#include "settings_fixture.h"
#include "ui/kit/color_scheme.h"
#include "ui/kit/segmented_control.h"
#include "ui/settings/soul_editor.h"
#include "ui/shell/profile_view.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class BrainScreenshots : public ::testing::Test, protected test::SettingsFixture {
protected:
    // Saves the picture and checks it is more than a blank fill.
    void keep(const QImage& image, const QString& name) {
        EXPECT_TRUE(image.save(folder + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
        QSet<QRgb> colours;
        // Looks at every seventh pixel in both directions, so a 780x900 picture costs 112 by 129
        // reads. Six different colours among them are enough to pass; a blank fill gives one.
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 7) {
                colours.insert(image.pixel(x, y));
            }
        }
        EXPECT_GE(colours.size(), 6) << name.toStdString();
    }

    // Only the path; the test creates the folder before the first keep, as saving an image does
    // not make folders.
    QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
};

TEST_F(BrainScreenshots, BrainSoulAndProfileInTheDarkAndTheLightTheme) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run through with-xvfb (ctest does)";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Each look is derived from this saved palette and not from the previous look, and it is put
    // back at the end because the application palette is shared by the whole process.
    const QPalette desktop = QApplication::palette();
    ManualClock sheetClock;
    // Six pictures for each theme, twelve in all: Brain with learning on and off, the soul editor,
    // its templates and the two profile tabs. The look ends each file name, so the second pass
    // does not overwrite the first.
    for (const AppTheme appearance : {AppTheme::dark, AppTheme::light}) {
        const QString look = rawValue(appearance);
        theme.setTheme(appearance);
        QApplication::setPalette(appearancePalette(theme.colorScheme(), desktop));

        for (const bool learning : {true, false}) {
            BrainConfig config;
            config.learningEnabled = learning;
            // With both voice switches on the card also shows its key row, so the picture covers
            // it.
            config.ttsEnabled = true;
            config.useElevenLabs = true;
            brainStore.save(config);
            open(SettingsTab::brain);
            // A grab holds only what fits in the window, so the height decides how much of the tab
            // is in the picture.
            window->resize(SettingsWindow::kIdealSize.width(), 1500);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            // Exposed does not yet mean fully painted; this runs the event loop a little longer
            // for layouts and repaints still to come.
            QTest::qWait(50);
            keep(window->grab().toImage(),
                 QStringLiteral("brain_learning-%1_%2")
                     .arg(learning ? QStringLiteral("on") : QStringLiteral("off"), look));
            window.reset();
        }

        open(SettingsTab::soul);
        window->resize(SettingsWindow::kIdealSize.width(), 1100);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto& soul = tab<SoulSettingsView>();
        soul.templatesButton().click();
        ASSERT_NE(soul.templatesPopup(), nullptr);
        QTest::qWait(50);
        keep(window->grab().toImage(), QStringLiteral("soul_editor_%1").arg(look));
        const QRect popup = soul.templatesPopup()->frameGeometry();
        // The popup is a top-level window of its own and so is not part of the window's grab
        // above. It is cut out of the screen at its global position instead, which needs a real
        // display and the popup still open.
        keep(window->screen()->grabWindow(0, popup.x(), popup.y(), popup.width(), popup.height()).toImage(),
             QStringLiteral("soul_templates_%1").arg(look));
        soul.templatesPopup()->close();
        window.reset();

        // Both passes use the same profile.json, so the light pass opens over the profile that the
        // dark one saved.
        ProfileView profile({.modelName = QStringLiteral("Model X"),
                             .workingDirectory = QStringLiteral("/work/project"),
                             .appliedPresetName = QStringLiteral("Reviewer"),
                             .totalConversations = 12,
                             .totalMessages = 348},
                            theme, sheetClock, h.home.file(QStringLiteral(".tolva/profile.json")));
        profile.resize(780, 900);
        profile.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&profile));
        profile.nameField().setText(QStringLiteral("Ana"));
        profile.saveButton().click();
        QTest::qWait(50);
        keep(profile.grab().toImage(), QStringLiteral("profile_you_%1").arg(look));
        // Segments count from 0, so this turns from the first tab to the agent's.
        profile.tabBar().segment(1)->click();
        QTest::qWait(50);
        keep(profile.grab().toImage(), QStringLiteral("profile_agent_%1").arg(look));
    }
    QApplication::setPalette(desktop);
}

} // namespace
} // namespace tolva
