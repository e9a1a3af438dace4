/*
 * Checks how a question and its options are read out of plain text, and how such a question is
 * shown as a grid of buttons. A table of texts runs through one parameterised test, while separate
 * tests cover the option ids and the quick look at the first lines. The grid tests bypass the
 * parser and build their questions by hand, so a parser change cannot upset them. The parsed
 * question is what links the two halves: the grid takes one, and a click hands back the option it
 * came from.
 */
#include "os/user_defaults.h"
#include "ui/chat/clarifying_question.h"
#include "ui/chat/clarifying_question_grid.h"
#include "ui/kit/theme_manager.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// Has no id, because ids differ from one parse to the next and cannot be written down in a table.
struct Expected {
    QString letter;
    QString label;
    QString description;
};

struct ParseCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    QString text;
    // None: no question is recognised.
    std::optional<QString> questionText;
    // Stays empty when no question is expected, as the test returns before it compares options.
    std::vector<Expected> options;
};

// The texts come in two shapes. A question followed by at least two options keeps its own line as
// the question. A list of numbered questions gets the heading "Clarifying Questions" and its
// entries become the options. The first shape wins where both fit: "1. Scope?", "2. Budget?", "3.
// Deadline?" gives the question "1. Scope?" with two options, while the same list numbered from 5
// gives three options under the heading.
class QuestionParserTest : public testing::TestWithParam<ParseCase> {};

TEST_P(QuestionParserTest, RecognisesTheQuestionAndItsOptions) {
    const ParseCase& c = GetParam();
    const std::optional<ParsedQuestion> parsed = QuestionParser::parse(c.text);
    // Stops the test when one side has a question and the other has none, so both can be
    // dereferenced after the early return.
    ASSERT_EQ(parsed.has_value(), c.questionText.has_value());
    if (!parsed) {
        return;
    }
    EXPECT_EQ(parsed->questionText, *c.questionText);
    // An assertion rather than an expectation, since the loop indexes the parsed list by the
    // expected count.
    ASSERT_EQ(parsed->options.size(), static_cast<qsizetype>(c.options.size()));
    for (std::size_t i = 0; i < c.options.size(); ++i) {
        SCOPED_TRACE(i);
        const QuestionOption& option = parsed->options[static_cast<qsizetype>(i)];
        EXPECT_EQ(option.letter, c.options[i].letter);
        EXPECT_EQ(option.label, c.options[i].label);
        EXPECT_EQ(option.description, c.options[i].description);
        EXPECT_FALSE(option.id.isNull());
    }
}

// Both ends are included, and one argument fills both places of the number: 5 to 6 gives "5.
// Question number 5?" and "6. Question number 6?" on two lines.
QString numberedQuestions(int from, int to) {
    QStringList lines;
    for (int n = from; n <= to; ++n) {
        lines.append(u"%1. Question number %1?"_s.arg(n));
    }
    return lines.join(u'\n');
}

// On a marked line the first hyphen splits label from description even inside a word, so "Use x-y
// approach" becomes "Use x" and "y approach". An unmarked line can still be taken as an option:
// "Thanks!" after A and B becomes C. Options stop at four, and numbered questions at six, so of
// the eight questions 5 to 12 the last two are dropped. In SingleOptionWalksOn the first question
// finds one option among the four lines after it, which is too few, so the search moves on to the
// second question.
INSTANTIATE_TEST_SUITE_P(
    Texts, QuestionParserTest,
    testing::Values(
        ParseCase{"LetteredWithSeparators",
                  u"Which approach?\nA. Refactor - cleaner code\nB) Patch: faster"_s,
                  u"Which approach?"_s,
                  {{u"A"_s, u"Refactor"_s, u"cleaner code"_s}, {u"B"_s, u"Patch"_s, u"faster"_s}}},
        ParseCase{"DigitsGetLetters",
                  u"Pick a colour?\n1. Red\n2. Blue"_s,
                  u"Pick a colour?"_s,
                  {{u"A"_s, u"Red"_s, {}}, {u"B"_s, u"Blue"_s, {}}}},
        ParseCase{"FirstHyphenSplits",
                  u"How?\nA. Use x-y approach\nB. Other"_s,
                  u"How?"_s,
                  {{u"A"_s, u"Use x"_s, u"y approach"_s}, {u"B"_s, u"Other"_s, {}}}},
        ParseCase{"AtMostFourOptions",
                  u"Which?\nA. one\nB. two\nC. three\nD. four\nA. five\nB. six"_s,
                  u"Which?"_s,
                  {{u"A"_s, u"one"_s, {}},
                   {u"B"_s, u"two"_s, {}},
                   {u"C"_s, u"three"_s, {}},
                   {u"D"_s, u"four"_s, {}}}},
        ParseCase{"TrailingLineTakenAsOption",
                  u"Which?\nA. one\nB. two\nThanks!"_s,
                  u"Which?"_s,
                  {{u"A"_s, u"one"_s, {}}, {u"B"_s, u"two"_s, {}}, {u"C"_s, u"Thanks!"_s, {}}}},
        ParseCase{"BoldMarkerStaysInLabel",
                  u"Which?\n- **A. Fast** route\n- **B. Safe** route"_s,
                  u"Which?"_s,
                  {{u"A"_s, u"**A. Fast** route"_s, {}}, {u"B"_s, u"**B. Safe** route"_s, {}}}},
        ParseCase{
            "BoldLetterMarkers",
            u"Which cache should I use?\n- **A**: Redis \u2013 fast and shared\n- **B**: Local LRU cache\n"
            u"- **C.** Memcached\n**D)** None"_s,
            u"Which cache should I use?"_s,
            {{u"A"_s, u"Redis"_s, u"fast and shared"_s},
             {u"B"_s, u"Local LRU cache"_s, {}},
             {u"C"_s, u"Memcached"_s, {}},
             {u"D"_s, u"None"_s, {}}}},
        ParseCase{"ParenthesisedAndBulletedLetters",
                  u"Which layout?\n(A) Sidebar\n- B) Tabs - simpler\n* (c) **Both**"_s,
                  u"Which layout?"_s,
                  {{u"A"_s, u"Sidebar"_s, {}}, {u"B"_s, u"Tabs"_s, u"simpler"_s}, {u"C"_s, u"Both"_s, {}}}},
        ParseCase{"BoldWordsAreNoLetterMarkers",
                  u"Which one?\n- **Database**: Postgres\n- **Cache**: none"_s,
                  u"Which one?"_s,
                  {{u"A"_s, u"**Database**: Postgres"_s, {}}, {u"B"_s, u"**Cache**: none"_s, {}}}},
        ParseCase{"BlankLinesAndIndentsIgnored",
                  u"Intro?\n\n  a) first  \n\n\tb) second\n"_s,
                  u"Intro?"_s,
                  {{u"A"_s, u"first"_s, {}}, {u"B"_s, u"second"_s, {}}}},
        ParseCase{"SingleOptionWalksOn",
                  u"Is it?\nA. one\nplain\nplain\nplain\nSecond question?\nA. x\nB. y"_s,
                  u"Second question?"_s,
                  {{u"A"_s, u"x"_s, {}}, {u"B"_s, u"y"_s, {}}}},
        ParseCase{"NumberedQuestions",
                  u"1. What is the target platform?\n2. Do you need offline support?"_s,
                  u"Clarifying Questions"_s,
                  {{u"A"_s, u"What is the target platform?"_s, {}},
                   {u"B"_s, u"Do you need offline support?"_s, {}}}},
        ParseCase{"ThreeShortQuestionsTakenByClassic",
                  u"1. Scope?\n2. Budget?\n3. Deadline?"_s,
                  u"1. Scope?"_s,
                  {{u"A"_s, u"Budget?"_s, {}}, {u"B"_s, u"Deadline?"_s, {}}}},
        ParseCase{"NumbersPastFourAreQuestions",
                  u"5. Scope?\n6. Budget?\n7. Deadline?"_s,
                  u"Clarifying Questions"_s,
                  {{u"A"_s, u"Scope?"_s, {}}, {u"B"_s, u"Budget?"_s, {}}, {u"C"_s, u"Deadline?"_s, {}}}},
        ParseCase{"AtMostSixQuestions",
                  numberedQuestions(5, 12),
                  u"Clarifying Questions"_s,
                  {{u"A"_s, u"Question number 5?"_s, {}},
                   {u"B"_s, u"Question number 6?"_s, {}},
                   {u"C"_s, u"Question number 7?"_s, {}},
                   {u"D"_s, u"Question number 8?"_s, {}},
                   {u"E"_s, u"Question number 9?"_s, {}},
                   {u"F"_s, u"Question number 10?"_s, {}}}},
        ParseCase{"BoldNumberedQuestion",
                  u"1. **Which database?**\n2. **Any auth?**"_s,
                  u"Clarifying Questions"_s,
                  {{u"A"_s, u"Which database?"_s, {}}, {u"B"_s, u"Any auth?"_s, {}}}},
        ParseCase{"PlainAnswer", u"Done. The build passes and the tests are green."_s, std::nullopt, {}},
        ParseCase{"QuestionWithoutOptions", u"Shall I go on?\nI can also add tests."_s, std::nullopt, {}},
        ParseCase{"ListWithoutQuestion", u"Steps:\n1. build\n2. test"_s, std::nullopt, {}},
        ParseCase{"OneNumberedQuestion", u"Summary first.\n1. Is that right?"_s, std::nullopt, {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(QuestionParser, EachParseMakesNewOptionIds) {
    const QString text = u"Which?\nA. one\nB. two"_s;
    const auto first = QuestionParser::parse(text);
    const auto second = QuestionParser::parse(text);
    ASSERT_TRUE(first && second);
    // The same text gives new ids, so an option from an earlier parse cannot be found again by its
    // id.
    EXPECT_NE(first->options[0].id, second->options[0].id);
    EXPECT_NE(first->options[0].id, first->options[1].id);
}

TEST(QuestionParser, LooksLikeOptionsInspectsOnlyTheFirstFourLines) {
    EXPECT_FALSE(QuestionParser::looksLikeOptions({}));
    EXPECT_TRUE(QuestionParser::looksLikeOptions({u"A. x"_s, u"b) y"_s}));
    // A bold marker counts even when its closing asterisks are missing.
    EXPECT_TRUE(QuestionParser::looksLikeOptions({u"- **C"_s, u"**D."_s}));
    // The fifth line is not looked at, so A is the one marker found, and one is not enough.
    EXPECT_FALSE(QuestionParser::looksLikeOptions({u"A. x"_s, u"no"_s, u"no"_s, u"no"_s, u"B. y"_s}));
    // E and 5 lie past the accepted A to D and 1 to 4, and the last line has no space after its
    // dot.
    EXPECT_FALSE(QuestionParser::looksLikeOptions({u"E. x"_s, u"5. y"_s, u"A.x"_s}));
    EXPECT_TRUE(QuestionParser::looksLikeOptions({u"- **A**: x"_s, u"(B) y"_s}));
    EXPECT_TRUE(QuestionParser::looksLikeOptions({u"- A) x"_s, u"* b. y"_s}));
    // Two of the three lines use E, so even if the bare bold A counted, there would be fewer than
    // the two markers needed.
    EXPECT_FALSE(QuestionParser::looksLikeOptions({u"(E) x"_s, u"**A**"_s, u"- **E**: z"_s}));
}

class QuestionOptionGridTest : public testing::Test {
protected:
    // Letters run on from A by index. The first option alone gets a description, so one question
    // covers buttons with and without that text.
    static ParsedQuestion question(int optionCount) {
        ParsedQuestion parsed{.questionText = u"Which?"_s, .options = {}};
        for (int i = 0; i < optionCount; ++i) {
            parsed.options.append({.id = QUuid::createUuid(),
                                   .letter = QString(QChar(u'A' + i)),
                                   .label = u"Option %1"_s.arg(i),
                                   .description = i == 0 ? u"the first"_s : QString()});
        }
        return parsed;
    }

    // Declared first so that the folder outlives the settings file kept in it, and the settings
    // outlive the theme that is built on them.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(u"defaults.json"_s)};
    ThemeManager theme{defaults};
};

TEST_F(QuestionOptionGridTest, TwoOptionsStackInOneColumnAndThreeInTwo) {
    QuestionOptionGrid two(theme, question(2));
    QuestionOptionGrid three(theme, question(3));
    EXPECT_EQ(two.columnCount(), 1);
    EXPECT_EQ(three.columnCount(), 2);
    three.resize(500, 200);
    three.show();
    // Button positions mean something once the layout has run, which takes a shown widget and a
    // turn of the event loop.
    QCoreApplication::processEvents();
    const QList<QAbstractButton*> buttons = three.optionButtons();
    ASSERT_EQ(buttons.size(), 3);
    // The buttons fill the grid row by row: 0 and 1 share the first row, and 2 starts the next
    // one.
    EXPECT_EQ(buttons[0]->y(), buttons[1]->y());
    EXPECT_LT(buttons[0]->x(), buttons[1]->x());
    EXPECT_GT(buttons[2]->y(), buttons[0]->y());
}

TEST_F(QuestionOptionGridTest, AClickReportsThatOptionAndTextsArePlain) {
    ParsedQuestion parsed = question(2);
    // A label widget left to detect the format itself would render this as bold, so it shows
    // whether plain text is really set.
    parsed.options[1].label = u"<b>bold</b>"_s;
    QuestionOptionGrid grid(theme, parsed);
    grid.resize(400, 200);
    grid.show();
    QSignalSpy selected(&grid, &QuestionOptionGrid::optionSelected);
    QTest::mouseClick(grid.optionButtons()[1], Qt::LeftButton);
    ASSERT_EQ(selected.size(), 1);
    // Compares the whole option carried by the signal, not just its letter or its position.
    EXPECT_EQ(selected[0][0].value<QuestionOption>(), parsed.options[1]);

    // The grid hands out its buttons as the base type. The cast is unchecked, so it holds as long
    // as the grid builds its options from this button class.
    const auto* first = static_cast<QuestionOptionButton*>(grid.optionButtons()[0]);
    const auto* second = static_cast<QuestionOptionButton*>(grid.optionButtons()[1]);
    ASSERT_NE(first->descriptionText(), nullptr);
    EXPECT_EQ(first->descriptionText()->text(), u"the first"_s);
    // An option without a description shows its label alone.
    EXPECT_EQ(second->descriptionText(), nullptr);
    EXPECT_EQ(second->labelText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(second->labelText()->text(), u"<b>bold</b>"_s);
}

} // namespace
} // namespace tolva
