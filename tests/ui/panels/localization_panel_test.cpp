// The localization panel over its own service on a small project: its states,
// the shared filter, the locale menu, Add String, and screenshots.

#include "panel_fixtures.h"
#include "panel_screenshot.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/localization_panel.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::waitUntil;
using Tab = LocalizationPanel::LocalizationTab;

// Loads a small sample project from a temporary folder into the localization panel and checks
// rows, labels and states against it. The fixture writes the project before a panel exists, and
// makePanel returns only once the panel's service has finished loading, so tests can read rows at
// once. Filter, locale and tab choices are made through the panel, and their effect is read from
// its shown rows or its service.
class LocalizationPanelTest : public ::testing::Test {
protected:
    LocalizationPanelTest() { test::writeLocalizedProject(dir.path()); }
    std::unique_ptr<LocalizationPanel> makePanel(const QString& folder) {
        auto panel = std::make_unique<LocalizationPanel>(theme, folder);
        panel->resize(320, 480);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        // Loading finishes after the constructor returns; without this wait a test could read
        // lists that are still empty.
        EXPECT_TRUE(waitUntil([&] { return !panel->service().isLoading(); }));
        return panel;
    }

    QTemporaryDir dir;
    ThemeManager theme;
};

TEST_F(LocalizationPanelTest, AnEmptyFolderShowsBothEmptyStatesAndLoadsNothing) {
    auto panel = makePanel({});
    EXPECT_EQ(panel->stringsState(), LocalizationPanel::empty);
    EXPECT_TRUE(panel->hardcodedEmptyShown());
    test::saveScreenshot(*panel, u"localization_panel_empty"_qs);
}

TEST_F(LocalizationPanelTest, FiltersBothTabsAndShowsTheChosenLocale) {
    auto panel = makePanel(dir.filePath(u"App"_qs));
    ASSERT_EQ(panel->stringsState(), LocalizationPanel::list);
    // Each row is the key, a line break and the value, ordered by key.
    EXPECT_EQ(panel->shownRows(),
              (QStringList{u"farewell\nBye"_qs, u"greeting\nHello"_qs, u"untranslated\nOnly English"_qs}));
    EXPECT_EQ(panel->localeButton().text(), u"EN"_qs);

    // The locale menu lists the codes in upper case and stores them as they are.
    QList<QAction*> locales = panel->localeButton().menu()->actions();
    ASSERT_EQ(locales.size(), 2);
    EXPECT_EQ(locales.at(0)->text(), u"DE"_qs);
    locales.at(0)->trigger();
    EXPECT_EQ(panel->service().selectedLocale(), u"de"_qs);
    EXPECT_EQ(panel->localeButton().text(), u"DE"_qs);
    // In German `farewell` shows an empty value, while `untranslated` shows the English text.
    EXPECT_EQ(panel->shownRows(),
              (QStringList{u"farewell\n"_qs, u"greeting\nHallo"_qs, u"untranslated\nOnly English"_qs}));

    // Matches regardless of case, and beyond what is shown: the visible value of `greeting` is
    // `Hallo` at this point.
    panel->filterField().setText(u"HELLO"_qs);
    EXPECT_EQ(panel->shownRows().size(), 1);
    panel->filterField().setText(u"nothing like it"_qs);
    EXPECT_TRUE(panel->shownRows().isEmpty());
    // A filter without matches leaves the list state; the empty state is for having no strings at
    // all.
    EXPECT_EQ(panel->stringsState(), LocalizationPanel::list);

    // The search follows to the other tab, where a path part keeps a file's hits.
    panel->filterField().setText(u"views/"_qs);
    panel->setSelectedTab(Tab::hardcoded);
    EXPECT_EQ(panel->shownRows(), QStringList{u"\"Welcome aboard\"\nViews/Main.swift  line 1"_qs});
    // The count ignores the filter: two hits in the project, one of them shown.
    EXPECT_EQ(panel->countLabel().text(), u"2 found"_qs);
    EXPECT_TRUE(panel->countLabel().isVisible());
    EXPECT_FALSE(panel->addButton().isVisible());
    // Cleared so that the picture shows the unfiltered list.
    panel->filterField().clear();
    test::saveScreenshot(*panel, u"localization_panel_filled"_qs);
}

TEST_F(LocalizationPanelTest, AddStringKeepsTheFieldsOfAnEmptyKeyAndAppendsAMissingEntry) {
    auto panel = makePanel(dir.filePath(u"App"_qs));
    panel->addButton().click();
    auto* dialog = panel->findChild<QDialog*>(u"AddStringDialog"_qs);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), u"Add String"_qs);
    // Only the value is filled in; the key stays empty, so Add must refuse and keep what was
    // typed.
    dialog->findChild<QLineEdit*>(u"ValueField"_qs)->setText(u"typed"_qs);
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == u"Add"_qs) {
            button->click();
        }
    }
    EXPECT_EQ(panel->service().entries().size(), 3);
    EXPECT_EQ(panel->newValue(), u"typed"_qs);

    panel->addEntry(u"new.key"_qs, u"New"_qs);
    // Added at the end, not sorted in: by key it would stand before `untranslated`.
    EXPECT_EQ(panel->shownRows().last(), u"new.key\nNew"_qs);
    EXPECT_EQ(panel->service().entries().last().state, LocalizationEntry::EntryState::missing);
    // A successful add empties both fields, including the `typed` left over from the refused
    // attempt.
    EXPECT_TRUE(panel->newKey().isEmpty());
    EXPECT_TRUE(panel->newValue().isEmpty());

    // An empty folder is ignored: the lists of the previous folder stay.
    panel->setWorkingDirectory({});
    EXPECT_FALSE(panel->service().isLoading());
    // The three from the project plus the one added above.
    EXPECT_EQ(panel->service().entries().size(), 4);
}

} // namespace
} // namespace tolva
