// The system prompt on the Behavior tab, through the chat view model.
#include "core/preset_target.h"
#include "settings_fixture.h"
#include "ui/settings/behavior_tab.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace tolva {
namespace {

const QString kPromptKey = QStringLiteral("SystemPrompt");

class BehaviorTabTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    // Looks the tab up at each call, so a test need not hold a reference across a window that it
    // closes.
    BehaviorTab& behavior() { return tab<BehaviorTab>(); }
    QPlainTextEdit& editor() { return behavior().promptEditor(); }
};

TEST_F(BehaviorTabTest, ResetStoresTheExactDefaultPromptWhichTheNextLaunchReadsBack) {
    h.defaults.set(kPromptKey, QStringLiteral("Be terse."));
    open(SettingsTab::behavior);
    EXPECT_EQ(editor().toPlainText(), QStringLiteral("Be terse."));

    behavior().resetButton().click();
    EXPECT_EQ(editor().toPlainText(), defaultSystemPrompt());
    EXPECT_EQ(h.defaults.string(kPromptKey), defaultSystemPrompt());
    // A second reset on text that is already the default must leave the stored prompt as it is.
    behavior().resetButton().click();
    EXPECT_EQ(h.defaults.string(kPromptKey), defaultSystemPrompt());

    // Writes the settings to disk first; the second UserDefaults reads the same file and would
    // otherwise miss what is still only in memory.
    h.defaults.flush();
    UserDefaults reopened(h.defaults.filePath());
    EXPECT_EQ(reopened.string(kPromptKey), defaultSystemPrompt());
}

TEST_F(BehaviorTabTest, AnEmptiedPromptIsStoredEmptyAndStaysEmptyAtTheNextLaunch) {
    open(SettingsTab::behavior);
    EXPECT_EQ(editor().toPlainText(), defaultSystemPrompt());
    // Showing the default does not store it: the key stays absent until the prompt is edited or
    // reset.
    EXPECT_FALSE(h.defaults.contains(kPromptKey));

    editor().selectAll();
    QTest::keyClick(&editor(), Qt::Key_Delete);
    EXPECT_EQ(viewModel().systemPrompt(), QString());
    EXPECT_EQ(h.defaults.string(kPromptKey), QString());

    // The window goes first, as it shows the view model that the relaunch replaces.
    window.reset();
    const std::unique_ptr<ChatViewModel> next = h.relaunch();
    // This tells a stored empty prompt from a missing key: a missing one would bring back the
    // default prompt, as at the first opening above.
    EXPECT_EQ(next->systemPrompt(), QString());
}

TEST_F(BehaviorTabTest, TypingIsThePromptAtOnceAndTheCursorStaysWhereTypingLeftIt) {
    h.defaults.set(kPromptKey, QStringLiteral("Hello world"));
    open(SettingsTab::behavior);
    QTextCursor cursor = editor().textCursor();
    // Position 5 is just after "Hello"; the six typed characters of ", dear" move the cursor to
    // 11. Setting the whole text again on each key would throw it elsewhere.
    cursor.setPosition(5);
    editor().setTextCursor(cursor);
    QTest::keyClicks(&editor(), QStringLiteral(", dear"));
    EXPECT_EQ(viewModel().systemPrompt(), QStringLiteral("Hello, dear world"));
    EXPECT_EQ(h.defaults.string(kPromptKey), QStringLiteral("Hello, dear world"));
    EXPECT_EQ(editor().textCursor().position(), 11);
    // The edits are one undo history, not replaced text.
    EXPECT_TRUE(editor().document()->isUndoAvailable());

    // A change from elsewhere (a preset) replaces the text.
    viewModel().setSystemPrompt(QStringLiteral("From a preset"));
    EXPECT_EQ(editor().toPlainText(), QStringLiteral("From a preset"));
}

} // namespace
} // namespace tolva
