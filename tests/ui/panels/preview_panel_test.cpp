// The preview panel offscreen: its toolbar choices, the empty state's hints,
// and the building, failure and snapshot states over a fake xcodebuild, with
// a picture of each.

#include "panel_screenshot.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "support/qt_printers.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/preview_panel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::FakeProgram;
using test::waitUntil;
using Panel = SwiftUIPreviewPanel;

using test::writeFile;

// Each test drives a SwiftUIPreviewPanel through its own buttons, menu and slider, then reads the
// result back through its accessors. The constructor lays out a temporary Weather project whose
// one Swift file has a #Preview. Scans and builds end later, on the event loop, so a test waits
// for the service or the content state before it checks what they produced. The build is a script
// the test writes, which lets it hold a build open, fail it or let it succeed.
class PreviewPanelTest : public ::testing::Test {
protected:
    PreviewPanelTest() {
        writeFile(project + u"/Sources/App/ContentView.swift"_qs, "#Preview { ContentView() }\n");
        QDir().mkpath(project + u"/Weather.xcodeproj"_qs);
    }
    // The destructor body runs before any member is destroyed, so the panel, its service and the
    // temporary folder are all still there while a build that was started comes to its end.
    ~PreviewPanelTest() override {
        if (panel) {
            EXPECT_TRUE(waitUntil([&] { return panel->service().runningBuilds() == 0; }));
        }
    }

    // The caller owns the panel it gets, already on screen. In `panel = open(...)` the new panel
    // is complete before the old one is destroyed, so for a moment both exist.
    std::unique_ptr<Panel> open(const QString& folder) {
        auto made =
            std::make_unique<Panel>(theme, folder, QStringList{dir.filePath(u"user-dd"_qs)}, Clock::system());
        // The size matters to the snapshot test: an image 400 wide and 800 high fits a 320 by 480
        // panel in neither direction.
        made->resize(320, 480);
        made->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made.get()));
        return made;
    }

    QTemporaryDir dir;
    ThemeManager theme;
    // Members are initialised in the order they are declared, so this path needs `dir` above it.
    // `panel` stands last and is therefore destroyed first, while the theme and the folder still
    // exist.
    const QString project = dir.filePath(u"Weather"_qs);
    std::unique_ptr<Panel> panel;
};

TEST_F(PreviewPanelTest, TheToolbarChoicesChangeOnlyThemselves) {
    panel = open({});
    EXPECT_EQ(panel->selectedDevice(), u"iPhone 15 Pro"_qs);
    EXPECT_EQ(panel->deviceIcon(), u"iphone"_qs);
    EXPECT_EQ(panel->deviceMenuButton().text(), u"iPhone 15 Pro"_qs);
    EXPECT_EQ(panel->appearanceSymbol(), u"moon.fill"_qs);
    EXPECT_EQ(panel->textSizeSlider().value(), 2);
    EXPECT_EQ(panel->refreshButton().toolTip(), u"Refresh preview"_qs);
    EXPECT_EQ(panel->appearanceButton().toolTip(), u"Toggle light/dark"_qs);

    // The count takes in every action of the menu, so a separator added later would change it, and
    // would shift the index used on the next check too.
    const QList<QAction*> presets = panel->deviceMenuButton().menu()->actions();
    ASSERT_EQ(presets.size(), 14);
    EXPECT_EQ(presets.at(6)->text(), u"iPad Pro 13\""_qs);
    // One device for each of the five icon names. The last is an iPhone again, so the icon has to
    // change back and cannot pass just by keeping its first value.
    const struct {
        const char* device;
        const char* icon;
    } devices[] = {{"Apple TV 4K", "appletv"},
                   {"Mac", "macbook"},
                   {"Apple Watch Ultra 2 (49mm)", "applewatch"},
                   {"iPad mini (6th gen)", "ipad"},
                   {"iPhone SE (3rd gen)", "iphone"}};
    for (const auto& d : devices) {
        const auto action = std::find_if(presets.cbegin(), presets.cend(), [&](QAction* a) {
            return a->text() == QString::fromUtf8(d.device);
        });
        // The search gives the end iterator for an unknown name, and that must not be
        // dereferenced, so the test stops here and prints the device it looked for.
        ASSERT_NE(action, presets.cend()) << d.device;
        (*action)->trigger();
        EXPECT_EQ(panel->deviceMenuButton().text(), QString::fromUtf8(d.device));
        EXPECT_EQ(panel->deviceIcon(), QString::fromUtf8(d.icon));
    }

    panel->appearanceButton().click();
    EXPECT_EQ(panel->appearanceSymbol(), u"sun.max.fill"_qs);
    panel->appearanceButton().click();
    EXPECT_EQ(panel->appearanceSymbol(), u"moon.fill"_qs);

    // 6 and 0 are the two ends of the scale; the panel starts at 2, which is medium.
    panel->textSizeSlider().setValue(6);
    EXPECT_EQ(panel->dynamicTypeSize(), Panel::DynamicTypeSize::xxxLarge);
    panel->textSizeSlider().setValue(0);
    EXPECT_EQ(panel->dynamicTypeSize(), Panel::DynamicTypeSize::xSmall);
    EXPECT_EQ(panel->contentState(), Panel::empty);
    // Positions from 0 to 6 lose their fraction: 2.9 gives 2, medium, and 5.5 gives 5, xxLarge.
    // -0.5 is cut towards zero and gives xSmall. -1.0 and 7.0 lie outside the scale and fall back
    // to medium instead of the nearest end.
    const std::pair<double, Panel::DynamicTypeSize> positions[] = {{2.9, Panel::DynamicTypeSize::medium},
                                                                   {5.5, Panel::DynamicTypeSize::xxLarge},
                                                                   {-0.5, Panel::DynamicTypeSize::xSmall},
                                                                   {-1.0, Panel::DynamicTypeSize::medium},
                                                                   {7.0, Panel::DynamicTypeSize::medium}};
    for (const auto& [position, size] : positions) {
        EXPECT_EQ(Panel::dynamicTypeSizeAt(position), size) << position;
    }
}

TEST_F(PreviewPanelTest, TheEmptyStateNamesTheFoundFileAndKeepsItAcrossFolders) {
    panel = open({});
    EXPECT_EQ(panel->contentState(), Panel::empty);
    EXPECT_EQ(panel->emptyStateLines(), QStringList{u"Open a project folder first"_qs});
    test::savePanelScreenshot(*panel, u"preview_panel_empty"_qs);

    const QString bare = dir.filePath(u"Bare"_qs);
    QDir().mkpath(bare);
    panel->setWorkingDirectory(bare);
    // This relies on the scan being marked as running by the time setWorkingDirectory returns.
    // Otherwise the wait would pass at once and the check would read the lines of the earlier
    // state.
    ASSERT_TRUE(waitUntil([&] { return !panel->service().isScanning(); }));
    EXPECT_EQ(panel->emptyStateLines(),
              QStringList{u"No SwiftUI files with #Preview\nor PreviewProvider found"_qs});

    panel->setWorkingDirectory(project);
    ASSERT_TRUE(waitUntil([&] { return !panel->service().isScanning(); }));
    // The file is named by its path relative to the project folder, not by the absolute path it
    // was written to.
    const QStringList found{u"Found preview: Sources/App/ContentView.swift"_qs,
                            u"Press Refresh to build preview snapshot"_qs};
    EXPECT_EQ(panel->emptyStateLines(), found);
    // The bare folder gave the "no files" hint before, but once a preview has been found, neither
    // a scan without a match nor an empty folder path takes the found lines away.
    panel->setWorkingDirectory(bare);
    ASSERT_TRUE(waitUntil([&] { return !panel->service().isScanning(); }));
    EXPECT_EQ(panel->emptyStateLines(), found);
    panel->setWorkingDirectory({});
    EXPECT_EQ(panel->emptyStateLines(), found);

    // Without a folder the refresh fails at once, with no progress shown.
    panel->refreshButton().click();
    EXPECT_EQ(panel->contentState(), Panel::failure);
    EXPECT_EQ(panel->failureText(), u"No project open. Open a Swift project to enable previews."_qs);
}

TEST_F(PreviewPanelTest, BuildsOnlyOnRequestAndShowsProgressFailureAndTheSnapshot) {
    // The script loops until this file exists, so the build stays in progress for as long as the
    // test needs. Only then does it write its error line and exit with 65.
    const QString gate = dir.filePath(u"gate"_qs);
    FakeProgram xcodebuild(u"xcodebuild"_qs,
                           QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done\n"
                                          "echo 'ContentView.swift:4:9: error: cannot find Foo' >&2\n"
                                          "exit 65")
                               .arg(gate));
    // Coming on screen scans the folder but builds nothing.
    panel = open(project);
    // A found preview file proves that the scan got that far. Checking the invocations earlier
    // would say nothing about whether a scan starts a build.
    ASSERT_TRUE(waitUntil([&] { return !panel->service().lastPreviewFile().isEmpty(); }));
    EXPECT_TRUE(xcodebuild.invocations().isEmpty());

    panel->refreshButton().click();
    EXPECT_EQ(panel->contentState(), Panel::building);
    // The building state shows as soon as the click returns, but the process starts later. Waiting
    // for its recorded call makes sure that the gate is opened for a running script.
    ASSERT_TRUE(waitUntil([&] { return xcodebuild.invocations().size() == 1; }));
    EXPECT_TRUE(panel->refreshButton().isEnabled());
    writeFile(gate, {});
    ASSERT_TRUE(waitUntil([&] { return panel->contentState() == Panel::failure; }));
    EXPECT_EQ(panel->failureText(), u"ContentView.swift:4:9: error: cannot find Foo"_qs);
    test::savePanelScreenshot(*panel, u"preview_panel_error"_qs);
    // A new folder scans, but the failure stays until the next refresh.
    panel->setWorkingDirectory(dir.filePath(u"Elsewhere"_qs));
    EXPECT_EQ(panel->contentState(), Panel::failure);
    panel->setWorkingDirectory(project);

    // A snapshot wider than the cap is shown 400 wide, its aspect kept, and
    // scrolls both ways in a narrow panel.
    QImage snapshot(800, 1600, QImage::Format_RGB32);
    snapshot.fill(QColor(0x30, 0x90, 0xe0));
    // The picture is in place before the build, because the fake xcodebuild writes none. After a
    // successful exit the panel picks it up from this folder below the project.
    QDir().mkpath(project + u"/DerivedData/Weather-1/Build/Intermediates.noindex/Previews"_qs);
    ASSERT_TRUE(
        snapshot.save(project + u"/DerivedData/Weather-1/Build/Intermediates.noindex/Previews/p.png"_qs));
    // The new body no longer looks at the gate and ends with success at once, so the retry needs
    // nothing to release it.
    xcodebuild.setScriptBody(u"exit 0"_qs);
    panel->retryButton().click();
    EXPECT_EQ(panel->contentState(), Panel::building);
    ASSERT_TRUE(waitUntil([&] { return panel->contentState() == Panel::image; }));
    // 800 by 1600 is scaled by 400 / 800 = 0.5, which gives 400 by 800.
    EXPECT_EQ(panel->imageLabel().size(), QSize(Panel::kMaxImageWidth, 800));
    EXPECT_TRUE(waitUntil([&] {
        return panel->imageScroll().verticalScrollBar()->isVisible() &&
               panel->imageScroll().horizontalScrollBar()->isVisible();
    }));

    // The appearance choice does not reach the image.
    const QPixmap shown = panel->imageLabel().pixmap();
    panel->appearanceButton().click();
    // Copies of a pixmap share their cache key, and a pixmap set anew would bring another one.
    // Equal keys therefore show that the image was left alone, not just redrawn to look the same.
    EXPECT_EQ(panel->imageLabel().pixmap().cacheKey(), shown.cacheKey());
    panel->resize(520, 700);
    // At 520 wide the 400 wide image fits. The scroll bar goes when the layout has caught up with
    // the resize, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return !panel->imageScroll().horizontalScrollBar()->isVisible(); }));
    test::savePanelScreenshot(*panel, u"preview_panel_filled"_qs);

    // A panel opened anew starts from the empty state.
    panel = open(project);
    // The snapshot file is still on disk and the project is the same, yet the new panel does not
    // show the image by itself.
    EXPECT_EQ(panel->contentState(), Panel::empty);
}

} // namespace
} // namespace tolva
