#include "brain/semantic_memory_store.h"
#include "support/qt_printers.h"
#include "tools/exec/semantic_tools.h"
#include "tools/exec/tool_harness.h"

#include <QUuid>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::TemporaryProject;

QString run(const SynchronousToolExecutor& executor, const QJsonObject& arguments,
            const QString& workingDirectory = {}) {
    ToolContext context;
    context.workingDirectory = workingDirectory;
    return executor.run(ToolArguments(arguments), context);
}

SemanticMemoryEntry entry(const QString& timestamp, const QString& text) {
    SemanticMemoryEntry planted;
    planted.id = QUuid::createUuid();
    planted.conversationId = QStringLiteral("c1");
    planted.timestamp = timestamp;
    planted.text = text;
    planted.vector = TextEmbedder::local().embed(text).value_or(QList<float>());
    return planted;
}

// A project whose memory holds seven runs, one about each subject, oldest first.
class SemanticSearch : public testing::Test {
protected:
    SemanticSearch() {
        const QStringList subjects{
            QStringLiteral("linker errors in the release build"),
            QStringLiteral("keychain access for the api key"),
            QStringLiteral("refactor of the parser module"),
            QStringLiteral("flaky network tests on ci"),
            QStringLiteral("dark mode colours of the sidebar"),
            QStringLiteral("migration of the sqlite schema"),
            QStringLiteral("localization of the settings window"),
        };
        QList<SemanticMemoryEntry> entries;
        for (qsizetype i = 0; i < subjects.size(); ++i) {
            entries.append(entry(QStringLiteral("2026-01-0%1T10:00:00Z").arg(i + 1), subjects[i]));
        }
        project.write(QStringLiteral(".tolva/memory/semantic.json"), encodeSemanticMemoryFileJson(entries));
    }

    qsizetype blocks(const QString& answer) const { return answer.count(QStringLiteral("\n   ")); }

    TemporaryProject project;
    SemanticSearchExecutor search;
};

TEST_F(SemanticSearch, ListsTheClosestEntriesBestFirstInItsFixedLayout) {
    EXPECT_EQ(run(search, {{"query", "sqlite schema migration"}, {"limit", 1}}, project.root()),
              QStringLiteral("Semantic search results for 'sqlite schema migration' (1 matches, by shared "
                             "words: no embedding model is installed):\n"
                             "\n1. [2026-01-06T10:00:00Z]\n   migration of the sqlite schema\n"));
    TemporaryProject two;
    two.write(QStringLiteral(".tolva/memory/semantic.json"),
              encodeSemanticMemoryFileJson(
                  {entry(QStringLiteral("older"), QStringLiteral("dark mode colours")),
                   entry(QStringLiteral("newer"), QStringLiteral("linker errors again"))}));
    EXPECT_EQ(run(search, {{"query", "linker errors"}}, two.root()),
              QStringLiteral("Semantic search results for 'linker errors' (2 matches, by shared words: no "
                             "embedding model is installed):\n"
                             "\n1. [newer]\n   linker errors again\n"
                             "\n2. [older]\n   dark mode colours\n"));
}

TEST_F(SemanticSearch, TheLimitComesFromLimitThenTopKElseFive) {
    struct Row {
        const char* name;
        QJsonObject arguments;
        qsizetype blocks;
    };
    const Row rows[] = {
        {"no limit", {{"query", "tests"}}, 5},
        {"limit 3", {{"query", "tests"}, {"limit", 3}}, 3},
        {"limit as a text counts as absent", {{"query", "tests"}, {"limit", "3"}}, 5},
        {"top_k when limit is absent", {{"query", "tests"}, {"top_k", 2}}, 2},
        {"limit before top_k", {{"query", "tests"}, {"limit", 1}, {"top_k", 4}}, 1},
        {"more than there are", {{"query", "tests"}, {"limit", 50}}, 7},
        {"limit 0", {{"query", "tests"}, {"limit", 0}}, 0},
        {"a negative limit", {{"query", "tests"}, {"limit", -1}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString answer = run(search, row.arguments, project.root());
        EXPECT_EQ(blocks(answer), row.blocks);
        if (row.blocks == 0) {
            EXPECT_EQ(
                answer,
                QStringLiteral("No semantic matches found for 'tests' by shared words: no embedding model is "
                               "installed. Try grep_search for exact text matches."));
        }
    }
}

TEST_F(SemanticSearch, ShowsTheFirst200CharactersOfAnEntryWithoutAMarker) {
    // Letters with a combining accent: 500 characters, 1000 code units.
    QString text;
    for (int i = 0; i < 500; ++i) {
        text += QStringLiteral("e\u0301");
    }
    project.write(QStringLiteral(".tolva/memory/semantic.json"),
                  encodeSemanticMemoryFileJson({entry(QStringLiteral("t"), QStringLiteral("long ") + text)}));
    const QString answer = run(search, {{"query", "long"}}, project.root());
    const QString shown = QStringLiteral("long ") + text.left(2 * 195);
    EXPECT_EQ(answer, QStringLiteral("Semantic search results for 'long' (1 matches, by shared words: no "
                                     "embedding model is installed):\n\n1. [t]\n   ") +
                          shown + u'\n');
}

TEST_F(SemanticSearch, TheFolderIsTheGivenDirectoryElseTheWorkingDirectory) {
    TemporaryProject other;
    const QString relative =
        QStringLiteral("../") + QFileInfo(project.root()).fileName() + QStringLiteral("/./");
    EXPECT_EQ(blocks(run(search, {{"query", "ci"}, {"directory", relative}}, other.root())), 5);
    EXPECT_EQ(blocks(run(search, {{"query", "ci"}, {"directory", project.root()}})), 5);
    // A folder without memory, or with a memory file that does not decode.
    EXPECT_TRUE(
        run(search, {{"query", "ci"}}, other.root()).startsWith(u"No semantic matches found for 'ci'"));
    other.write(QStringLiteral(".tolva/memory/semantic.json"), "{not json");
    EXPECT_TRUE(
        run(search, {{"query", "ci"}}, other.root()).startsWith(u"No semantic matches found for 'ci'"));
    EXPECT_EQ(other.read(QStringLiteral(".tolva/memory/semantic.json")), QByteArray("{not json"));
}

TEST_F(SemanticSearch, NeedsAQueryAndAFolder) {
    EXPECT_EQ(run(search, {}, project.root()), QStringLiteral("Error: missing 'query' parameter"));
    EXPECT_EQ(run(search, {{"query", 7}}, project.root()),
              QStringLiteral("Error: missing 'query' parameter"));
    EXPECT_EQ(run(search, {{"query", "ci"}}),
              QStringLiteral("Error: no directory specified and no working directory set"));
    // An empty query is a query.
    EXPECT_EQ(blocks(run(search, {{"query", ""}}, project.root())), 5);
}

TEST(GenerateEmbeddings, ShowsTheSizeAndTenValuesOrSaysWhenThereIsNone) {
    const GenerateEmbeddingsExecutor embeddings;
    const QString answer = run(embeddings, {{"text", "release build linker"}});
    const QList<float> vector = *TextEmbedder::local().embed(QStringLiteral("release build linker"));
    QStringList values;
    for (int i = 0; i < 10; ++i) {
        values.append(QString::asprintf("%.6f", double(vector[i])));
    }
    EXPECT_EQ(answer,
              QStringLiteral("Embedding (%1 dimensions, by shared words: no embedding model is installed): [")
                      .arg(vector.size()) +
                  values.join(QStringLiteral(", ")) + QStringLiteral(", ...]"));
    // Nothing to embed: counted in characters, and no "Error: ".
    EXPECT_EQ(run(embeddings, {{"text", "?! \U0001F600"}}),
              QStringLiteral(
                  "Generated embedding for text (4 chars). Sentence embedding not available for this input "
                  "(by shared words: no embedding model is installed)."));
    EXPECT_EQ(run(embeddings, {}), QStringLiteral("Error: missing 'text' parameter"));
}

TEST(SummarizeText, KeepsTheLeadingSentencesByTheBudget) {
    const QString four = QStringLiteral("Alpha. Beta! Gamma? Delta.");
    struct Row {
        const char* name;
        QJsonObject arguments;
        QString answer;
    };
    const Row rows[] = {
        {"no mark at all",
         {{"text", "hello world"}},
         QStringLiteral("Summary (11 chars \u2192 12 chars):\nhello world.")},
        {"two by default",
         {{"text", four}},
         QStringLiteral("Summary (26 chars \u2192 12 chars):\nAlpha. Beta.")},
        {"400 allows five",
         {{"text", four}, {"max_length", 400}},
         QStringLiteral("Summary (26 chars \u2192 26 chars):\nAlpha. Beta. Gamma. Delta.")},
        {"100 allows one",
         {{"text", four}, {"max_length", 100}},
         QStringLiteral("Summary (26 chars \u2192 6 chars):\nAlpha.")},
        {"0 allows one",
         {{"text", four}, {"max_length", 0}},
         QStringLiteral("Summary (26 chars \u2192 6 chars):\nAlpha.")},
        {"a negative length allows one",
         {{"text", four}, {"max_length", -400}},
         QStringLiteral("Summary (26 chars \u2192 6 chars):\nAlpha.")},
        {"a length as text counts as absent",
         {{"text", four}, {"max_length", "400"}},
         QStringLiteral("Summary (26 chars \u2192 12 chars):\nAlpha. Beta.")},
        {"only marks", {{"text", "..."}}, QStringLiteral("Summary (3 chars \u2192 1 chars):\n.")},
        {"a decimal point ends a sentence",
         {{"text", "Pi is 3.14 roughly"}},
         QStringLiteral("Summary (18 chars \u2192 20 chars):\nPi is 3. 14 roughly.")},
        {"pieces are trimmed of line breaks",
         {{"text", "\n  One \n.\t\nTwo\n"}},
         QStringLiteral("Summary (15 chars \u2192 9 chars):\nOne. Two.")},
        {"characters as people count them",
         {{"text", "e\u0301t\u00e9 \U0001F600"}},
         QStringLiteral("Summary (5 chars \u2192 6 chars):\ne\u0301t\u00e9 \U0001F600.")},
        {"a path is only text",
         {{"text", "/etc/passwd"}},
         QStringLiteral("Summary (11 chars \u2192 12 chars):\n/etc/passwd.")},
    };
    const SummarizeTextExecutor summarize;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(summarize, row.arguments), row.answer);
    }
    EXPECT_EQ(run(summarize, {{"text", 3}}), QStringLiteral("Error: missing 'text' parameter"));
}

} // namespace
} // namespace tolva
