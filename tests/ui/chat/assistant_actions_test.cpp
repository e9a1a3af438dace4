// The tool-call summary and the hover bar of assistant rows: the pure rules as
// tables, the row's behaviours through its real widgets.
#include "brain/brain_config.h"
#include "engine/chat_view_model_harness.h"
#include "support/fake_speech_output.h"
#include "ui/chat/assistant_action_bar.h"
#include "ui/chat/message_row.h"
#include "ui/chat/tool_call_summary.h"
#include "ui/kit/theme_manager.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

using FakeSpeech = test::FakeSpeechOutput;

// Makes calls with distinct ids and paths, c0 with /a/f0.txt, c1 with /a/f1.txt and so on, so that
// a single chip can be recognised by its file name.
QList<ToolCall> callsNamed(int count) {
    QList<ToolCall> calls;
    for (int i = 0; i < count; ++i) {
        calls.append({u"c%1"_s.arg(i), u"read_file"_s, u"{\"path\":\"/a/f%1.txt\"}"_s.arg(i)});
    }
    return calls;
}

// Joins one-letter words with single spaces: n words make 2n - 1 characters, and zero gives an
// empty string.
QString words(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list.append(u"w"_s);
    }
    return list.join(u' ');
}

// Names that differ in case, carry a suffix or are empty all fall back to the wrench, so a lookup
// by prefix or without regard to case would fail here.
TEST(ToolIconForName, ComparesWholeNamesCaseSensitively) {
    const std::pair<const char*, const char*> cases[] = {
        {"read_file", "doc.text"},
        {"batch_read_files", "doc.text"},
        {"append_file", "pencil"},
        {"edit_file", "square.and.pencil"},
        {"create_directory", "doc.badge.plus"},
        {"delete_file", "trash"},
        {"tree_view", "folder"},
        {"grep_search", "magnifyingglass"},
        {"system_run", "terminal"},
        {"git_pull", "arrow.triangle.branch"},
        {"web_search", "globe"},
        {"fetch_json", "link"},
        {"run_tests", "checkmark.circle"},
        {"Read_File", "wrench"},
        {"read_file_v2", "wrench"},
        {"mcp__github__create_issue", "wrench"},
        {"", "wrench"},
    };
    for (const auto& [name, symbol] : cases) {
        EXPECT_EQ(toolIconForName(QString::fromUtf8(name)), QString::fromUtf8(symbol)) << name;
    }
}

TEST(ToolArgPreview, PathThenCommandThenQueryEachOnlyAsAString) {
    // One visible character made of three emoji and two joiners, eight UTF-16 units in all. After
    // 59 letters it is the 60th character, so the expected preview is 67 units long; a cut at 60
    // units would split it.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    // A flag is two regional indicators, four UTF-16 units. With two flags after 59 letters, the
    // first is kept whole and the second dropped.
    const QString flag = u"\U0001F1E9\U0001F1EA"_s;
    const QString longCommand = QString(u'x').repeated(120);
    // Queries are cut at 50 characters and commands at 60. The case with an added "z" has 51 and
    // loses just that letter.
    const QString query50 = QString(u'q').repeated(50);
    const QString a59 = QString(u'a').repeated(59);
    struct Case {
        QString arguments;
        std::optional<QString> preview;
    };
    const Case cases[] = {
        {u"{\"path\":\"/Users/me/app/docs/README.md\"}"_s, u"README.md"_s},
        {u"{\"path\":\"/Users/me/app/docs/\"}"_s, u"docs"_s},
        {u"{\"path\":\"/\"}"_s, u"/"_s},
        {u"{\"path\":\"notes.txt\"}"_s, u"notes.txt"_s},
        {u"{\"path\":7,\"command\":\"make\"}"_s, u"make"_s},
        {u"{\"path\":null,\"command\":[\"ls\"],\"query\":\"todo\"}"_s, u"todo"_s},
        {u"{\"command\":\"ls\"}"_s, u"ls"_s},
        {u"{\"command\":\"%1\"}"_s.arg(longCommand), longCommand.left(60)},
        {u"{\"query\":\"%1\"}"_s.arg(query50), query50},
        {u"{\"query\":\"%1z\"}"_s.arg(query50), query50},
        // The cut counts what a reader sees: the 60th character is a whole family or flag.
        {u"{\"command\":\"%1%2tail\"}"_s.arg(a59, family), a59 + family},
        {u"{\"command\":\"%1%2%2\"}"_s.arg(a59, flag), a59 + flag},
        {u"[{\"path\":\"a\"}]"_s, std::nullopt},
        {u"not json"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"{\"file\":\"a.txt\"}"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toolArgPreview(c.arguments), c.preview) << c.arguments.toStdString();
    }
}

// German writes a decimal comma, so making it the default locale would turn "1.0k" into "1,0k" if
// the label were formatted by locale. From 1000 words on, the label gives thousands with one
// decimal: 12345 becomes 12.3k. One word still reads "1 words".
TEST(WordCountLabel, CountsAtUnicodeWhiteSpaceWithAPointUnderEveryLocale) {
    // A default-constructed QLocale is the current default. It is kept because the setting is
    // process-wide and would leak into later tests; the checks in between are EXPECTs, so the
    // restoring line is always reached.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::pair<QString, QString> cases[] = {
        {QString(), u"0 words"_s},        {u" \n\t "_s, u"0 words"_s},
        {u"one"_s, u"1 words"_s},         {u"a\u00A0b\u2003c\u2028d\r\ne\u3000f  "_s, u"6 words"_s},
        {words(999), u"999 words"_s},     {words(1000), u"1.0k words"_s},
        {words(12345), u"12.3k words"_s},
    };
    for (const auto& [text, label] : cases) {
        EXPECT_EQ(wordCountLabel(text), label) << text.size();
    }
    QLocale::setDefault(previous);
}

// Counted a piece at a time, as a streamed answer grows, the count is the
// whole text's: a word cut in two between pieces is one word, and a text that
// is not the counted one grown is counted anew.
TEST(WordTally, CountsAGrowingTextAsItsWholeWhereverItIsCut) {
    const QString texts[] = {
        u"one two  three"_s, u"  lead and trail \n"_s, u"a\u00A0b\u2003c\u2028d\r\ne\u3000f"_s, u"unbroken"_s,
        words(1200),
    };
    for (const QString& text : texts) {
        const QString whole = wordCountLabel(text);
        // Short texts are cut at every position. The 1200 words make 2399 characters, cut every
        // 59, which keeps the loop to 41 rounds. The lower bound of 1 stops a text under 40
        // characters from giving a step of zero and an endless loop.
        for (qsizetype cut = 0; cut <= text.size(); cut += std::max<qsizetype>(1, text.size() / 40)) {
            WordTally tally;
            // The result is dropped on purpose: this call just leaves the tally holding a prefix,
            // which the next call must extend to the whole text.
            tally.count(text.first(cut));
            EXPECT_EQ(wordCountLabel(tally.count(text)), whole) << text.size() << " cut at " << cut;
        }
        // None of the texts begins with these words, so the tally has to drop what it counted and
        // start over instead of adding to it.
        WordTally replaced;
        replaced.count(u"some other words altogether"_s);
        EXPECT_EQ(wordCountLabel(replaced.count(text)), whole);
    }
}

// Builds real message rows over a started view model, with a manual clock and a fake speaker, so
// that timers and read-aloud can be followed exactly. Rows are given these members to work with,
// and each test keeps its rows as locals, so they are gone before the fixture is torn down.
class AssistantRowTest : public testing::Test {
protected:
    // Voice output is switched on before any row exists, since the speak button depends on it. The
    // members are already constructed when this body runs, so brainConfig is ready to save.
    AssistantRowTest() {
        BrainConfig config;
        config.ttsEnabled = true;
        brainConfig.save(config);
    }

    // Makes a shown, hovered assistant row; the tests reach its action bar in that state. Passing
    // the same state object to two calls imitates a row being rebuilt for its message. With no
    // state passed, the row still has one to read, starting without a reaction.
    std::unique_ptr<MessageRow> makeRow(const Message& message,
                                        std::shared_ptr<MessageRowState> state = nullptr) {
        auto row = std::make_unique<MessageRow>(message, AgentMode::plan,
                                                MessageRowEnvironment{.theme = theme,
                                                                      .viewModel = viewModel,
                                                                      .blocks = {},
                                                                      .clock = clock,
                                                                      .speech = speech,
                                                                      .brainConfig = brainConfig},
                                                std::move(state));
        row->resize(700, 400);
        row->show();
        row->setHovered(true);
        return row;
    }

    // Starts from the current configuration so that the other settings survive the save.
    void setVoiceOutput(bool on) {
        BrainConfig config = brainConfig.current();
        config.ttsEnabled = on;
        brainConfig.save(config);
    }

    test::ViewModelHarness harness;
    // The harness above must exist first: starting it yields the view model the rows work with.
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    ManualClock clock;
    FakeSpeech speech;
    QTemporaryDir folder;
    BrainConfigStore brainConfig{folder.filePath(u"brain.json"_s)};
};

// The limit is six entries. With seven calls the summary still shows six and offers "+1 more"; a
// click shows all seven and turns the same button into "Show less".
TEST_F(AssistantRowTest, SixCallsShowWholeSevenWaitBehindTheButton) {
    auto six = makeRow(Message::make(Message::Role::assistant, QString(), {}, callsNamed(6)));
    ASSERT_NE(six->toolSummary(), nullptr);
    EXPECT_EQ(six->toolSummary()->shownCount(), 6);
    EXPECT_EQ(six->toolSummary()->moreButton(), nullptr);
    const auto chips = six->toolSummary()->findChildren<QLabel*>();
    // The chip shows the tool name with its underscore turned into a space, and f5.txt is the
    // preview of the sixth and last call.
    EXPECT_TRUE(std::ranges::any_of(chips, [](QLabel* label) { return label->text() == u"read file"_s; }));
    EXPECT_TRUE(std::ranges::any_of(chips, [](QLabel* label) { return label->text() == u"f5.txt"_s; }));

    // Held by the test as well as by the row, so it outlives row.reset() below and carries the
    // opened list to the next row.
    auto state = std::make_shared<MessageRowState>();
    const Message seven = Message::make(Message::Role::assistant, QString(), {}, callsNamed(7));
    auto row = makeRow(seven, state);
    ToolCallSummary* summary = row->toolSummary();
    EXPECT_EQ(summary->shownCount(), 6);
    ASSERT_NE(summary->moreButton(), nullptr);
    EXPECT_EQ(summary->moreButton()->accessibleName(), u"+1 more"_s);
    QTest::mouseClick(summary->moreButton(), Qt::LeftButton);
    EXPECT_EQ(summary->shownCount(), 7);
    // Counts the entry widgets themselves, so that the reported number is backed by what is really
    // there.
    EXPECT_EQ(summary->findChildren<QWidget*>(u"ToolCallEntry"_s).size(), 7);
    EXPECT_EQ(summary->moreButton()->accessibleName(), u"Show less"_s);
    // The choice is the row's: a row made again for the message keeps it.
    row.reset();
    // The temporary row lives until the end of the full expression, long enough to read its
    // summary.
    EXPECT_EQ(makeRow(seven, state)->toolSummary()->shownCount(), 7);
}

// Clicking the active thumb clears the reaction and clicking the other one switches directly, so
// the two are never set together: up, down, down leaves none, and so does up, up. The last click
// leaves thumbs-up set for the rebuilt row to pick up.
TEST_F(AssistantRowTest, ThumbsToggleAndSwitchAndLiveOnlyInTheRowState) {
    const Message message = Message::make(Message::Role::assistant, u"Answer"_s);
    auto state = std::make_shared<MessageRowState>();
    auto row = makeRow(message, state);
    AssistantActionBar* bar = row->actionBar();
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar->thumbsUpButton(), Qt::LeftButton);
    EXPECT_EQ(state->reaction, MessageReaction::thumbsUp);
    QTest::mouseClick(bar->thumbsDownButton(), Qt::LeftButton);
    EXPECT_EQ(state->reaction, MessageReaction::thumbsDown);
    QTest::mouseClick(bar->thumbsDownButton(), Qt::LeftButton);
    EXPECT_EQ(state->reaction, std::nullopt);
    QTest::mouseClick(bar->thumbsUpButton(), Qt::LeftButton);
    QTest::mouseClick(bar->thumbsUpButton(), Qt::LeftButton);
    EXPECT_EQ(state->reaction, std::nullopt);
    QTest::mouseClick(bar->thumbsUpButton(), Qt::LeftButton);
    // The filled symbol shows that a rebuilt row draws the reaction from the shared state and does
    // not merely store it.
    EXPECT_EQ(makeRow(message, state)->actionBar()->thumbsUpButton()->findChild<QWidget*>()->accessibleName(),
              u"hand.thumbsup.fill"_s);
    // A row made anew (the conversation left and opened again) starts without one.
    EXPECT_EQ(makeRow(message)->state().reaction, std::nullopt);
}

// Each copy starts its own 1500 ms timer, and a second copy does not extend the first. With copies
// at 0 and 1000 ms, the confirmation ends at 1500 ms, and the second timer fires at 2500 ms with
// nothing left to end.
TEST_F(AssistantRowTest, EitherCopyPutsTheSourceAndEachTimerEndsTheConfirmation) {
    const QString source = u"# Title\n\n**bold** and `code`"_s;
    auto row = makeRow(Message::make(Message::Role::assistant, source));
    AssistantActionBar* bar = row->actionBar();
    // A known value is planted so that the check after the click cannot pass on what was already
    // in the clipboard. "between" does the same for the second copy.
    QGuiApplication::clipboard()->setText(u"before"_s);

    QTest::mouseClick(bar->copyMarkdownButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), source);
    // The confirmation appears on the plain copy button even though the markdown button was
    // clicked; the latter keeps its name.
    EXPECT_EQ(bar->copyButton()->accessibleName(), u"Copied to clipboard"_s);
    EXPECT_EQ(bar->copyMarkdownButton()->accessibleName(), u"Copy as markdown"_s);

    clock.advance(std::chrono::milliseconds(1000));
    QGuiApplication::clipboard()->setText(u"between"_s);
    QTest::mouseClick(bar->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), source);
    // The first copy's timer still ends it 0.5 s after the second copy.
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(row->state().showCopyConfirm);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(row->state().showCopyConfirm);
    EXPECT_EQ(bar->copyButton()->accessibleName(), u"Copy message"_s);
    // The timer still pending is the second copy's. Letting it run out shows that it neither
    // brings the confirmation back nor leaves a timer behind.
    EXPECT_EQ(clock.pendingTimerCount(), 1);
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    EXPECT_FALSE(row->state().showCopyConfirm);
}

// Both rows share one speaker, so their buttons follow whether anything is playing, not whose text
// it is. A click on the second row while the first is being read therefore stops the reading, and
// that row's own text would take another click.
TEST_F(AssistantRowTest, WhileAnyReadAloudPlaysEverySpeakButtonStopsIt) {
    auto first = makeRow(Message::make(Message::Role::assistant, u"First *answer*"_s));
    auto second = makeRow(Message::make(Message::Role::assistant, u"Second answer"_s));
    ASSERT_NE(first->actionBar()->speakButton(), nullptr);

    QTest::mouseClick(first->actionBar()->speakButton(), Qt::LeftButton);
    EXPECT_EQ(speech.spoken, QStringList{u"First *answer*"_s}) << "the raw content: the speaker cleans it";
    for (MessageRow* row : {first.get(), second.get()}) {
        EXPECT_EQ(row->actionBar()->speakButton()->accessibleName(), u"Stop speaking"_s);
    }
    QTest::mouseClick(second->actionBar()->speakButton(), Qt::LeftButton);
    EXPECT_EQ(speech.stops, 1);
    EXPECT_EQ(speech.spoken.size(), 1) << "stopping does not start the row's own text";
    EXPECT_EQ(second->actionBar()->speakButton()->accessibleName(), u"Speak message"_s);
}

// The saved setting is picked up when the bar is next shown, which is why the hover is taken away
// and given back. The rest of the bar stays: the word count is still there.
TEST_F(AssistantRowTest, VoiceOutputOffLeavesNoSpeakButtonAtTheNextShowing) {
    auto row = makeRow(Message::make(Message::Role::assistant, u"Hi there"_s));
    ASSERT_NE(row->actionBar(), nullptr);
    EXPECT_NE(row->actionBar()->speakButton(), nullptr);
    setVoiceOutput(false);
    row->setHovered(false);
    row->setHovered(true);
    EXPECT_EQ(row->actionBar()->speakButton(), nullptr);
    EXPECT_EQ(row->actionBar()->wordCount()->text(), u"2 words"_s);
}

// Regenerating always acts on the end of the conversation, whichever row was clicked. Of q1,
// older, q2, newer, the last answer is removed and q2 is left as the final message to be answered
// again, so three messages remain and the clicked answer is untouched.
TEST_F(AssistantRowTest, RegenerateOnAnOlderAnswerRerunsTheLastTurn) {
    const Message older = Message::make(Message::Role::assistant, u"older"_s);
    const QList<Message> messages = {Message::make(Message::Role::user, u"q1"_s), older,
                                     Message::make(Message::Role::user, u"q2"_s),
                                     Message::make(Message::Role::assistant, u"newer"_s)};
    // The view model needs the whole conversation before the click, because the row itself knows
    // just its one message.
    test::appendToCurrent(viewModel, messages);
    auto row = makeRow(older);
    QTest::mouseClick(row->actionBar()->regenerateButton(), Qt::LeftButton);
    const QList<Message>& now = viewModel.currentConversation()->messages;
    ASSERT_EQ(now.size(), 3);
    EXPECT_EQ(now[1], older);
    EXPECT_EQ(now.last().content, u"q2"_s);
}

} // namespace
} // namespace tolva
