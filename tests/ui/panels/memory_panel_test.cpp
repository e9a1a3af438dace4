// The memory panel over real memory files made with the sqlite3 program, read
// back the same way after each edit.

#include "brain/advanced_memory_store.h"
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/immutable_folder.h"
#include "support/sqlite_cli.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/memory_entry_row.h"
#include "ui/panels/memory_panel.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <qcorotask.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using test::waitUntil;

// Builds real SQLite memory files for a project and a home folder, opens the panel on them and
// compares what it shows with what the files hold afterwards. The fixture's constructor lays out
// the files and points the view model at the project; a test then calls open(), wraps an action
// that reloads in andSettle(), and reads contents() or queries the file with the sqlite3 program.
// Loads are asynchronous, so a check made before the panel settles could see the previous list.
// The last test covers the row widget and its text functions without a store.
const QString kSchema =
    uR"(CREATE TABLE memories (id TEXT PRIMARY KEY, tier TEXT NOT NULL, timestamp REAL NOT NULL,
  content TEXT NOT NULL, tags TEXT NOT NULL DEFAULT '[]', importance INTEGER NOT NULL DEFAULT 1,
  access_count INTEGER NOT NULL DEFAULT 0, last_accessed REAL NOT NULL, conversation_id TEXT, vector BLOB);
CREATE TABLE memory_edges (id TEXT PRIMARY KEY, from_entity TEXT NOT NULL, to_entity TEXT NOT NULL,
  relationship TEXT NOT NULL, weight REAL NOT NULL DEFAULT 1.0, timestamp REAL NOT NULL);
)"_s;

// The row stored with importance 2, which the pin and delete test follows by this id.
const QString kHigh = u"11111111-1111-4111-8111-111111111111"_s;

// Builds one INSERT whose timestamp also serves as last_accessed, with an access count of 0.
// Values go between the quotes unescaped, so content and tags must hold no single quote.
QString row(const QString& id, const QString& tier, double unixTime, const QString& content, int importance,
            const QString& tags = u"[]"_s) {
    // Fixed notation with three decimals keeps the seconds: the default six significant digits
    // would round a present-day Unix time so far that rows a minute apart would tie. The arguments
    // are filled in with one call, so a % sign in the content is not replaced in turn.
    return u"INSERT INTO memories VALUES ('%1', '%2', %3, '%4', '%5', %6, 0, %3, NULL, NULL);"_s.arg(
        id, tier, QString::number(unixTime, 'f', 3), content, tags, QString::number(importance));
}

// Holds everything a test shares. Members are initialised in the order they are declared, so the
// harness comes first: the view model, theme and paths are all taken from it. The panel stays null
// until a test opens it.
class MemoryPanelTest : public testing::Test {
protected:
    MemoryPanelTest() {
        // The sqlite3 program creates a missing file but not its folder.
        QDir().mkpath(project + u"/.tolva"_s);
        QDir().mkpath(harness.home.file(u".tolva"_s));
        // The harness clock also goes to the panel, so the ages of these rows do not depend on the
        // real time.
        const double now = harness.clock.now().unixSeconds();
        // Three rows that decode, one of a tier no one knows and one whose id
        // is not a UUID: the list shows three, the count says five.
        QString projectRows =
            kSchema +
            row(kHigh, u"project"_s, now - 60, u"The build uses ninja"_s, 2,
                uR"(["build","ninja","cmake","gcc","ccache"])"_s) +
            row(u"22222222-2222-4222-8222-222222222222"_s, u"project"_s, now - 7200,
                u"Tests run under Xvfb"_s, 1) +
            row(u"33333333-3333-4333-8333-333333333333"_s, u"project"_s, now - 30, u"Prefer std::expected"_s,
                0) +
            row(u"44444444-4444-4444-8444-444444444444"_s, u"archive"_s, now, u"Foreign"_s, 1) +
            row(u"not-a-uuid"_s, u"project"_s, now, u"Undecodable"_s, 1);
        // One hub joined to 39 others: 40 entities, 39 edges.
        for (int n = 1; n < 40; ++n) {
            // n runs from 1 to 39, giving the hub 39 edges and each other entity one, so there is
            // no tie for the most connected.
            projectRows +=
                u"INSERT INTO memory_edges VALUES ('e%1', 'hub', 'entity%1.swift', 'uses', 1.0, 0);"_s.arg(n);
        }
        test::sqlite3(projectFile, projectRows);
        test::sqlite3(globalFile, kSchema +
                                      row(u"55555555-5555-4555-8555-555555555555"_s, u"global"_s, now,
                                          u"The user writes British English"_s, 1) +
                                      row(u"66666666-6666-4666-8666-666666666666"_s, u"global"_s, now - 10,
                                          u"Answer briefly"_s, 1));
        // Comes last, so both databases are complete before the view model turns to the project.
        viewModel.setWorkingDirectory(project);
    }
    // Waits out a running load and then drops the panel while the view model, theme and clock it
    // was given are still alive. The check is an EXPECT, so the reset happens even after a
    // timeout.
    ~MemoryPanelTest() override {
        // The panel is null when a test never opened one or has already dropped it.
        if (panel) {
            EXPECT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
        }
        panel.reset();
    }

    // Creates the panel and waits for the load that starts with it. The reference stays valid
    // until the fixture's panel is reset or replaced.
    MemoryPanel& open() {
        panel = std::make_unique<MemoryPanel>(theme, viewModel, harness.clock);
        panel->resize(360, 700);
        panel->show();
        EXPECT_TRUE(waitUntil([&] { return !panel->isLoading(); }));
        return *panel;
    }
    // Runs `act` and waits for the reload it starts to publish.
    void andSettle(const std::function<void()>& act) {
        // Attached before the action, so a publish that happens during the action is counted too.
        QSignalSpy published(panel.get(), &MemoryPanel::published);
        act();
        // Needs both: the signal shows that the reload has answered, and the loading flag that no
        // later one is still running.
        EXPECT_TRUE(waitUntil([&] { return published.count() >= 1 && !panel->isLoading(); }));
    }
    // Reads the entries behind the list in their shown order, so a comparison checks sorting as
    // well as content.
    QStringList contents() const {
        QStringList texts;
        for (const AdvancedMemoryEntry& entry : panel->entries()) {
            texts.append(entry.content);
        }
        return texts;
    }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    const QString project = harness.home.file(u"projects/app"_s);
    const QString projectFile = project + u"/.tolva/memory.sqlite"_s;
    const QString globalFile = harness.home.file(u".tolva/memory.sqlite"_s);
    std::unique_ptr<MemoryPanel> panel;
};

TEST_F(MemoryPanelTest, OpensOnTheProjectTierWithEveryRowCountedAndTheGraphCutToFifteenLines) {
    MemoryPanel& shown = open();
    EXPECT_EQ(shown.selectedTier(), MemoryTier::project);
    // The ages are 30, 60 and 7,200 seconds, while the file holds them as 60, 7,200 and 30, so
    // insertion order would fail here.
    EXPECT_EQ(contents(),
              (QStringList{u"Prefer std::expected"_s, u"The build uses ninja"_s, u"Tests run under Xvfb"_s}))
        << "newest first, the foreign and the undecodable rows left out";
    EXPECT_EQ(shown.projectCount(), 5) << "a count of the file's rows, whatever their tier";
    EXPECT_EQ(shown.globalCount(), 2);
    EXPECT_EQ(shown.sessionCount(), 0);
    // The label carries the file's count of 5 although the list below it has three rows.
    EXPECT_EQ(shown.tierPicker().segment(1)->text(), u"Project (5)"_s);
    EXPECT_EQ(shown.tierPicker().segment(2)->text(), u"Global (2)"_s);
    EXPECT_EQ(shown.footerCounts()[1]->text(), u"5"_s);
    EXPECT_EQ(shown.content(), MemoryPanel::Content::list);
    ASSERT_EQ(shown.rows().size(), 3);
    // Index 1 is the row from 60 seconds ago, the second newest.
    const MemoryEntryRow* ninja = shown.rows()[1];
    ASSERT_NE(ninja->tagsLabel(), nullptr);
    // Five tags are stored; the label stops after three.
    EXPECT_EQ(ninja->tagsLabel()->text(), u"build, ninja, cmake"_s);

    EXPECT_EQ(shown.graphSummaryLabel(), nullptr) << "the graph section waits for its switch";
    shown.graphToggle().click();
    EXPECT_TRUE(shown.showGraphSection());
    ASSERT_NE(shown.graphSummaryLabel(), nullptr);
    // The hub and its 39 partners make 40. The summary counts the whole graph, while the lines
    // below are cut.
    EXPECT_EQ(shown.graphSummaryLabel()->text(), u"40 entities, 39 edges"_s);
    const QStringList lines = shown.graphLineLabels();
    ASSERT_EQ(lines.size(), MemoryPanel::kMaxGraphLines);
    EXPECT_EQ(lines.first(), u"hub"_s) << "the most connected first";
}

// A project database that does not read and cannot be moved aside: the tier is
// empty, nothing is written over the file, and the panel says why.
TEST_F(MemoryPanelTest, AProjectDatabaseThatCannotBeMovedAsideIsLeftAloneAndThePanelSaysSo) {
    // Replaces the valid database made by the constructor. SQLite rejects it because the file
    // lacks the format's header.
    const QByteArray noise(8192, 'n');
    test::writeFile(projectFile, noise);
    // Set after the noise is written and before the panel opens, so the attempt to move the file
    // is what fails.
    const test::ImmutableFolder locked(project + u"/.tolva"_s);
    if (!locked.applied()) {
        GTEST_SKIP() << "this file system has no immutable flag to keep the file from being moved";
    }
    MemoryPanel& shown = open();
    EXPECT_TRUE(contents().isEmpty());
    EXPECT_FALSE(shown.tierProblem().isHidden());
    EXPECT_TRUE(shown.tierProblem().text().contains(u"could not be moved aside"_s))
        << shown.tierProblem().text().toStdString();
    // Compared byte for byte: an empty tier must not lead to a fresh database over the old file.
    EXPECT_EQ(test::readAll(projectFile), noise);

    andSettle([&] { shown.setSelectedTier(MemoryTier::global); });
    EXPECT_TRUE(shown.tierProblem().isHidden()) << "the global tier has its database";
}

TEST_F(MemoryPanelTest, PinningCyclesHighToPinnedToNormalAndDeleteRemovesTheRowFromTheFile) {
    MemoryPanel& shown = open();
    // Asks the file through a separate program, so it sees what was really written and not what
    // the panel remembers.
    const auto importance = [&] {
        return test::sqlite3(projectFile, u"SELECT importance FROM memories WHERE id = '%1';"_s.arg(kHigh));
    };
    // Searches the current rows on each call, so no row pointer is kept across a reload.
    const auto ninjaRow = [&] {
        for (MemoryEntryRow* shownRow : shown.rows()) {
            if (shownRow->entry().id == QUuid(kHigh)) {
                return shownRow;
            }
        }
        // The cast gives both returns the same type; a bare nullptr would leave the lambda's
        // return type in conflict.
        return static_cast<MemoryEntryRow*>(nullptr);
    };
    ASSERT_NE(ninjaRow(), nullptr);
    andSettle([&] { ninjaRow()->pinButton().click(); });
    // The stored numbers go from 2 (high) to 3 (pinned), and the second click takes them to 1
    // (normal).
    EXPECT_EQ(importance(), u"3"_s);
    EXPECT_EQ(ninjaRow()->pinButton().glyph()->symbol(), u"pin.fill"_s);
    andSettle([&] { ninjaRow()->pinButton().click(); });
    EXPECT_EQ(importance(), u"1"_s) << "unpinning gives normal, not the high it was";

    andSettle([&] { ninjaRow()->deleteButton().click(); });
    EXPECT_EQ(test::sqlite3(projectFile, u"SELECT count(*) FROM memories WHERE id = '%1';"_s.arg(kHigh)),
              u"0"_s);
    EXPECT_EQ(ninjaRow(), nullptr);
    // One of five rows is gone; the foreign and the undecodable row still count.
    EXPECT_EQ(shown.projectCount(), 4);
}

TEST_F(MemoryPanelTest, ClearEmptiesOnlyTheSessionTier) {
    std::shared_ptr<AdvancedMemoryStore> store = viewModel.advancedMemory();
    for (const QString& text : {u"one"_s, u"two"_s}) {
        // Added before the panel opens, so its first load already finds them. The wait blocks
        // until the store has taken each entry.
        ASSERT_TRUE(
            QCoro::waitFor(store->addEntry(MemoryTier::session, text, {}, MemoryImportance::normal, {})));
    }
    MemoryPanel& shown = open();
    EXPECT_EQ(shown.sessionCount(), 2);
    // Clear publishes a reload on this tier too, which is why andSettle() can wait for it.
    andSettle([&] { shown.clearButton().click(); });
    EXPECT_EQ(shown.sessionCount(), 2) << "the project tier is shown: nothing goes";
    EXPECT_EQ(test::sqlite3(projectFile, u"SELECT count(*) FROM memories;"_s), u"5"_s);

    andSettle([&] { shown.setSelectedTier(MemoryTier::session); });
    EXPECT_EQ(contents(), (QStringList{u"one"_s, u"two"_s}));
    andSettle([&] { shown.clearButton().click(); });
    EXPECT_EQ(shown.sessionCount(), 0);
    EXPECT_EQ(shown.content(), MemoryPanel::Content::empty);
    // Emptying the session tier leaves both files with all their rows, 5 and 2.
    EXPECT_EQ(test::sqlite3(projectFile, u"SELECT count(*) FROM memories;"_s), u"5"_s);
    EXPECT_EQ(test::sqlite3(globalFile, u"SELECT count(*) FROM memories;"_s), u"2"_s);
}

TEST_F(MemoryPanelTest, RapidTierSwitchesEndOnTheLastTierAndOnlyItsLoadPublishes) {
    MemoryPanel& shown = open();
    // Attached after open(), so the first load's publish is not counted.
    QSignalSpy published(&shown, &MemoryPanel::published);
    shown.tierPicker().segment(0)->click();
    shown.tierPicker().segment(1)->click();
    shown.tierPicker().segment(2)->click();
    ASSERT_TRUE(waitUntil([&] { return !shown.isLoading(); }));
    // The three clicks follow each other without a wait, and the two overtaken loads must end
    // without publishing.
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(shown.selectedTier(), MemoryTier::global);
    EXPECT_EQ(contents(), (QStringList{u"The user writes British English"_s, u"Answer briefly"_s}));
}

TEST_F(MemoryPanelTest, SearchReplacesTheListUntilTheTierReloadsAndAnEmptyQueryIsARefresh) {
    MemoryPanel& shown = open();
    QTest::keyClicks(&shown.searchField(), u"ninja build"_s);
    // Return starts the search; the typing before it lies outside the wait.
    andSettle([&] { QTest::keyClick(&shown.searchField(), Qt::Key_Return); });
    ASSERT_FALSE(shown.entries().isEmpty());
    EXPECT_EQ(shown.entries().first().content, u"The build uses ninja"_s);
    // The other rows may match as well, so only the best match is fixed, and the tier has just
    // three readable rows.
    EXPECT_LE(shown.entries().size(), 3);

    andSettle([&] { shown.setSelectedTier(MemoryTier::global); });
    EXPECT_EQ(shown.searchField().text(), u"ninja build"_s) << "the field keeps its text";
    EXPECT_EQ(contents().size(), 2) << "the tier's whole list";

    shown.searchField().clear();
    andSettle([&] { QTest::keyClick(&shown.searchField(), Qt::Key_Return); });
    // An empty query brings the whole global tier back rather than no matches.
    EXPECT_EQ(contents().size(), 2);
    EXPECT_EQ(shown.projectCount(), 5);
}

TEST_F(MemoryPanelTest, ALoadWhosePanelIsGoneBeforeTheStoreAnswersPublishesNothing) {
    // Built by hand because open() would wait until the load is over.
    panel = std::make_unique<MemoryPanel>(theme, viewModel, harness.clock);
    panel->show();
    // Without a load in flight the rest would prove nothing.
    ASSERT_TRUE(panel->isLoading());
    panel.reset();
    // The store's answer comes back to a coroutine whose panel is gone.
    std::shared_ptr<AdvancedMemoryStore> store = viewModel.advancedMemory();
    // Waiting for this later answer gives the pending one its chance to arrive with the panel
    // gone.
    EXPECT_EQ(QCoro::waitFor(store->projectCount()), 5);
}

TEST(MemoryEntryRow, TextsDotsAndPinsFollowTheEntry) {
    test::TemporaryHome home;
    UserDefaults defaults{home.file(u"defaults.json"_s)};
    ThemeManager theme{defaults};
    // Zero uses give no text at all, and so no label in the row built below.
    EXPECT_EQ(MemoryEntryRow::accessText(0), std::nullopt);
    EXPECT_EQ(MemoryEntryRow::accessText(1), u"\u00D71"_s);
    EXPECT_EQ(MemoryEntryRow::tagsText({}), std::nullopt);
    EXPECT_EQ(MemoryEntryRow::tagsText({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}), u"a, b, c"_s);
    const QString long150(150, u'x');
    // Collapsed text is cut at 120 characters and expanded text at 2,000, so 150 characters are
    // whole only when expanded.
    EXPECT_EQ(MemoryEntryRow::contentText(long150, false).size(), 120);
    EXPECT_EQ(MemoryEntryRow::contentText(long150, true).size(), 150);
    EXPECT_EQ(MemoryEntryRow::contentText(QString(2500, u'y'), true).size(), 2000);
    // Each character here is two code units, a letter and its accent, so 120 of them are 240
    // units; a cut by units would keep only 60.
    EXPECT_EQ(MemoryEntryRow::contentText(u"e\u0301"_s.repeated(130), false), u"e\u0301"_s.repeated(120))
        << "characters as the user sees them";
    const struct {
        MemoryImportance importance;
        QColor dot;
        const char16_t* pin;
    } looks[] = {
        {MemoryImportance::low, SystemColor::gray(), u"pin"},
        {MemoryImportance::normal, SystemColor::blue(), u"pin"},
        {MemoryImportance::high, SystemColor::red(), u"pin"},
        {MemoryImportance::pinned, SystemColor::orange(), u"pin.fill"},
    };
    for (const auto& look : looks) {
        EXPECT_EQ(MemoryEntryRow::dotColor(look.importance), look.dot) << int(look.importance);
        EXPECT_EQ(MemoryEntryRow::pinSymbol(look.importance), QString::fromUtf16(look.pin));
    }

    // The age texts follow the default locale, so it is fixed before they are compared.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Date now = Date::fromReferenceSeconds(800000000);
    // The five extra seconds are dropped and do not change the hour count.
    EXPECT_EQ(MemoryEntryRow::relativeAge(now.addingSeconds(-3 * 3600 - 5), now), u"3 hr. ago"_s);
    EXPECT_EQ(MemoryEntryRow::relativeAge(now.addingSeconds(-2 * 86400), now), u"2 days ago"_s);

    AdvancedMemoryEntry entry{.id = QUuid::createUuid(),
                              .tier = MemoryTier::project,
                              .timestamp = now,
                              .content = QString(u"line\n"_s).repeated(10),
                              .accessCount = 0};
    int pins = 0;
    MemoryEntryRow shownRow(entry, theme, now, [&] { ++pins; }, {});
    shownRow.resize(300, 200);
    shownRow.show();
    EXPECT_EQ(shownRow.accessLabel(), nullptr);
    // Ten short lines come to 50 characters, below the 120 cut, so it is the height that limits
    // the row: three lines and one pixel to spare.
    EXPECT_LE(shownRow.contentLabel().maximumHeight(),
              shownRow.contentLabel().fontMetrics().lineSpacing() * 3 + 1);
    // Lands mid-width near the top edge and goes to the row itself, not to a button.
    QTest::mouseClick(&shownRow, Qt::LeftButton, {}, QPoint(150, 5));
    EXPECT_TRUE(shownRow.isExpanded());
    shownRow.pinButton().click();
    EXPECT_EQ(pins, 1);
    EXPECT_TRUE(shownRow.isExpanded()) << "the buttons do not toggle the row";
}

} // namespace
} // namespace tolva
