/*
 * Checks the message composer through real key presses and mouse clicks: when a key sends, breaks
 * a line or is swallowed, and how the button, hint, height, focus and dictation follow. Each test
 * makes a view with the fixture, acts on it, and reads the counters and the view's own text.
 * Delays are tested by moving the manual clock to just before the moment and then onto it.
 * Settings are shared by the views of one test, which is how lasting effects such as the hidden
 * hint are seen.
 */
#include "composer_fixture.h"
#include "ui/chat/composer_glyph_button.h"

#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using Glyph = ComposerGlyphButton::Glyph;

class ComposerTest : public test::ComposerFixture {};

struct KeyCase {
    bool returnToSend;
    Qt::KeyboardModifiers modifiers;
    bool sends;
};

// With the setting off, Control is what sends and Shift makes no difference. With it on, Return
// sends unless Shift is held, even together with Control.
TEST_F(ComposerTest, ReturnKeyTableFollowsTheReturnToSendSetting) {
    const KeyCase cases[] = {
        {false, Qt::NoModifier, false},
        {false, Qt::ShiftModifier, false},
        {false, Qt::ControlModifier, true},
        {false, Qt::ControlModifier | Qt::ShiftModifier, true},
        {true, Qt::NoModifier, true},
        {true, Qt::ControlModifier, true},
        {true, Qt::AltModifier, true},
        {true, Qt::ShiftModifier, false},
        {true, Qt::ControlModifier | Qt::ShiftModifier, false},
    };
    auto view = make(countingActions());
    for (const KeyCase& row : cases) {
        SCOPED_TRACE(testing::Message()
                     << "returnToSend " << row.returnToSend << " modifiers " << row.modifiers.toInt());
        // The setting changes while the view exists, so the composer has to follow it live and not
        // only read it when built.
        defaults.set(ChatInputView::kReturnToSendKey, row.returnToSend);
        view->setText(QStringLiteral("hi"));
        // Replacing the text leaves the cursor where it was, so it is moved to the end for the
        // line break to land after "hi".
        editor(*view).moveCursor(QTextCursor::End);
        sends = 0;
        QTest::keyClick(&editor(*view), Qt::Key_Return, row.modifiers);
        EXPECT_EQ(sends, row.sends ? 1 : 0);
        // The owner clears the text after a send; the composer never does.
        EXPECT_EQ(view->text(), row.sends ? QStringLiteral("hi") : QStringLiteral("hi\n"));
    }
    EXPECT_EQ(defaults.boolean(ChatInputView::kHasSentFirstMessageKey), true);
}

// Text made only of spaces, tabs and line feeds counts as empty. The key must neither send nor add
// a line, and the first-message flag must not be written at all.
TEST_F(ComposerTest, ASendKeyWithNothingToSendIsSwallowed) {
    auto view = make(countingActions());
    view->setText(QStringLiteral("  \n \t"));
    QTest::keyClick(&editor(*view), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(view->text(), QStringLiteral("  \n \t"));
    EXPECT_FALSE(defaults.contains(ChatInputView::kHasSentFirstMessageKey));
    EXPECT_FALSE(view->sendStopButton().isEnabled());

    // The keypad's Enter is not the main Return: it breaks the line.
    view->setText(QStringLiteral("x"));
    QTest::keyClick(&editor(*view), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(sends, 0);
}

TEST_F(ComposerTest, WhileAReplyStreamsTheButtonStopsAndFocusReturnsAfterward) {
    auto view = make(countingActions());
    view->setText(QStringLiteral("next question"));
    ASSERT_TRUE(view->canSend());
    view->setIsLoading(true);
    EXPECT_FALSE(view->canSend());
    EXPECT_EQ(view->sendStopButton().glyph(), Glyph::stopSquare);
    EXPECT_EQ(view->sendStopButton().accessibleName(), ChatInputView::kStopLabel);
    EXPECT_TRUE(view->sendStopButton().isEnabled());

    // While a reply streams the send key does nothing, not even break the line, so the waiting
    // text stays ready.
    QTest::keyClick(&editor(*view), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(view->text(), QStringLiteral("next question"));
    QTest::mouseClick(&view->sendStopButton(), Qt::LeftButton);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(sends, 0);

    // Focus is dropped first, so that regaining it can only come from the end of loading.
    view->setFocusFlag(false);
    QSignalSpy focus(view.get(), &ChatInputView::focusChanged);
    view->setIsLoading(false);
    EXPECT_EQ(view->sendStopButton().glyph(), Glyph::arrowUp);
    // The focus request falls due at 100 ms: nothing at 99, and the last millisecond sets it off.
    clock.advance(99ms);
    EXPECT_TRUE(focus.isEmpty());
    clock.advance(1ms);
    EXPECT_TRUE(view->focus());
}

TEST_F(ComposerTest, SendButtonFollowsTheTextAndHidesTheHintForGood) {
    auto view = make(countingActions());
    EXPECT_FALSE(view->sendStopButton().isEnabled());
    EXPECT_EQ(view->keyboardHint().text(), ChatInputView::kControlReturnHint);
    EXPECT_EQ(view->keyboardHint().textFormat(), Qt::PlainText);
    // The hint's wording must change with the setting while the view is open.
    defaults.set(ChatInputView::kReturnToSendKey, true);
    EXPECT_EQ(view->keyboardHint().text(), ChatInputView::kReturnToSendHint);
    EXPECT_FALSE(view->keyboardHint().isHidden());

    QTest::keyClicks(&editor(*view), QStringLiteral("hello"));
    ASSERT_TRUE(view->sendStopButton().isEnabled());
    EXPECT_EQ(view->sendStopButton().accessibleName(), ChatInputView::kSendLabel);
    QTest::mouseClick(&view->sendStopButton(), Qt::LeftButton);
    EXPECT_EQ(sends, 1);
    // The click on the button must leave the focus in the composer, ready for the next message.
    EXPECT_TRUE(view->focus());
    EXPECT_TRUE(view->keyboardHint().isHidden());

    // A later composer starts without the hint.
    auto later = make(countingActions());
    EXPECT_TRUE(later->keyboardHint().isHidden());
}

TEST_F(ComposerTest, ShiftTabGoesToTheOwnerFirstAndTabStaysATab) {
    auto view = make(countingActions());
    view->setText(QStringLiteral("a"));
    editor(*view).moveCursor(QTextCursor::End);
    // Qt reports Shift-Tab as Key_Backtab, not as Tab with Shift held.
    QTest::keyClick(&editor(*view), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(shiftTabs, 1);
    EXPECT_EQ(view->text(), QStringLiteral("a"));
    QTest::keyClick(&editor(*view), Qt::Key_Tab);
    EXPECT_EQ(view->text(), QStringLiteral("a\t"));
    EXPECT_EQ(shiftTabs, 1);

    // Without the action the key reaches the editor's own handling.
    auto plain = make(countingActions(false));
    plain->setText(QStringLiteral("a"));
    QTest::keyClick(&editor(*plain), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(shiftTabs, 1);
    EXPECT_EQ(plain->text(), QStringLiteral("a"));
}

TEST_F(ComposerTest, TypingCanBeUndoneAndAnOwnersWriteKeepsTheCursor) {
    auto view = make(countingActions());
    QSignalSpy changes(view.get(), &ChatInputView::textChanged);
    QTest::keyClicks(&editor(*view), QStringLiteral("abc"));
    EXPECT_EQ(changes.last().at(0).toString(), QStringLiteral("abc"));
    // Three typed letters go back in a single undo, because the editor joins consecutive typing
    // into one step.
    QTest::keyClick(&editor(*view), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->text(), QString());
    QTest::keyClick(&editor(*view), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->text(), QStringLiteral("abc"));

    editor(*view).moveCursor(QTextCursor::Start);
    editor(*view).moveCursor(QTextCursor::Right);
    const qsizetype before = changes.size();
    view->setText(QStringLiteral("abc"));
    EXPECT_EQ(changes.size(), before) << "an equal text leaves the editor alone";
    view->setText(QStringLiteral("abcdef"));
    // The cursor was put after the "a", and the owner's longer text must leave it there. Empty
    // text has no position 1, so the cursor then falls to 0.
    EXPECT_EQ(editor(*view).textCursor().position(), 1);
    view->setText(QString());
    EXPECT_EQ(editor(*view).textCursor().position(), 0);
}

TEST_F(ComposerTest, HeightGrowsBetweenItsBoundsAndFallsBackWhenCleared) {
    auto view = make(countingActions());
    NativeTextInputContainer& field = view->textField();
    EXPECT_EQ(field.height(), 28);
    EXPECT_EQ(editor(*view).placeholderText(), ChatInputView::kPlaceholder);
    view->setText(QStringLiteral("one\ntwo"));
    // Two lines fit between the bounds of 28 and 48, so the height follows the content; eight
    // lines go past and stop at 48.
    EXPECT_GT(field.height(), 28);
    EXPECT_LT(field.height(), 48);
    view->setText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
    EXPECT_EQ(field.height(), 48);
    EXPECT_GT(editor(*view).verticalScrollBar()->maximum(), 0) << "the rest scrolls";
    view->setText(QString());
    EXPECT_EQ(field.height(), 28);

    // A lower bound above the upper one wins.
    auto inverted = make(countingActions(), 60, 40);
    EXPECT_EQ(inverted->textField().height(), 60);
}

// The box's shadow is the view's to paint, beneath the box wherever it now
// ends: right below its lower edge it is darker than the view far below, at
// either end of the box, and after the view widens at the box's new end.
TEST_F(ComposerTest, TheBoxCastsItsShadowBelowItAsItWidens) {
    auto view = make(countingActions());
    const QWidget& box = *view->textField().parentWidget();
    // Compares a pixel just under the box with one in the image's last row, 20 pixels in from each
    // end. QRect::bottom() is the last row inside the box, so adding 3 lands on the third row
    // below it.
    const auto shadowedBelowEnds = [&] {
        const QImage shot = view->grab().toImage();
        const QRect edge = box.geometry();
        const auto darker = [&](int x) {
            return QColor(shot.pixel(x, edge.bottom() + 3)).lightness() <
                   QColor(shot.pixel(x, shot.height() - 1)).lightness();
        };
        return darker(edge.left() + 20) && darker(edge.right() - 20);
    };
    view->resize(300, 300);
    QCoreApplication::processEvents();
    // The last row serves as the unshadowed reference, so it has to be well clear of the shadow.
    ASSERT_LT(box.geometry().bottom() + 40, view->height()) << "room below the shadow";
    EXPECT_TRUE(shadowedBelowEnds());
    view->resize(600, 300);
    QCoreApplication::processEvents();
    // Makes sure the box really widened; at the earlier width of 300 its right end could not be
    // past 500.
    ASSERT_GT(box.geometry().right(), 500);
    EXPECT_TRUE(shadowedBelowEnds());
}

TEST_F(ComposerTest, DictationReplacesTheTextOnceWordsArriveAndFocusesAtTheEnd) {
    auto view = make(countingActions());
    view->setText(QStringLiteral("typed"));
    // The click only asks the service to toggle; the scripted calls that follow stand for the
    // service's answer.
    QTest::mouseClick(&view->voiceButton(), Qt::LeftButton);
    EXPECT_EQ(voice.toggles, 1);
    voice.setRecording(true);
    EXPECT_EQ(view->voiceButton().glyph(), Glyph::microphoneFilled);
    EXPECT_EQ(view->voiceButton().toolTip(), ChatInputView::kStopRecordingHelp);
    // An empty transcript must not wipe what was typed. Once words arrive, each transcript
    // replaces the whole text and is not added to it.
    voice.setTranscription(QString());
    EXPECT_EQ(view->text(), QStringLiteral("typed"));
    voice.setTranscription(QStringLiteral("hello"));
    EXPECT_EQ(view->text(), QStringLiteral("hello"));
    voice.setTranscription(QStringLiteral("hello world"));
    // Dropped here so that the check below proves the end of recording brings the focus back.
    view->setFocusFlag(false);
    voice.setRecording(false);
    EXPECT_EQ(view->text(), QStringLiteral("hello world"));
    EXPECT_TRUE(view->focus());
    EXPECT_EQ(view->voiceButton().toolTip(), ChatInputView::kVoiceHelp);

    // Nothing recognised leaves the text as it was.
    voice.text.clear();
    view->setText(QStringLiteral("kept"));
    // The service now holds no text, so starting and stopping must leave the composer's own text
    // alone.
    voice.setRecording(true);
    voice.setRecording(false);
    EXPECT_EQ(view->text(), QStringLiteral("kept"));
}

// A press that cannot record says why: on the button and for a while under the box.
TEST_F(ComposerTest, ADictationErrorShowsAsTheButtonsHelpAndABriefNotice) {
    auto view = make(countingActions());
    view->show();
    EXPECT_FALSE(view->voiceNotice().isVisible());
    const QString failure = QStringLiteral("Audio engine failed to start: no audio input device");
    voice.setError(failure);
    EXPECT_EQ(view->voiceButton().toolTip(), failure);
    EXPECT_TRUE(view->voiceNotice().isVisible());
    EXPECT_EQ(view->voiceNotice().text(), failure);
    EXPECT_EQ(view->voiceNotice().textFormat(), Qt::PlainText);
    // The notice goes away at exactly this duration, while the tooltip stays until a new attempt
    // clears the error.
    clock.advance(ChatInputView::kVoiceNoticeDuration);
    EXPECT_FALSE(view->voiceNotice().isVisible());
    EXPECT_EQ(view->voiceButton().toolTip(), failure) << "the help keeps the reason";

    // The next attempt clears it; a recording that starts shows the usual help.
    voice.setError(std::nullopt);
    voice.setRecording(true);
    EXPECT_EQ(view->voiceButton().toolTip(), ChatInputView::kStopRecordingHelp);
    voice.setRecording(false);
    EXPECT_EQ(view->voiceButton().toolTip(), ChatInputView::kVoiceHelp);
}

// Works without the fixture, because its scripted service is always available. Here no service is
// passed in, so the result depends on the locale alone.
TEST(ComposerDictation, TheComposerDictatesInEnglishOnly) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    ThemeManager theme(defaults);
    ManualClock clock;
    // A default-built QLocale takes the current default, which is kept to be put back at the end.
    const QLocale before;
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::Canada), QLocale(QLocale::German)}) {
        QLocale::setDefault(locale);
        // The view is built inside the loop, after the default locale is set, so each locale is
        // met by a fresh composer.
        ChatInputView view({.themeManager = theme, .defaults = defaults, .clock = clock}, {});
        const bool english = locale.language() == QLocale::English;
        EXPECT_EQ(view.voiceButton().isEnabled(), english);
        EXPECT_EQ(view.voiceButton().toolTip(),
                  english ? ChatInputView::kVoiceHelp : ChatInputView::kVoiceUnavailableHelp);
    }
    // The default locale belongs to the whole process, so leaving German in place would carry over
    // into later tests.
    QLocale::setDefault(before);
}

TEST_F(ComposerTest, AppearingTakesFocusAfterADelay) {
    auto view = make(countingActions());
    // Showing a window may hand it focus at once; the delayed request must stand on its own.
    editor(*view).clearFocus();
    ASSERT_FALSE(view->focus());
    // The same two-step check as for a finished reply: still unfocused at 299 ms, focused at 300.
    clock.advance(299ms);
    EXPECT_FALSE(view->focus());
    clock.advance(1ms);
    EXPECT_TRUE(view->focus());
}

} // namespace
} // namespace tolva
