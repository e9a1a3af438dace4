/*
 * Follows a conversation from its messages to the project's memory files. A table pins the text
 * that sums up the tool calls, a recording store shows which request and answer are saved
 * together, and a fixture drives whole runs and reads the JSON left under the project folder. In a
 * whole run the model's turns are queued, a request is sent and the run is finished before stored
 * entries are compared. Folder and defaults last for a whole test, so a loop over cases must clear
 * them itself.
 */
#include "agent_scenario.h"
#include "brain/text_embedder.h"
#include "engine/project_memory.h"
#include "engine/project_memory_files.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::SseScript;

// Makes one assistant message with empty text. Each id is taken before its call is appended, so
// the first is call_0, and the numbering starts again in the next message.
Message callsOf(const QList<std::pair<QString, QString>>& calls) {
    QList<ToolCall> list;
    for (const auto& [name, arguments] : calls) {
        list.append(ToolCall{QStringLiteral("call_%1").arg(list.size()), name, arguments});
    }
    return Message::make(Message::Role::assistant, QString(), std::nullopt, list);
}

// The value goes into the JSON text without escaping, so it must hold no quote or backslash.
QString path(const QString& value) {
    return QStringLiteral("{\"path\":\"%1\"}").arg(value);
}
QString command(const QString& value) {
    return QStringLiteral("{\"command\":\"%1\"}").arg(value);
}

TEST(ToolCallSummary, CountsCallsByKindWithTheFirstFilesAndCommands) {
    // The two batch cases belong together: a batch read adds one to the count, but the part is
    // written only when a single read is there too. One batch alone gives nothing, one batch and
    // one read give "Read 2 files".
    struct Case {
        const char* name;
        QList<Message> messages;
        QString summary;
    };
    // Counts are of calls, while the names in brackets are distinct, cut to the last part of the
    // path, and taken from reads and deletes as well as edits. In the second case two edits of
    // docs/guide.md and one read of README.md give "Edited 2 files (README.md, guide.md)".
    const QList<Case> cases{
        {"no calls", {Message::make(Message::Role::assistant, QStringLiteral("hi"))}, QString()},
        {"edits before reads, names in first-seen order",
         {callsOf({{QStringLiteral("read_file"), path(QStringLiteral("README.md"))},
                   {QStringLiteral("edit_file"), path(QStringLiteral("docs/guide.md"))}}),
          callsOf({{QStringLiteral("edit_file"), path(QStringLiteral("docs/guide.md"))}})},
         QStringLiteral("Edited 2 files (README.md, guide.md), Read 1 file")},
        {"only the first five files are named",
         {callsOf({{QStringLiteral("write_file"), path(QStringLiteral("a"))},
                   {QStringLiteral("write_file"), path(QStringLiteral("b"))},
                   {QStringLiteral("write_file"), path(QStringLiteral("c"))},
                   {QStringLiteral("write_file"), path(QStringLiteral("d"))},
                   {QStringLiteral("write_file"), path(QStringLiteral("e"))},
                   {QStringLiteral("write_file"), path(QStringLiteral("f"))},
                   {QStringLiteral("create_file"), path(QStringLiteral("g"))}})},
         QStringLiteral("Edited 7 files (a, b, c, d, e)")},
        {"one command word for two git commands",
         {callsOf({{QStringLiteral("run_command"), command(QStringLiteral("git status"))},
                   {QStringLiteral("run_command"), command(QStringLiteral("git push"))}})},
         QStringLiteral("Ran 2 commands (git)")},
        {"batch reads alone give no part",
         {callsOf({{QStringLiteral("batch_read_files"), QStringLiteral("{}")}})},
         QString()},
        {"batch reads count with single reads",
         {callsOf({{QStringLiteral("batch_read_files"), QStringLiteral("{}")},
                   {QStringLiteral("read_file"), QStringLiteral("{}")}})},
         QStringLiteral("Read 2 files")},
        {"find and replace is a search",
         {callsOf({{QStringLiteral("find_and_replace"), QStringLiteral("{}")}})},
         QStringLiteral("Searched 1x")},
        {"uncounted tools give nothing",
         {callsOf({{QStringLiteral("list_directory"), path(QStringLiteral("x"))}})},
         QString()},
        {"arguments that are not JSON lose only their name",
         {callsOf({{QStringLiteral("edit_file"), QStringLiteral("not json")}})},
         QStringLiteral("Edited 1 file")},
        {"every kind, in order",
         {callsOf({{QStringLiteral("delete_file"), path(QStringLiteral("old.txt"))},
                   {QStringLiteral("web_search"), QStringLiteral("{}")},
                   {QStringLiteral("git_commit"), QStringLiteral("{}")},
                   {QStringLiteral("run_tests"), QStringLiteral("{}")},
                   {QStringLiteral("run_command"), command(QStringLiteral("make"))},
                   {QStringLiteral("grep_search"), QStringLiteral("{}")},
                   {QStringLiteral("read_file"), path(QStringLiteral("a.txt"))},
                   {QStringLiteral("append_file"), path(QStringLiteral("a.txt"))}})},
         QStringLiteral(
             "Edited 1 file (old.txt, a.txt), Read 1 file, Searched 1x, Ran 1 command (make), Ran tests, "
             "Committed, Web search 1x, Deleted 1 file")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProjectMemory::buildToolCallSummary(c.messages), c.summary) << c.name;
    }
}

// Keeps what it is given.
class RecordingStore final : public ProjectMemoryStore {
public:
    std::optional<QString> budgetedMemoryBlock(const QString&, qint64) const override { return std::nullopt; }
    void addEntry(const QString& conversationId, const QString& userMessage, const QString& assistantContent,
                  const QString& toolCallSummary) override {
        // The expected row in the test below relies on this order of the four values.
        entries.append({conversationId, userMessage, assistantContent, toolCallSummary});
    }
    QList<QStringList> entries;
};

TEST(ProjectMemorySave, PairsTheLastRequestWithTheLastAnswerInEveryStore) {
    const auto first = std::make_shared<RecordingStore>();
    const auto second = std::make_shared<RecordingStore>();
    Conversation conversation;
    // Given in lower case, but stored in upper case and without braces.
    conversation.id = QUuid::fromString(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));

    // Nothing without an answer.
    conversation.messages = {Message::make(Message::Role::user, QStringLiteral("Hello"))};
    ProjectMemory::save(conversation, {first, second});
    EXPECT_TRUE(first->entries.isEmpty());

    // The last answer may be older than the last request.
    conversation.messages = {Message::make(Message::Role::user, QStringLiteral("Read it")),
                             callsOf({{QStringLiteral("read_file"), path(QStringLiteral("a.txt"))}}),
                             Message::make(Message::Role::assistant, QStringLiteral("Read.")),
                             Message::make(Message::Role::user, QStringLiteral("Again"))};
    ProjectMemory::save(conversation, {first, second});
    // "Again" is paired with "Read.", which answered the request before it, and the summary still
    // counts the call made earlier in the conversation. One row is expected because the first save
    // added none.
    const QStringList expected{QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                               QStringLiteral("Again"), QStringLiteral("Read."),
                               QStringLiteral("Read 1 file")};
    EXPECT_EQ(first->entries, QList<QStringList>{expected});
    EXPECT_EQ(second->entries, QList<QStringList>{expected});
}

// Whole runs, with the stores of the project folder.
class ProjectMemoryAfterARun : public test::AgentScenario {
protected:
    // The view model is built anew with the project's stores among its dependencies. Routes,
    // allowlist and working directory are set after that, since settings made earlier would not
    // reach the new one.
    void SetUp() override {
        AgentScenario::SetUp();
        ChatViewModel::Dependencies dependencies = h.dependencies();
        dependencies.systemPromptSources.projectMemory = files;
        h.viewModel = std::make_unique<ChatViewModel>(dependencies);
        vm().setToolDispatchServices({.routes = routes});
        vm().setAppliedPresetToolAllowlist(kOfferedTools);
        QDir().mkpath(project());
        vm().setWorkingDirectory(project());
        serve(QStringLiteral("read_file"), QStringLiteral("# Title"));
    }
    // The view model holds on to the stores.
    ~ProjectMemoryAfterARun() override { h.viewModel.reset(); }

    QString project() const { return h.home.file(QStringLiteral("project")); }
    // A file that cannot be opened, text that is not JSON and an object without entries all give
    // an empty array, so a size of 0 does not tell them apart.
    QJsonArray entriesOf(const QString& file) const {
        QFile stored(project() + QStringLiteral("/.tolva/memory/") + file);
        if (!stored.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QJsonDocument::fromJson(stored.readAll()).object().value(QStringLiteral("entries")).toArray();
    }

    // A run takes two model turns, a call of read_file and then an answer in words. Both are
    // queued before the request is sent, so that the run finds them.
    void runOnce() {
        script(SseScript::toolCall(QStringLiteral("call_1"), QStringLiteral("read_file"),
                                   path(QStringLiteral("docs/README.md"))));
        script(SseScript::answer(QStringLiteral("The readme has a title.")));
        send(QStringLiteral("What is in the readme?"));
        ASSERT_TRUE(finishRuns());
    }

    // Built from the clock of h, which belongs to the base class and so exists earlier. On the way
    // out this member goes before h, which is why the destructor resets the view model first.
    ProjectMemoryFiles files{h.clock};
};

TEST_F(ProjectMemoryAfterARun, TheRunIsWrittenToBothStoresOfTheProject) {
    runOnce();
    const QString conversationId = uuidText(vm().currentConversation()->id);

    const QJsonArray summaries = entriesOf(QStringLiteral("summaries.json"));
    ASSERT_EQ(summaries.size(), 1);
    const QJsonObject summary = summaries[0].toObject();
    EXPECT_EQ(summary.value(QStringLiteral("conversationId")).toString(), conversationId);
    // The text holds the request and the actions, not the model's answer. The file has no name
    // here because file names are written only behind an edit count.
    EXPECT_EQ(summary.value(QStringLiteral("content")).toString(),
              QStringLiteral("User: What is in the readme?\nActions: Read 1 file"));
    // yyyy-MM-ddTHH:mm:ss is 19 characters, so left(19) drops whatever follows the seconds before
    // the Z is added.
    EXPECT_EQ(summary.value(QStringLiteral("timestamp")).toString(),
              h.clock.now().toDateTime().toString(Qt::ISODate).left(19) + u'Z');

    const QJsonArray semantic = entriesOf(QStringLiteral("semantic.json"));
    ASSERT_EQ(semantic.size(), 1);
    const QJsonObject entry = semantic[0].toObject();
    EXPECT_EQ(entry.value(QStringLiteral("text")).toString(),
              summary.value(QStringLiteral("content")).toString());
    EXPECT_EQ(entry.value(QStringLiteral("vector")).toArray().size(), HashedTrigramEmbedder::kDimension);
    EXPECT_EQ(entry.value(QStringLiteral("strength")).toDouble(), 1.0);

    // The next run's prompt recalls it.
    const QList<std::shared_ptr<ProjectMemoryStore>> stores = vm().activeMemoryStores();
    ASSERT_EQ(stores.size(), 2);
    // Only the end of the block is compared, which leaves the text in front of the entry open.
    const auto block = stores[0]->budgetedMemoryBlock(QStringLiteral("readme"), 2000);
    ASSERT_TRUE(block.has_value());
    EXPECT_TRUE(block->endsWith(QStringLiteral("User: What is in the readme?\nActions: Read 1 file")));
}

TEST_F(ProjectMemoryAfterARun, TheSettingsDecideWhatIsWritten) {
    struct Case {
        const char* name;
        std::optional<QJsonValue> projectMemory;
        std::optional<QJsonValue> semanticMemory;
        qsizetype summaries;
        qsizetype semantic;
    };
    // An empty optional leaves the key absent, which counts as on, and so does a value of the
    // wrong type such as the text "false". Project memory off stops both stores; semantic memory
    // off leaves the summaries, giving 1 and 0.
    const Case cases[] = {
        {"both absent", std::nullopt, std::nullopt, 1, 1},
        {"project memory off", QJsonValue(false), std::nullopt, 0, 0},
        {"project memory a text counts as absent", QJsonValue(QStringLiteral("false")), std::nullopt, 1, 1},
        {"semantic memory off", std::nullopt, QJsonValue(false), 1, 0},
    };
    for (const Case& c : cases) {
        // Entries left by the case before would add to the counts, and its keys would still apply,
        // since a case with an empty optional sets nothing.
        QDir(project() + QStringLiteral("/.tolva/memory")).removeRecursively();
        h.defaults.remove(ProjectMemory::kEnabledKey);
        h.defaults.remove(SystemPromptAssembler::kSemanticMemoryEnabledKey);
        if (c.projectMemory) {
            h.defaults.set(ProjectMemory::kEnabledKey, *c.projectMemory);
        }
        if (c.semanticMemory) {
            h.defaults.set(SystemPromptAssembler::kSemanticMemoryEnabledKey, *c.semanticMemory);
        }
        // The save looks through the whole conversation, so a new one keeps earlier requests and
        // calls out of this entry.
        vm().createNewConversation();
        runOnce();
        EXPECT_EQ(entriesOf(QStringLiteral("summaries.json")).size(), c.summaries) << c.name;
        EXPECT_EQ(entriesOf(QStringLiteral("semantic.json")).size(), c.semantic) << c.name;
    }
}

TEST_F(ProjectMemoryAfterARun, NothingIsWrittenWithoutAFolderOrAnAnswer) {
    // The folder must not even be created here, because the second half checks the same path
    // again.
    vm().setWorkingDirectory(QString());
    runOnce();
    EXPECT_FALSE(QDir(project() + QStringLiteral("/.tolva/memory")).exists());

    // A run stopped before its first turn leaves no answer to remember.
    vm().setWorkingDirectory(project());
    vm().createNewConversation();
    // The cancel follows the send at once, before finishRuns drives the run, so the conversation
    // holds a request without an answer. No model turn is scripted for it.
    send(QStringLiteral("Start"));
    vm().cancelCurrentRun();
    ASSERT_TRUE(finishRuns());
    EXPECT_FALSE(QDir(project() + QStringLiteral("/.tolva/memory")).exists());
}

} // namespace
} // namespace tolva
