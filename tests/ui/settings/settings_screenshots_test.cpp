// Every tab this window builds, drawn on a real X server (tests/ui/settings/with-xvfb)
// in a dark and a light theme, kept as PNG files under the build folder.
#include "core/exec_approvals.h"
#include "mcp/mcp_server_config.h"
#include "settings_fixture.h"
#include "support/label_fit.h"
#include "ui/kit/color_scheme.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QSet>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class SettingsScreenshots : public ::testing::Test, protected test::SettingsFixture {};

TEST_F(SettingsScreenshots, EveryBuiltTabInTheDarkAndTheLightTheme) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run through with-xvfb (ctest does)";
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QPalette desktop = QApplication::palette();
    const QList<SettingsTab> built{
        SettingsTab::account,  SettingsTab::providers,     SettingsTab::behavior,  SettingsTab::streaming,
        SettingsTab::advanced, SettingsTab::appearance,    SettingsTab::tools,     SettingsTab::presets,
        SettingsTab::project,  SettingsTab::mcp,           SettingsTab::skills,    SettingsTab::security,
        SettingsTab::memory,   SettingsTab::notifications, SettingsTab::shortcuts, SettingsTab::updates,
        SettingsTab::data,     SettingsTab::about};
    // Something to show in the tabs that list what is on disk.
    MCPServerConfigStorage::save(
        {{QStringLiteral("fs"), QStringLiteral("Files"), true,
          MCPServerConfig::Stdio{QStringLiteral("npx"), {QStringLiteral("--no-install")}}},
         {QStringLiteral("remote"), QStringLiteral("Remote"), false,
          MCPServerConfig::WebSocket{QStringLiteral("ws://127.0.0.1:9")}}});
    h.home.write(QStringLiteral(".tolva/skills/code-review/SKILL.md"),
                 "---\nname: Code Review\ndescription: Review diffs\n---\nx");
    h.home.write(QStringLiteral(".tolva/skills/my-notes/SKILL.md"),
                 "---\nname: My Notes\ndescription: Mine\n---\nx");
    ExecApprovalsStorage::save(configuration(ExecSecurityPreset::balanced));
    const QString project = h.home.file(QStringLiteral("project"));
    viewModel().setWorkingDirectory(project);
    for (const AppTheme appearance : {AppTheme::dark, AppTheme::light}) {
        theme.setTheme(appearance);
        QApplication::setPalette(appearancePalette(theme.colorScheme(), desktop));
        open();
        window->resize(SettingsWindow::kIdealSize);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QSet<QRgb> backgrounds;
        for (const SettingsTab shown : built) {
            SCOPED_TRACE((rawValue(shown) + u' ' + rawValue(appearance)).toStdString());
            window->selectTab(shown);
            QTest::qWait(50);
            const QImage image = window->grab().toImage();
            ASSERT_EQ(image.size(), SettingsWindow::kIdealSize);
            EXPECT_TRUE(image.save(
                folder + QStringLiteral("/settings_%1_%2.png").arg(rawValue(shown), rawValue(appearance))));

            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); y += 9) {
                for (int x = 0; x < image.width(); x += 9) {
                    colours.insert(image.pixel(x, y));
                }
            }
            EXPECT_GE(colours.size(), 6);
            // Right of the 720-pixel column lies the bare background.
            const QPoint empty = window->findChild<QScrollArea*>()->mapTo(window.get(), QPoint(760, 40));
            backgrounds.insert(image.pixel(empty));
            EXPECT_EQ(image.pixel(empty), theme.resolve(theme.palette().bgDark()).rgb());
        }
        EXPECT_EQ(backgrounds.size(), 1);
        window.reset();
    }
    QApplication::setPalette(desktop);
}

// Every tab at the default size of the main window and at the smallest the
// settings window allows: no label is cut off, each wrapped one as tall as
// its lines.
TEST_F(SettingsScreenshots, EveryTabShowsItsLabelsWholeAtTheDefaultAndTheSmallestSize) {
    ExecApprovalsStorage::save(configuration(ExecSecurityPreset::balanced));
    viewModel().setWorkingDirectory(h.home.file(QStringLiteral("project")));
    open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const QSize size : {QSize(1100, 700), SettingsWindow::kMinimumSize}) {
        window->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }));
        for (int index = 0; index < int(SettingsTab::about) + 1; ++index) {
            const auto tab = static_cast<SettingsTab>(index);
            SCOPED_TRACE((rawValue(tab) + u' ' + QString::number(size.width())).toStdString());
            window->selectTab(tab);
            // Laid out once the detail is as tall as the tab's rows need, or
            // when that never comes, as it is then.
            const QWidget& detail =
                *window->findChild<QScrollArea*>(QStringLiteral("SettingsDetail"))->widget();
            (void)QTest::qWaitFor([&] { return detail.height() >= detail.heightForWidth(detail.width()); });
            const QStringList clipped = test::clippedLabels(*window);
            EXPECT_TRUE(clipped.isEmpty()) << clipped.join(u'\n').toStdString();
        }
    }
}

} // namespace
} // namespace tolva
