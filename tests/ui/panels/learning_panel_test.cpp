// The learning panel under a temporary HOME: its stores are real ones over
// files there, the ledger the view model's own.

#include "brain/brain_config.h"
#include "brain/lesson_store.h"
#include "brain/skill_proposal.h"
#include "core/skills_settings_storage.h"
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/learning_panel.h"
#include "ui/panels/lessons_tab.h"
#include "ui/panels/outcomes_tab.h"
#include "ui/panels/skill_proposals_tab.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using LearningTab = LearningPanel::LearningTab;

// Every path under `folder` with its size and time of change, as find prints them.
QString listing(const QString& folder) {
    QProcess find;
    // The time of change is included so that rewriting a file with the same bytes still shows as a
    // difference. The output is not sorted: comparing two listings relies on an unchanged tree
    // being walked in the same order.
    find.start(u"find"_s, {folder, u"-printf"_s, u"%p %s %T@\n"_s});
    EXPECT_TRUE(find.waitForFinished(test::hangBoundMs()));
    return QString::fromUtf8(find.readAllStandardOutput());
}

using test::readAll;

// Sets the fields the tab sorts by and prints. The text comes from the id, so id `a` gives `Lesson
// a`, which the edit test relies on.
Lesson lesson(const QString& id, Lesson::Status status, qint64 hits, qint64 wins, Date createdAt,
              Lesson::Category category = Lesson::Category::toolUse) {
    Lesson made;
    made.id = id;
    made.text = u"Lesson "_s + id;
    made.category = category;
    made.status = status;
    made.hitCount = hits;
    made.winCount = wins;
    made.createdAt = createdAt;
    // A lesson without hits keeps the default lastHitAt, so it does not look as if it had been
    // used.
    if (hits > 0) {
        made.lastHitAt = createdAt;
    }
    return made;
}

// Holds the stores and the panel by pointer because they are built late: a test may first write
// files, then call makeStores, then propose, then open. Opening again replaces the panel but keeps
// the stores, which is how a test sees what a fresh panel makes of existing data.
class LearningPanelTest : public testing::Test {
protected:
    // Runs after the members below are initialised, so `viewModel` and `project` are ready to use.
    // It names the project folder without creating it; a test that needs the folder on disk makes
    // it.
    LearningPanelTest() { viewModel.setWorkingDirectory(project); }

    // Stores made after the files are written, as at a launch.
    void makeStores(const QList<Lesson>& lessons = {}) {
        // Without an argument this writes an encoded empty list, so the store finds a valid file
        // and not a missing one.
        harness.home.write(u".tolva/lessons.json"_s, encodeLessonsJson(lessons));
        // The store asks the harness clock for the time, so dates in lessons do not depend on when
        // the test runs.
        lessonStore = std::make_unique<LessonStore>(harness.home.file(u".tolva/lessons.json"_s), config,
                                                    [this] { return harness.clock.now(); });
        // Uses the same defaults that the tests pass to loadAllowlist, so what an approval enables
        // can be read back.
        proposals =
            std::make_unique<SkillProposalStore>(harness.home.file(u".tolva/skill-proposals.json"_s),
                                                 harness.defaults, [this] { return harness.clock.now(); });
    }
    LearningPanel& open() {
        // Builds empty stores only if the test has not made its own; a later call must not throw
        // away proposals already waiting.
        if (!lessonStore) {
            makeStores();
        }
        // The new panel is built before the assignment destroys the old one, so for a moment both
        // exist over the same stores. References to the old panel or its tabs are dead afterwards.
        panel = std::make_unique<LearningPanel>(LearningPanelInputs{.themeManager = theme,
                                                                    .viewModel = viewModel,
                                                                    .lessonStore = *lessonStore,
                                                                    .proposalStore = *proposals,
                                                                    .clock = harness.clock});
        panel->resize(380, 700);
        panel->show();
        return *panel;
    }
    // Expects the store to accept the proposal, whatever its id: refusal comes only on approval. A
    // failed ASSERT leaves this helper, not the test that called it.
    void propose(const QString& skillId, const QString& body = u"# Steps\n\nDo it."_s) {
        ASSERT_EQ(
            proposals->propose({skillId, u"Name "_s + skillId, u"when"_s, body, {}, {}}, u"reflection"_s, {}),
            std::nullopt);
    }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    // Declared before `lessonStore`, which is given this object and is therefore destroyed first.
    BrainConfigStore config{harness.home.file(u".tolva/brain-config.json"_s)};
    const QString project = harness.home.file(u"projects/app"_s);
    std::unique_ptr<LessonStore> lessonStore;
    std::unique_ptr<SkillProposalStore> proposals;
    // Last, so that it is destroyed before the stores, theme and view model it was handed.
    std::unique_ptr<LearningPanel> panel;
};

TEST_F(LearningPanelTest, OpensOnLessonsOrOnProposalsWhileSomeWaitWithTheirCount) {
    EXPECT_EQ(open().selectedTab(), LearningTab::lessons);
    EXPECT_EQ(panel->tabSwitch().segment(0)->text(), u"Proposals"_s);
    EXPECT_TRUE(panel->proposalsTab().showsEmptyState());
    EXPECT_TRUE(panel->lessonsTab().showsEmptyState());
    EXPECT_TRUE(panel->outcomesTab().showsEmptyState());
    EXPECT_FALSE(panel->reflectionSpinner().isVisible());

    // Proposed with a panel already open, then opened again, because it is the opening that picks
    // the tab: proposals if some wait, lessons otherwise.
    propose(u"release-notes"_s);
    propose(u"careful-reads"_s);
    open();
    EXPECT_EQ(panel->selectedTab(), LearningTab::proposals);
    EXPECT_EQ(panel->tabSwitch().segment(0)->text(), u"Proposals (2)"_s);
    EXPECT_EQ(panel->proposalsTab().cards().size(), 2);

    // One proposal is rejected in the store and the other by its button. The panel has to drop the
    // first card by itself: only then is cards().first() the remaining proposal, and the click
    // takes the count from one to none.
    proposals->reject(proposals->pending().first().id);
    panel->proposalsTab().rejectButton(panel->proposalsTab().cards().first())->click();
    EXPECT_EQ(panel->tabSwitch().segment(0)->text(), u"Proposals"_s);
    EXPECT_EQ(panel->selectedTab(), LearningTab::proposals) << "the tab stays";
    EXPECT_TRUE(panel->proposalsTab().showsEmptyState());
    EXPECT_EQ(LearningPanel::tabFromRaw(u"outcomes"_s), LearningTab::outcomes);
    // Raw names match exactly, so a capital letter yields no tab.
    EXPECT_EQ(LearningPanel::tabFromRaw(u"Outcomes"_s), std::nullopt);
}

TEST_F(LearningPanelTest, ApproveInstallsAndEnablesTheSkillButHostileIdsAndAnEditedSkillWriteNothing) {
    // Called here because the proposals are made before open(), which would otherwise be the first
    // to build the stores.
    makeStores();
    QTemporaryDir outside;
    QDir().mkpath(harness.home.file(u".tolva/skills"_s));
    // `linked` is well formed as an id, but its folder is a link to a place outside the home, so
    // installing there would write through the link.
    ASSERT_TRUE(QFile::link(outside.path(), harness.home.file(u".tolva/skills/linked"_s)));
    // In turn: a path out of the skills folder, an absolute path, a nested path, no name at all, a
    // capital letter, and the link made above.
    for (const QString& id : {u"../x"_s, u"/x"_s, u"a/b"_s, u""_s, u"Upper"_s, u"linked"_s}) {
        propose(id);
    }
    LearningPanel& shown = open();
    SkillProposalsTab& tab = shown.proposalsTab();
    ASSERT_EQ(tab.cards().size(), 6);
    // Taken after opening, so that only the clicks can account for a difference.
    const QString before = listing(harness.home.path());
    const QSet<QString> allowedBefore = SkillsSettingsStorage::loadAllowlist(harness.defaults);
    // Comparing after each click, not once at the end, lets a failure name the proposal that wrote
    // something.
    for (QWidget* card : tab.cards()) {
        tab.approveButton(card)->click();
        EXPECT_EQ(listing(harness.home.path()), before)
            << card->property("proposalId").toString().toStdString();
    }
    EXPECT_EQ(tab.cards().size(), 6) << "every refused card stays";
    // Needs its own check, because find does not follow links and the listing would not show a
    // file written into the linked folder.
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    EXPECT_EQ(SkillsSettingsStorage::loadAllowlist(harness.defaults), allowedBefore);

    propose(u"release-notes"_s);
    // The open tab adds the new card by itself, after the six refused ones.
    QWidget* card = tab.cards().last();
    EXPECT_TRUE(card->findChild<QLabel*>(u"ProposalCaption"_s)->text().startsWith(u"New skill \u00B7 "_s));
    tab.approveButton(card)->click();
    const QString skill = harness.home.file(u".tolva/skills/release-notes/SKILL.md"_s);
    // The body follows the closing line of the header and a blank line, unchanged. Checking only
    // the end leaves the header's fields open.
    EXPECT_TRUE(readAll(skill).endsWith("---\n\n# Steps\n\nDo it."));
    // The allowlist holds the id with a `global:` prefix, not the bare id.
    EXPECT_TRUE(SkillsSettingsStorage::loadAllowlist(harness.defaults).contains(u"global:release-notes"_s));
    // Six refused plus one new made seven; the approved one is gone, leaving six.
    EXPECT_EQ(shown.tabSwitch().segment(0)->text(), u"Proposals (6)"_s);

    // An update whose skill the user edits before approving it.
    propose(u"release-notes"_s, u"# Steps\n\nDo it twice."_s);
    // The proposal keeps the installed body as it was when proposed, without the header. This is
    // what the skill on disk can be held against at approval.
    EXPECT_EQ(proposals->pending().last().existingBody, u"# Steps\n\nDo it."_s);
    QFile edited(skill);
    // The body now ends in `Mine.` and no longer equals existingBody, so the approval below must
    // leave the user's text alone. The listing is taken after this edit, so it covers the approval
    // alone.
    ASSERT_TRUE(edited.open(QIODevice::Append));
    edited.write("\nMine.");
    edited.close();
    const QString beforeUpdate = listing(harness.home.path());
    tab.approveButton(tab.cards().last())->click();
    EXPECT_EQ(listing(harness.home.path()), beforeUpdate);
    EXPECT_TRUE(readAll(skill).endsWith("Do it.\nMine."));
}

TEST_F(LearningPanelTest, LessonsSortPinnedFirstThenByConfidenceWithTheRetiredBelow) {
    const Date now = harness.clock.now();
    // The confidences noted beside the rows fit (wins + 1) / (hits + 2): 8 of 8 gives 9/10, 0 of 3
    // gives 1/5, and an untried lesson gives 1/2.
    makeStores({
        lesson(u"strong"_s, Lesson::Status::active, 8, 8, now), // 0.9
        lesson(u"pinned"_s, Lesson::Status::pinned, 3, 0, now), // 0.2
        lesson(u"fresh"_s, Lesson::Status::active, 0, 0, now),  // 0.5
        lesson(u"twin"_s, Lesson::Status::active, 0, 0, now),   // 0.5, after fresh
        lesson(u"old"_s, Lesson::Status::retired, 1, 1, now),   // 2/3
        lesson(u"third"_s, Lesson::Status::active, 1, 1, now, Lesson::Category::userPreference),
    });
    LessonsTab& tab = open().lessonsTab();
    // `pinned` leads in spite of 0.2, and `old` comes last in spite of 2/3 because it is retired.
    // `fresh` and `twin` tie at 0.5 and keep the order they were stored in.
    EXPECT_EQ(tab.shownIds(),
              (QStringList{u"pinned"_s, u"strong"_s, u"third"_s, u"fresh"_s, u"twin"_s, u"old"_s}));
    ASSERT_NE(tab.findChild<QLabel*>(u"RetiredTitle"_s), nullptr);
    EXPECT_EQ(tab.findChild<QLabel*>(u"RetiredTitle"_s)->text(), u"RETIRED"_s);
    // Rounds to whole percents, 66.7 becoming 67, and holds values outside 0 to 1 at the ends of
    // the range.
    EXPECT_EQ(LessonsTab::percentText(2.0 / 3.0), u"67%"_s);
    EXPECT_EQ(LessonsTab::percentText(0.5), u"50%"_s);
    EXPECT_EQ(LessonsTab::percentText(1.7), u"100%"_s);
    EXPECT_EQ(LessonsTab::percentText(-0.2), u"0%"_s);
    EXPECT_EQ(LessonsTab::figuresText(lesson(u"x"_s, Lesson::Status::active, 1, 0, now)),
              u"1 hits \u00B7 Tool Use \u00B7 global"_s);

    // Looks the lesson up in the store at the time of the call and reads its menu without showing
    // it. An unknown id gives an empty list.
    const auto menuOf = [&](const QString& id) {
        QStringList texts;
        for (const Lesson& each : lessonStore->lessons()) {
            if (each.id == id) {
                const std::unique_ptr<QMenu> menu = tab.contextMenu(each);
                for (const QAction* action : menu->actions()) {
                    texts.append(action->text());
                }
            }
        }
        return texts;
    };
    // A retired lesson can only be reactivated; pinning and editing are offered for the others.
    EXPECT_EQ(menuOf(u"old"_s), QStringList{u"Reactivate"_s});
    EXPECT_EQ(menuOf(u"fresh"_s), (QStringList{u"Pin"_s, u"Edit\u2026"_s, u"Retire"_s}));
    EXPECT_EQ(menuOf(u"pinned"_s), (QStringList{u"Unpin"_s, u"Edit\u2026"_s, u"Retire"_s}));

    // Changed in the store while the tab is open, and the rows follow. `old` is active again at
    // 2/3, level with `third`, and precedes it because it was stored first.
    lessonStore->retire(u"strong"_s);
    lessonStore->reactivate(u"old"_s);
    EXPECT_EQ(tab.shownIds(),
              (QStringList{u"pinned"_s, u"old"_s, u"third"_s, u"fresh"_s, u"twin"_s, u"strong"_s}));
}

// The project folder gone while open: its lessons live on in memory and the tab
// says they are not saved, until a save reaches the folder again.
TEST_F(LearningPanelTest, LessonsThatCannotBeSavedSaySoAboveTheRows) {
    // The folder exists at first, so the line starts hidden and its later appearance is due to the
    // removal.
    QDir().mkpath(project);
    makeStores();
    lessonStore->setProjectDirectory(project);
    LessonsTab& tab = open().lessonsTab();
    EXPECT_TRUE(tab.saveProblem().isHidden());

    ASSERT_TRUE(QDir(project).removeRecursively());
    lessonStore->add(u"Run the linter first"_s, Lesson::Category::process, {}, Lesson::Scope::project, {});
    // A failed save must not bring the deleted project folder back.
    EXPECT_FALSE(QFileInfo::exists(project));
    EXPECT_FALSE(tab.saveProblem().isHidden());
    EXPECT_EQ(tab.saveProblem().text(),
              u"Project lessons are not saved: Project folder not found: "_s + project);
    EXPECT_EQ(tab.shownIds().size(), 1);

    QDir().mkpath(project);
    // Pinning is a change that saves again; with the folder back it succeeds, and that clears the
    // line.
    lessonStore->pin(tab.shownIds().first());
    EXPECT_TRUE(tab.saveProblem().isHidden());

    // The hits of a prompt are written on the store's worker: its failure comes
    // back to the same line.
    const QString global = lessonStore->globalFileURL();
    // A folder standing at the file's path makes the write fail without relying on permissions,
    // which would not stop a root user.
    ASSERT_TRUE(QFile::remove(global) && QDir().mkpath(global));
    lessonStore->recordInjection({tab.shownIds().first()});
    EXPECT_TRUE(test::waitUntil([&] { return !tab.saveProblem().isHidden(); }));
    EXPECT_TRUE(tab.saveProblem().text().startsWith(u"Global lessons are not saved: "_s));
}

TEST_F(LearningPanelTest, TheEditDialogSavesTheStoresCutAnEmptyTextOrNothingOnCancel) {
    makeStores({lesson(u"a"_s, Lesson::Status::active, 0, 0, harness.clock.now())});
    LearningPanel& shown = open();
    const auto textOf = [&] { return lessonStore->lessons().first().text; };
    // Opens the dialog on the stored lesson, replaces the text by typing and presses the button
    // with the given object name. Either button must end the editing.
    const auto edit = [&](const QString& text, const char* button) {
        shown.editLesson(lessonStore->lessons().first());
        ASSERT_TRUE(shown.editDialog()->isVisible());
        // Also checks the previous round: the field starts from the stored text, not from what was
        // typed and cancelled.
        EXPECT_EQ(shown.editField()->text(), textOf());
        shown.editField()->selectAll();
        // Typing an empty string would press no key and leave the selected text in place, so it is
        // deleted instead.
        if (text.isEmpty()) {
            QTest::keyClick(shown.editField(), Qt::Key_Backspace);
        } else {
            QTest::keyClicks(shown.editField(), text);
        }
        shown.editDialog()->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        EXPECT_FALSE(shown.editingLesson());
    };
    edit(u"Never saved"_s, "CancelButton");
    EXPECT_EQ(textOf(), u"Lesson a"_s);
    // 300 characters go in and the store keeps the first 280.
    edit(QString(300, u'w'), "SaveButton");
    EXPECT_EQ(textOf(), QString(280, u'w'));
    // An empty text is stored as it is, and the lesson stays in the list.
    edit(QString(), "SaveButton");
    EXPECT_EQ(textOf(), QString());
}

TEST_F(LearningPanelTest, OutcomesShowTheNewestThirtyNewestFirstAndRefreshOnF5) {
    // The date is compared as English text below, so it must not depend on the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (int n = 1; n <= 45; ++n) {
        RunOutcome outcome;
        outcome.id = QUuid::createUuid();
        outcome.timestamp = harness.clock.now().addingSeconds(n);
        outcome.taskType = u"run%1"_s.arg(n);
        outcome.iterations = n;
        outcome.success = true;
        viewModel.outcomeLedger().record(outcome);
    }
    LearningPanel& shown = open();
    ASSERT_EQ(shown.recentOutcomes().size(), 30);
    EXPECT_EQ(shown.recentOutcomes().first().taskType, u"run45"_s);
    // Of 45 runs the newest 30 are 45 down to 16, since 45 - 30 + 1 = 16.
    EXPECT_EQ(shown.recentOutcomes().last().taskType, u"run16"_s);
    EXPECT_EQ(shown.outcomesTab().shownSummaries().first(), u"run45 \u00B7 45 iterations"_s);

    RunOutcome corrected;
    corrected.id = QUuid::createUuid();
    // Later than the last of the 45, which is 45 seconds after the clock's time, so it must come
    // first once the list is refreshed.
    corrected.timestamp = harness.clock.now().addingSeconds(100);
    corrected.taskType = u"debugging"_s;
    corrected.iterations = 1;
    corrected.buildFailures = 2;
    corrected.injectedLessonIds = {u"a"_s, u"b"_s, u"c"_s};
    corrected.amended = true;
    viewModel.outcomeLedger().record(corrected);
    EXPECT_EQ(shown.recentOutcomes().first().taskType, u"run45"_s) << "nothing before a refresh";
    shown.setSelectedTab(LearningTab::outcomes);
    // Qt gives keyboard focus only within the active window, so the window is activated before the
    // tab takes focus for F5.
    QApplication::setActiveWindow(&shown);
    shown.outcomesTab().setFocus();
    QTest::keyClick(&shown.outcomesTab(), Qt::Key_F5);
    EXPECT_EQ(shown.recentOutcomes().first().taskType, u"debugging"_s);
    EXPECT_EQ(shown.outcomesTab().shownSummaries().first(),
              u"debugging \u00B7 1 iterations \u00B7 corrected by user"_s);
    const QString details = shown.outcomesTab().shownDetails().first();
    // The lesson count is the number of injected ids, three here.
    EXPECT_TRUE(details.endsWith(u" \u00B7 2 build failures \u00B7 3 lessons applied"_s))
        << details.toStdString();
    EXPECT_TRUE(details.startsWith(OutcomesTab::timeText(corrected.timestamp)));

    RunOutcome plain;
    plain.timestamp = Date::fromUnixSeconds(1781186400); // 2026-06-11 14:00 UTC
    plain.taskType = u"general"_s;
    plain.success = true;
    // With no build failures and no lessons only the time is left, with no separator after it.
    EXPECT_EQ(OutcomesTab::detailsText(plain), OutcomesTab::timeText(plain.timestamp));
    EXPECT_TRUE(OutcomesTab::timeText(plain.timestamp).startsWith(u"Jun 11, 2026"_s))
        << OutcomesTab::timeText(plain.timestamp).toStdString();
}

} // namespace
} // namespace tolva
