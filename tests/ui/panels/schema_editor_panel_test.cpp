// The schema panel over its own service: empty, loading and card states, the
// rows of a card, selection shared by equal names, and screenshots.

#include "panel_fixtures.h"
#include "panel_screenshot.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/schema_editor_panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::waitUntil;

TEST(SchemaEditorPanel, ShowsCardsSelectsEqualNamesTogetherAndKeepsThemForAnEmptyFolder) {
    QTemporaryDir dir;
    ThemeManager theme;
    test::writeSchemaProject(dir.path());

    auto panel = std::make_unique<SchemaEditorPanel>(theme, QString());
    panel->resize(320, 480);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    EXPECT_EQ(panel->contentState(), SchemaEditorPanel::empty);
    panel->refreshButton().click();
    EXPECT_EQ(panel->contentState(), SchemaEditorPanel::empty);
    test::saveScreenshot(*panel, u"schema_editor_panel_empty"_qs);

    panel->setWorkingDirectory(dir.filePath(u"P"_qs));
    // A small folder may be read before the worker's result is awaited.
    EXPECT_EQ(panel->contentState(),
              panel->service().isLoading() ? SchemaEditorPanel::loading : SchemaEditorPanel::list);
    ASSERT_TRUE(waitUntil([&] { return !panel->service().isLoading(); }));
    ASSERT_EQ(panel->cards().size(), 3);
    EXPECT_EQ(panel->cards().at(0)->rowTexts(),
              (QStringList{u"name String?"_qs, u"stops → Stop (to-many)"_qs}));
    EXPECT_TRUE(panel->cards().at(2)->rowTexts().isEmpty());

    QTest::mouseClick(panel->cards().at(1), Qt::LeftButton);
    EXPECT_EQ(panel->selectedEntity(), u"Trip"_qs);
    EXPECT_TRUE(panel->cards().at(0)->isSelected());
    EXPECT_TRUE(panel->cards().at(1)->isSelected());
    EXPECT_FALSE(panel->cards().at(2)->isSelected());
    test::saveScreenshot(*panel, u"schema_editor_panel_filled"_qs);

    panel->setWorkingDirectory({});
    EXPECT_EQ(panel->cards().size(), 3);
}

} // namespace
} // namespace tolva
