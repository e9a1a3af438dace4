// The Workflow Presets and Project tabs, through the chat view model they act on.
#include "core/workflow_preset.h"
#include "settings_fixture.h"
#include "ui/settings/presets_tab.h"
#include "ui/settings/project_tab.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::ScriptedResponse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives two settings tabs through clicks and key presses, then compares the widgets with the chat
// view model and the stored defaults. Both fixtures inherit the shared settings fixture, and
// open() has to run before tab<T>() hands out the page. Preset tests that need their own list
// write it to the defaults before opening the tab. The longest one also sends chat messages to a
// scripted server to see which provider a stored selection really reaches. The project tests swap
// the folder dialog for a callback and follow a path from the field to the view model.
class PresetsTabTest : public ::testing::Test, protected test::SettingsFixture {};

TEST_F(PresetsTabTest, TheDefaultsApplyAndTheBadgeFollowsTheName) {
    open(SettingsTab::presets);
    PresetsTab& tab = this->tab<PresetsTab>();
    // The loop below indexes rows 0 to 3 and the clicks use rows 1 and 2, so a list of any other
    // size has to end the test here.
    ASSERT_EQ(tab.presets().size(), 4);
    QStringList names;
    for (const WorkflowPreset& preset : WorkflowPresetsStorage::defaultPresets()) {
        names.append(preset.name);
    }
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_EQ(tab.presets().at(i).name, names.at(i));
    }
    EXPECT_THAT(tab.activeNames(), IsEmpty());
    EXPECT_TRUE(tab.clearButton().isHidden());

    tab.applyButton(1)->click();
    EXPECT_EQ(viewModel().appliedPresetName(), tab.presets().at(1).name);
    EXPECT_THAT(tab.activeNames(), ElementsAre(tab.presets().at(1).name));
    EXPECT_FALSE(tab.clearButton().isHidden());
    // Row 2 is applied without clearing row 1 first. A list of exactly one name shows that the new
    // preset replaced the old one instead of joining it.
    tab.applyButton(2)->click();
    EXPECT_THAT(tab.activeNames(), ElementsAre(tab.presets().at(2).name));

    tab.clearButton().click();
    // Clearing has to leave no name at all; an empty string would not equal nullopt.
    EXPECT_EQ(viewModel().appliedPresetName(), std::nullopt);
    EXPECT_THAT(tab.activeNames(), IsEmpty());
    EXPECT_TRUE(tab.clearButton().isHidden());
}

// The badge is matched by name, not by row or content. One click on row 1 therefore marks row 0
// too, and activeNames() returns the shared name twice.
TEST_F(PresetsTabTest, TwoStoredPresetsOfOneNameAreBothActive) {
    QList<WorkflowPreset> stored = WorkflowPresetsStorage::defaultPresets().first(2);
    stored[1].name = stored[0].name;
    // A different model keeps the two entries unequal, so the name is the one thing that links
    // them in this test.
    stored[1].modelRawValue = QStringLiteral("no-such-model");
    QJsonArray encoded;
    for (const WorkflowPreset& preset : stored) {
        encoded.append(encodeWorkflowPreset(preset));
    }
    // The list is stored before the tab opens; the size check of 2 then proves the tab shows it
    // and not the four defaults.
    h.defaults.set(WorkflowPresetsStorage::kStorageKey, encoded);
    open(SettingsTab::presets);
    PresetsTab& tab = this->tab<PresetsTab>();
    ASSERT_EQ(tab.presets().size(), 2);
    tab.applyButton(1)->click();
    EXPECT_THAT(tab.activeNames(), ElementsAre(stored[0].name, stored[0].name));
}

// A local user with one cloud key: whatever preset is applied or cleared, the
// stored provider and model belong together and the next message gets an
// answer from that provider.
TEST_F(PresetsTabTest, AfterEveryPresetActionTheStoredProviderAndModelAgreeAndTheNextSendIsAnswered) {
    const QString local = QStringLiteral("local-coder:7b");
    // One handler plays both providers. The suffix test matches "/chat/completions" from the local
    // provider as well as "/v1/chat/completions" from the OpenAI address set below, so the
    // recorded path later tells which of them was used.
    server.setHandler([&local](const test::RecordedRequest& request) {
        if (request.path == u"/api/tags") {
            return ScriptedResponse::json(
                200, QStringLiteral(R"({"models":[{"name":"%1"}]})").arg(local).toUtf8());
        }
        if (request.path.endsWith(u"/chat/completions")) {
            return test::SseScript::answer(QStringLiteral("Answered.")).response();
        }
        return ScriptedResponse::json(404, "{}");
    });
    registry().updateProviderConfiguration(AIProvider::openAI, QStringLiteral("sk-test"),
                                           server.url(QStringLiteral("/v1")).toString());
    WorkflowPreset debug = WorkflowPresetsStorage::defaultPresets().at(1); // Anthropic's, and no key for it
    WorkflowPreset review{QUuid::createUuid(),
                          QStringLiteral("GPT review"),
                          QStringLiteral("gpt-5.2"),
                          QStringLiteral("Review."),
                          std::nullopt,
                          std::nullopt};
    // The order fixes the row numbers used below: row 0 is the preset without a key, row 1 the one
    // whose provider has a key.
    h.defaults.set(WorkflowPresetsStorage::kStorageKey,
                   QJsonArray{encodeWorkflowPreset(debug), encodeWorkflowPreset(review)});
    ChatViewModel& vm = viewModel();
    // The refresh has to find the one scripted model first, because the next line dereferences
    // what getModel() returns for it.
    ASSERT_EQ(QCoro::waitFor(vm.aiService()->refreshOllamaModels()), 1);
    vm.selectProviderAndModel(AIProvider::ollama, *registry().getModel(local));
    open(SettingsTab::presets);
    PresetsTab& tab = this->tab<PresetsTab>();
    // The row that cannot switch provider says so and names the local model in use; the row with a
    // key has no such description.
    EXPECT_EQ(tab.applyButton(0)->accessibleDescription(),
              PresetsTab::needsKeyText(AIProvider::anthropic, local));
    EXPECT_EQ(tab.applyButton(1)->accessibleDescription(), QString());

    // The stored selection as the next launch reads it, and the request a send makes.
    const auto stored = [this] {
        // The file is read from disk, so pending changes have to be flushed first or an older
        // selection would be compared.
        h.defaults.flush();
        const QJsonObject file =
            QJsonDocument::fromJson(test::readFile(h.home.file(QStringLiteral("config/defaults.json"))))
                .object();
        return std::pair(file.value(QStringLiteral("CurrentAIProvider")).toString(),
                         file.value(QStringLiteral("CurrentAIModel")).toString());
    };
    const auto send = [this, &vm] {
        // Requests pile up over the whole test. The search starts at this count, so a chat request
        // from an earlier send cannot be taken for this one.
        const qsizetype before = server.requests().size();
        vm.setUserInput(QStringLiteral("Hello?"));
        vm.sendMessage();
        std::optional<test::RecordedRequest> chat;
        EXPECT_TRUE(pumpUntil([&] {
            const QList<test::RecordedRequest> requests = server.requests();
            for (qsizetype i = before; i < requests.size(); ++i) {
                if (requests[i].path.endsWith(u"/chat/completions")) {
                    chat = requests[i];
                }
            }
            // Both conditions are needed: the request is recorded before its answer has been
            // processed, and the message check below reads the finished reply.
            return chat && vm.isRunTaskFinished();
        }));
        EXPECT_EQ(vm.currentConversation()->messages.last().content, QStringLiteral("Answered."));
        // If no chat request came, an empty one is returned, so the caller's comparisons fail
        // instead of reading an empty optional.
        return chat.value_or(test::RecordedRequest{});
    };
    const auto model = [](const test::RecordedRequest& request) {
        return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("model")).toString();
    };

    // Anthropic has no key, so applying its preset leaves provider and model both as they were.
    // Storing only the preset's model would pair it with ollama and break the next send.
    tab.applyButton(0)->click();
    EXPECT_EQ(stored(), std::pair(QStringLiteral("ollama"), local));
    test::RecordedRequest sent = send();
    EXPECT_EQ(sent.path, QStringLiteral("/chat/completions"));
    EXPECT_EQ(model(sent), local);

    // This preset's provider has a key, so provider and model move together. The "/v1" path, the
    // bearer header and the model in the body each confirm that the request went there.
    tab.applyButton(1)->click();
    EXPECT_EQ(stored(), std::pair(QStringLiteral("openai"), QStringLiteral("gpt-5.2")));
    sent = send();
    EXPECT_EQ(sent.path, QStringLiteral("/v1/chat/completions"));
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer sk-test"));
    EXPECT_EQ(model(sent), QStringLiteral("gpt-5.2"));

    // Clearing brings back the local pair that was selected before the presets, not just an
    // unmarked badge.
    tab.clearButton().click();
    EXPECT_EQ(stored(), std::pair(QStringLiteral("ollama"), local));
    sent = send();
    EXPECT_EQ(sent.path, QStringLiteral("/chat/completions"));
    EXPECT_EQ(model(sent), local);
}

class ProjectTabTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    ProjectTab& openTab() {
        open(SettingsTab::project);
        return tab<ProjectTab>();
    }
    QJsonValue storedDirectory() const { return h.defaults.value(ChatViewModel::kWorkingDirectoryKey); }
};

TEST_F(ProjectTabTest, TypingChangesNothingUntilReturn) {
    ProjectTab& tab = openTab();
    EXPECT_TRUE(tab.clearButton().isHidden());
    EXPECT_TRUE(tab.configNote().isHidden());
    QSignalSpy switched(&viewModel(), &ChatViewModel::workingDirectoryChanged);
    // The earlier value is kept for comparison, so the test does not depend on what the defaults
    // hold before the first commit.
    const QJsonValue before = storedDirectory();

    // The inner space and the two trailing ones are deliberate input: the path is committed
    // exactly as typed, without trimming.
    QTest::keyClicks(&tab.pathField(), QStringLiteral("/tmp/some project  "));
    EXPECT_FALSE(tab.clearButton().isHidden());
    EXPECT_FALSE(tab.configNote().isHidden());
    EXPECT_EQ(viewModel().workingDirectory(), QString());
    EXPECT_EQ(storedDirectory(), before);
    EXPECT_EQ(switched.count(), 0);

    // Return is the commit: the view model and the defaults change here, after the typing above
    // moved only the clear button and the note.
    QTest::keyClick(&tab.pathField(), Qt::Key_Return);
    EXPECT_EQ(viewModel().workingDirectory(), QStringLiteral("/tmp/some project  "));
    EXPECT_EQ(storedDirectory(), QJsonValue(QStringLiteral("/tmp/some project  ")));

    // Deleting the text hides the clear button and the note, and commits nothing.
    tab.pathField().selectAll();
    QTest::keyClick(&tab.pathField(), Qt::Key_Backspace);
    EXPECT_TRUE(tab.clearButton().isHidden());
    EXPECT_TRUE(tab.configNote().isHidden());
    EXPECT_EQ(viewModel().workingDirectory(), QStringLiteral("/tmp/some project  "));
}

TEST_F(ProjectTabTest, ClearAndBrowseCommit) {
    QList<int> picks;
    std::optional<QString> answer = h.home.file(QStringLiteral("work"));
    QDir().mkpath(*answer);
    // The callback captures answer by reference, so changing that variable later changes what the
    // next browse returns.
    pickFolder = [&](QWidget*) {
        picks.append(1);
        return answer;
    };
    ProjectTab& tab = openTab();
    tab.browseButton().click();
    EXPECT_EQ(picks.size(), 1);
    EXPECT_EQ(tab.pathField().text(), *answer);
    EXPECT_EQ(viewModel().workingDirectory(), *answer);
    EXPECT_EQ(storedDirectory(), QJsonValue(*answer));

    // An empty optional plays a cancelled dialog. The picker is asked a second time, yet the
    // folder from the first pick stays.
    answer.reset();
    tab.browseButton().click();
    EXPECT_EQ(picks.size(), 2);
    EXPECT_EQ(viewModel().workingDirectory(), h.home.file(QStringLiteral("work")));

    // Unlike deleting the text by hand, the clear button commits at once, and what it stores is an
    // empty string.
    tab.clearButton().click();
    EXPECT_EQ(tab.pathField().text(), QString());
    EXPECT_EQ(viewModel().workingDirectory(), QString());
    EXPECT_EQ(storedDirectory(), QJsonValue(QString()));
}

} // namespace
} // namespace tolva
