// The profile sheet over the test's home: what it reads from profile.json, what
// Save writes, the 2 s "Saved" mark on a test clock, and the usage rows.
#include "core/developer_profile.h"
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/temporary_home.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/theme_manager.h"
#include "ui/settings/soul_editor.h"
#include "ui/shell/profile_view.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// Checks the profile sheet against a real file in a temporary home, with jq as an independent
// reader of the JSON that Save writes. Each test arranges the file first and then calls make(),
// because a new sheet loads its fields from that path. Time moves only when a test advances the
// manual clock, which makes the exact moment the saved mark disappears testable. The fixture owns
// home, theme and clock, and the sheets that use them are gone before the fixture is.
QByteArray jq(const QStringList& arguments, const QString& file) {
    QProcess process;
    process.start(QStringLiteral("jq"), arguments + QStringList{file});
    process.closeWriteChannel();
    process.waitForFinished(test::hangBoundMs());
    return process.readAllStandardOutput();
}

class ProfileSheetTest : public ::testing::Test {
protected:
    std::unique_ptr<ProfileView> make(ProfileSheetValues values = {}) {
        auto view = std::make_unique<ProfileView>(std::move(values), theme, clock, path);
        view->show();
        return view;
    }
    // The order here is the order of the expected arrays in the cases: name, role, stack, coding
    // style, conventions.
    static std::array<QString, 5> fields(const ProfileView& view) {
        return {view.nameField().text(), view.roleField().text(), view.stackField().text(),
                view.codingStyleEditor().toPlainText(), view.conventionsEditor().toPlainText()};
    }

    // Members are initialised in the order they are declared, so home has to come before defaults
    // and path, and defaults before theme.
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("config/defaults.json"))};
    ThemeManager theme{defaults};
    ManualClock clock;
    QString path = home.file(QStringLiteral(".tolva/profile.json"));
};

TEST_F(ProfileSheetTest, TheFormShowsWhatTheFileDecodesTo) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        std::array<QString, 5> shown;
    };
    // An empty pair of braces stands for five empty fields. A role that is a number discards the
    // whole profile, so even the valid name "Ana" is not shown, whereas a missing key or a null
    // just leaves its own field empty.
    const QList<Case> cases{
        {"no file", std::nullopt, {}},
        {"not JSON", "name: Ana", {}},
        {"a number in a field", R"({"name":"Ana","role":7})", {}},
        {"only name", R"({"name":"Ana"})", {QStringLiteral("Ana")}},
        {"all five",
         R"({"name":"A","role":"B","preferredStack":"C","codingStyle":"D\nE","conventions":null})",
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D\nE"), QString()}},
    };
    for (const Case& c : cases) {
        // The previous case's file is removed first; otherwise a case without a file would show
        // old data.
        QFile::remove(path);
        if (c.file) {
            home.write(QStringLiteral(".tolva/profile.json"), *c.file);
        }
        EXPECT_EQ(fields(*make()), c.shown) << c.name;
    }
}

TEST_F(ProfileSheetTest, SaveWritesSortedJsonThatTheNextPromptCarries) {
    home.write(QStringLiteral(".tolva/profile.json"), "not json");
    // The whole folder is deleted, not just the file, so Save has to create the folder again
    // before it can write.
    QDir(home.file(QStringLiteral(".tolva"))).removeRecursively();
    auto view = make();
    view->nameField().setText(QStringLiteral("Ana"));
    view->codingStyleEditor().setPlainText(QStringLiteral("tests first\nsmall functions"));
    view->saveButton().click();
    EXPECT_EQ(view->savedMarkText().text(), ProfileView::kSavedText);
    EXPECT_FALSE(view->savedMark().isHidden());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Pretty and already sorted: jq's sorted reading lists the keys in the file's order.
    EXPECT_TRUE(written.contains('\n'));
    // -S sorts the keys and -c prints one line, which pins the content whatever the file's layout.
    // Fields left empty are written as "" instead of being dropped.
    EXPECT_EQ(
        jq({QStringLiteral("-S"), QStringLiteral("-c"), QStringLiteral(".")}, path),
        QByteArray(
            R"({"codingStyle":"tests first\nsmall functions","conventions":"","name":"Ana","preferredStack":"","role":""})"
            "\n"));
    // The sorted output above would hide a wrong order in the file. keys_unsorted returns the keys
    // as they stand, so this is the check of the order itself.
    EXPECT_EQ(jq({QStringLiteral("-r"), QStringLiteral("keys_unsorted | join(\",\")")}, path),
              QByteArray("codingStyle,conventions,name,preferredStack,role\n"));
    const DeveloperProfile stored = DeveloperProfile::load(path);
    EXPECT_EQ(stored, view->profile());
    // promptBlock() returns an optional, so it is asserted before the two lines below dereference
    // it.
    ASSERT_TRUE(stored.promptBlock());
    EXPECT_TRUE(stored.promptBlock()->contains(QStringLiteral("Ana")));
    EXPECT_TRUE(stored.promptBlock()->contains(QStringLiteral("tests first")));
}

// The saves happen at 0 s and 1 s. The mark is still there at 1.999 s and gone at 2.000 s, so the
// second save does not extend the time.
TEST_F(ProfileSheetTest, TheMarkHidesTwoSecondsAfterTheFirstOfTwoSaves) {
    auto view = make();
    view->saveButton().click();
    clock.advance(1s);
    view->saveButton().click();
    clock.advance(999ms);
    EXPECT_FALSE(view->savedMark().isHidden());
    clock.advance(1ms);
    EXPECT_TRUE(view->savedMark().isHidden());
    // This moves the clock to 4 s, past the 3 s at which a timer started by the second save would
    // fire. The mark stays hidden and no timer is left.
    clock.advance(2s);
    EXPECT_TRUE(view->savedMark().isHidden());
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST_F(ProfileSheetTest, DoneRightAfterSaveLeavesNothingToWake) {
    // The dialog deletes itself on close and takes the view with it as its child, so both are
    // allocated with new and never deleted here.
    auto* sheet = new QDialog;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* view = new ProfileView({}, theme, clock, path, {}, sheet);
    QObject::connect(view, &ProfileView::closeRequested, sheet, &QDialog::reject);
    sheet->show();
    view->nameField().setText(QStringLiteral("Ana"));
    view->saveButton().click();
    view->doneButton().click();
    // No event loop is running, so the deferred deletion has to be delivered by hand for the sheet
    // to be really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The clock passes the 2 s mark after the view was destroyed; a timer still holding the view
    // would fire into freed memory.
    clock.advance(3s);
    EXPECT_EQ(DeveloperProfile::load(path).name, QStringLiteral("Ana"));
}

TEST_F(ProfileSheetTest, AFailedSaveSaysSoUntilTheNextSave) {
    // A plain file takes the place of the folder, so neither the folder nor the profile inside it
    // can be created.
    home.write(QStringLiteral(".tolva"), "a plain file");
    auto view = make();
    view->nameField().setText(QStringLiteral("Ana"));
    view->saveButton().click();
    EXPECT_EQ(view->savedMarkText().text(), ProfileView::kSaveFailedText);
    // Five seconds is well past the 2 s of a successful save, so the failure text is not on that
    // timer.
    clock.advance(5s);
    EXPECT_FALSE(view->savedMark().isHidden());
    EXPECT_EQ(view->nameField().text(), QStringLiteral("Ana"));
}

TEST_F(ProfileSheetTest, UsageRowsFollowWhatTheChatGave) {
    struct Case {
        const char* name;
        ProfileSheetValues values;
        QString folder;
        std::optional<QString> preset;
    };
    // The second case holds a preset name that is present but empty. It has to be treated like no
    // preset, so the row is missing instead of blank.
    const QList<Case> cases{
        {"nothing set", {}, QStringLiteral("Not set"), std::nullopt},
        {"empty preset", {.appliedPresetName = QString()}, QStringLiteral("Not set"), std::nullopt},
        {"folder and preset",
         {.modelName = QStringLiteral("Model X"),
          .workingDirectory = QStringLiteral("/work/p"),
          .appliedPresetName = QStringLiteral("Reviewer"),
          .totalConversations = 3,
          .totalMessages = 1200},
         QStringLiteral("/work/p"),
         QStringLiteral("Reviewer")},
    };
    for (const Case& c : cases) {
        auto view = make(c.values);
        EXPECT_EQ(view->detailValue(QStringLiteral("Model")).text(), c.values.modelName) << c.name;
        EXPECT_EQ(view->detailValue(QStringLiteral("Working directory")).text(), c.folder) << c.name;
        EXPECT_EQ(view->hasDetail(QStringLiteral("Preset")), c.preset.has_value()) << c.name;
        if (c.preset) {
            EXPECT_EQ(view->detailValue(QStringLiteral("Preset")).text(), *c.preset) << c.name;
        }
        EXPECT_EQ(view->conversationsFigure().text(), QString::number(c.values.totalConversations)) << c.name;
        EXPECT_EQ(view->messagesFigure().text(), QString::number(c.values.totalMessages)) << c.name;
    }
}

TEST_F(ProfileSheetTest, EditsSurviveTheAgentTabWhoseEditorStartsAfreshEachTime) {
    auto view = make();
    view->codingStyleEditor().setPlainText(QStringLiteral("typed"));
    view->tabBar().segment(1)->click();
    ASSERT_NE(view->soulEditor(), nullptr);
    EXPECT_EQ(view->selectedTab(), ProfileView::Tab::yourAgent);
    // A QPointer turns null when its object is destroyed, which lets the check after the tab
    // change prove that the old editor was deleted, not merely hidden.
    QPointer<SoulSettingsView> first = view->soulEditor();
    first->setEditorContent(QStringLiteral("unsaved"));
    view->tabBar().segment(0)->click();
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(view->codingStyleEditor().toPlainText(), QStringLiteral("typed"));
    view->tabBar().segment(1)->click();
    EXPECT_NE(view->soulEditor()->editorContent(), QStringLiteral("unsaved"));
    // Save was never clicked, so switching tabs must not have written the profile.
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace tolva
