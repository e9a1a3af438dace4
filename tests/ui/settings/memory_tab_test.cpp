// The Project Memory tab over real memory files: its counts against jq's, and
// what counting and "Clear all" leave on disk.
#include "brain/memory_store.h"
#include "brain/semantic_memory_store.h"
#include "settings_fixture.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/memory_entry_count.h"
#include "ui/settings/memory_tab.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::readAll;

// jq's `.entries|length` of the file; -1 when jq refuses it.
qint64 jqLength(const QString& path) {
    QProcess jq;
    jq.start(QStringLiteral("jq"), {QStringLiteral(".entries|length"), path});
    // The time limit keeps a stuck jq from holding up the test run. A jq that could not be started
    // fails this expectation too.
    EXPECT_TRUE(jq.waitForFinished(test::hangBoundMs()));
    bool ok = false;
    const qint64 length = jq.readAllStandardOutput().trimmed().toLongLong(&ok);
    // Both conditions are needed: jq exits with an error for broken JSON, and `ok` is false when
    // the output is no number. An object without "entries" gives 0 and not -1, since jq takes the
    // length of null as 0.
    return jq.exitCode() == 0 && ok ? length : -1;
}

// The text is full of escaped quotes, brackets and braces, so a counter that lost track of being
// inside a string would get the number wrong.
QList<MemoryEntry> summaries(int n) {
    QList<MemoryEntry> entries;
    for (int i = 0; i < n; ++i) {
        entries.append({QUuid::createUuid(), QStringLiteral("c"), QStringLiteral("2026-12-15T10:00:00Z"),
                        QStringLiteral("User: [\"x\", {\"y\": \"]\"}]\nActions: %1").arg(i)});
    }
    return entries;
}

// The entries hold commas that separate no entries: one in the text and two in the nested vector,
// which also has a number with an exponent.
QList<SemanticMemoryEntry> vectors(int n) {
    QList<SemanticMemoryEntry> entries;
    for (int i = 0; i < n; ++i) {
        entries.append({QUuid::createUuid(),
                        QStringLiteral("c"),
                        QStringLiteral("2026-12-15T10:00:00Z"),
                        QStringLiteral("text, with a comma"),
                        {0.5F, -1.25e-3F, 3.0F},
                        0.9,
                        std::nullopt,
                        2});
    }
    return entries;
}

TEST(MemoryEntryCounter, CountsTheEntriesArrayOfWellFormedObjectsOnly) {
    // The second row counts 6: 1, the object, the string, null, true and -0.5e+3. The commas in
    // [2,3] and in "x,]\"" do not count, being nested or quoted. Only the top-level "entries"
    // array matters, and a syntax error anywhere gives 0 for the whole text, even behind a
    // complete array, as in the row that ends in "x".
    const struct {
        const char* text;
        qint64 count;
    } cases[] = {
        {R"({"entries":[]})", 0},
        {R"( {"entries" : [1, {"a":[2,3]}, "x,]\"", null, true, -0.5e+3] } )", 6},
        {R"({"other":[1,2,3],"nested":{"entries":[1]},"entries":[{}]})", 1},
        // The last of two keys counts, as it does for a JSON reader.
        {R"({"entries":[1,2],"entries":[1]})", 1},
        {R"({"entries":["\u00e9\n"]})", 1},
        {R"({"entries":{"a":1}})", 0},
        {R"({"entries":"[1,2]"})", 0},
        {R"({"entries_":[1]})", 0},
        {R"([1,2])", 0},
        {R"({"entries":[1,2])", 0},
        {R"({"entries":[1,2]} x)", 0},
        {R"({"entries":[1,,2]})", 0},
        {R"({"entries":[1,2,]})", 0},
        {R"({"entries":[01]})", 0},
        {R"({"entries":[tru]})", 0},
        {R"({"entries":["a\x"]})", 0},
        {"{\"entries\":[\"a\tb\"]}", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MemoryEntryCounter whole;
        whole.feed(c.text, std::strlen(c.text));
        // Only finish() can give the count: until then, text such as {"entries":[1,2] may still be
        // completed or turn out to be cut off.
        EXPECT_EQ(whole.finish(), c.count);
        // Pieces of any size give the same count.
        MemoryEntryCounter bytewise;
        for (const char* p = c.text; *p != '\0'; ++p) {
            // One byte per call cuts every key, escape, number and literal apart, so the counter
            // must carry its whole state from one feed to the next. For the empty text, feed is
            // not called at all.
            bytewise.feed(p, 1);
        }
        EXPECT_EQ(bytewise.finish(), c.count);
    }
}

// Runs the tab on a project folder inside the test's own home. The path helpers only build names
// and create nothing, so a test decides for itself what exists before the tab counts.
class MemoryTabTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    MemoryTab& openTab(const QString& workingDirectory) {
        // The folder is set before the tab opens, so the first count is already the one for this
        // folder.
        viewModel().setWorkingDirectory(workingDirectory);
        open(SettingsTab::memory);
        MemoryTab& shown = tab<MemoryTab>();
        // Returns once no count is running, so callers can read the numbers at once. Without a
        // folder the condition holds from the start.
        EXPECT_TRUE(pumpUntil([&] { return !shown.counts().isCounting(); }));
        return shown;
    }
    QString project() const { return h.home.file(QStringLiteral("proj")); }
    QString summariesFile() const { return project() + QStringLiteral("/.tolva/memory/summaries.json"); }
    QString semanticFile() const { return project() + QStringLiteral("/.tolva/memory/semantic.json"); }
};

TEST_F(MemoryTabTest, TheCountsAreJqsForAFolderWrittenWithATildeAndATrailingSlash) {
    ASSERT_TRUE(QDir().mkpath(project()));
    MemoryStore(project()).saveEntries(summaries(7));
    SemanticMemoryStore(project()).saveEntries(vectors(3));
    // The home folder is the test's own.
    MemoryTab& tab = openTab(QStringLiteral("~/proj/"));
    // jq is a second, independent reader of the same files. The text with 7 and 3 below then ties
    // both to what was written.
    EXPECT_EQ(tab.counts().count(),
              (ProjectMemoryCount{jqLength(summariesFile()), jqLength(semanticFile())}));
    EXPECT_EQ(tab.countText(), QStringLiteral("7 plain-text entries\n3 semantic vectors"));
    // isHidden() reports the widget's own flag, whether or not the window around it is on screen.
    EXPECT_FALSE(tab.clearAllButton().isHidden());
    EXPECT_TRUE(tab.noDirectoryHint().isHidden());
}

TEST_F(MemoryTabTest, AFileThatIsNotJsonCountsZeroAndIsLeftAsItWas) {
    h.home.write(QStringLiteral("proj/.tolva/memory/summaries.json"), "{\"entries\": [1, 2");
    // The other file is sound and must still be counted: one unreadable file does not spoil both
    // numbers.
    SemanticMemoryStore(project()).saveEntries(vectors(2));
    MemoryTab& tab = openTab(project());
    EXPECT_EQ(tab.counts().count(), (ProjectMemoryCount{0, 2}));
    EXPECT_EQ(readAll(summariesFile()), QByteArray("{\"entries\": [1, 2"));
    // jq refuses the file where the tab says 0, so the expected count above is written out and not
    // taken from jqLength.
    EXPECT_EQ(jqLength(summariesFile()), -1);
}

TEST_F(MemoryTabTest, CountingCreatesNothingAndClearAllCreatesBothFilesEmpty) {
    ASSERT_TRUE(QDir().mkpath(project()));
    // With semantic memory off, its file is cleared all the same.
    h.defaults.set(QStringLiteral("SemanticMemoryEnabled"), false);
    MemoryTab& tab = openTab(project());
    EXPECT_EQ(tab.counts().count(), ProjectMemoryCount{});
    // Opening the tab and counting must not even create the project's .tolva folder.
    EXPECT_FALSE(QFileInfo::exists(project() + QStringLiteral("/.tolva")));

    tab.clearAllButton().click();
    // Waits for both files, since one may appear before the other. Reading as soon as the first
    // was there could miss the second.
    ASSERT_TRUE(
        pumpUntil([&] { return QFileInfo::exists(summariesFile()) && QFileInfo::exists(semanticFile()); }));
    EXPECT_EQ(jqLength(summariesFile()), 0);
    EXPECT_EQ(jqLength(semanticFile()), 0);
    EXPECT_EQ(tab.countText(), QStringLiteral("0 plain-text entries\n0 semantic vectors"));
}

TEST_F(MemoryTabTest, ACountStartedBeforeClearAllNeverShowsAfterIt) {
    ASSERT_TRUE(QDir().mkpath(project()));
    MemoryStore(project()).saveEntries(summaries(5));
    MemoryTab& tab = openTab(project());
    // Makes sure that the tab starts from 5, so that a stale count would differ from the zeros of
    // the clearing.
    ASSERT_EQ(tab.counts().count().summaries, 5);
    // The count reads 5, but the clearing asked after it overtakes it: only
    // the clearing's zeros are shown.
    tab.counts().refresh(project());
    tab.clearAllButton().click();
    // Records each change from here on, not just the last value, so a 5 that showed up briefly
    // would be caught as well.
    QList<ProjectMemoryCount> shown;
    QObject::connect(&tab.counts(), &ProjectMemoryCounts::changed, &tab,
                     [&] { shown.append(tab.counts().count()); });
    ASSERT_TRUE(pumpUntil([&] { return !shown.isEmpty(); }));
    // Gives a late result of the overtaken count the chance to arrive before the list is checked
    // for exactly one change.
    settle();
    EXPECT_THAT(shown, ::testing::ElementsAre(ProjectMemoryCount{}));
    EXPECT_FALSE(tab.counts().isCounting());
    EXPECT_EQ(jqLength(summariesFile()), 0);
    // Overtaking concerns only the older count: one asked for after the clearing runs to its end
    // and reads the emptied files.
    tab.counts().refresh(project());
    ASSERT_TRUE(pumpUntil([&] { return !tab.counts().isCounting(); }));
    EXPECT_EQ(tab.counts().count(), ProjectMemoryCount{});
}

TEST_F(MemoryTabTest, WithoutAWorkingDirectoryNothingIsReadOrMade) {
    MemoryTab& tab = openTab(QString());
    EXPECT_FALSE(tab.counts().isCounting());
    EXPECT_EQ(tab.counts().count(), ProjectMemoryCount{});
    EXPECT_FALSE(tab.noDirectoryHint().isHidden());
    EXPECT_TRUE(tab.clearAllButton().isHidden());
    // A click that reaches the hidden button starts nothing.
    tab.clearAllButton().click();
    EXPECT_FALSE(tab.counts().isCounting());
    settle();
    EXPECT_FALSE(QFileInfo::exists(h.home.file(QStringLiteral(".tolva/memory"))));
    // A missing folder could end up as the home folder or as the current directory, so both places
    // are checked.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/.tolva/memory")));

    // Project memory off hides the rest; the counts are still asked for.
    tab.projectMemorySwitch().click();
    EXPECT_EQ(h.defaults.boolean(QStringLiteral("ProjectMemoryEnabled")), false);
    // With the tab already open, a new working directory starts a count by itself, and the next
    // line sees it running before any event has been handled.
    viewModel().setWorkingDirectory(project());
    EXPECT_TRUE(tab.counts().isCounting());
    // Waits the count out, so that the test does not end while it is still running.
    ASSERT_TRUE(pumpUntil([&] { return !tab.counts().isCounting(); }));
}

} // namespace
} // namespace tolva
