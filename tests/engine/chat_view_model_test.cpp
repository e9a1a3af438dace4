/*
 * Runs a ChatViewModel inside a ViewModelHarness and checks what its calls leave in settings,
 * keychain, project folders, the conversations file and emitted signals. Tests that depend on
 * restored state put settings, secrets or files in place first and then call start(), which
 * returns once the stored conversations are loaded. Results that come from a worker or a later
 * event-loop turn are waited for before they are checked; the others are checked straight after
 * the call. Time comes from the harness's manual clock, so a delayed write needs the clock moved
 * by hand.
 */
#include "brain/advanced_memory_store.h"
#include "brain/memory_graph.h"
#include "chat_view_model_harness.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "support/sqlite_cli.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::ViewModelHarness;
// Blocks until it returns, so the lambdas passed in may capture the test's locals by reference.
bool pumpUntil(const std::function<bool()>& done) {
    return test::waitUntil(done);
}
using namespace std::chrono_literals;

// ---- restoring the settings ----

TEST(ChatViewModelStart, ReadsTheKeyOfTheStoredProvidersAccount) {
    // The provider must match its raw value exactly. An absent or unmatched one falls back to the
    // anthropic account, so "openai" reads openai-key while "OpenAI" reads anthropic-key.
    struct Case {
        std::optional<QString> storedProvider;
        QString expectedKey;
    };
    const Case cases[] = {
        {QStringLiteral("ollama"), QStringLiteral("ollama-key")},
        {QStringLiteral("openai"), QStringLiteral("openai-key")},
        {std::nullopt, QStringLiteral("anthropic-key")},
        // Raw values are exact: a capital letter is no provider.
        {QStringLiteral("Anthropic"), QStringLiteral("anthropic-key")},
        {QStringLiteral("OpenAI"), QStringLiteral("anthropic-key")},
    };
    for (const Case& c : cases) {
        // A harness for each case keeps one case's stored provider from being restored in the
        // next.
        ViewModelHarness h;
        // All three accounts hold a different key, so reading the wrong account shows up as the
        // wrong text and not merely as an empty key.
        h.keychain.set(QStringLiteral("OllamaAPIKey"), QStringLiteral("ollama-key"));
        h.keychain.set(QStringLiteral("OpenAIAPIKey"), QStringLiteral("openai-key"));
        h.keychain.set(QStringLiteral("AnthropicAPIKey"), QStringLiteral("anthropic-key"));
        // With no provider in the case the setting stays out of the file altogether, which is a
        // different input from a stored but unknown name.
        if (c.storedProvider) {
            h.defaults.set(QStringLiteral("CurrentAIProvider"), *c.storedProvider);
        }
        ChatViewModel& vm = h.start();
        // The registry reads the keys on the keychain's worker; the view model takes its own when it comes.
        ASSERT_TRUE(pumpUntil([&] { return h.registry->keysLoaded(); }));
        EXPECT_EQ(vm.apiKey(), c.expectedKey)
            << c.storedProvider.value_or(QStringLiteral("(absent)")).toStdString();
    }

    // Comparing with QString() accepts a null and an empty text alike, so this only requires that
    // an empty keychain yields no key text.
    ViewModelHarness empty;
    EXPECT_EQ(empty.start().apiKey(), QString());
}

// Three stages: stored modes one by one, then a home with every restored setting filled in, then
// an empty home. The last shows that fallbacks are used without being saved.
TEST(ChatViewModelStart, RestoresModelPromptModeAndFolderWithoutWritingThemBack) {
    struct Case {
        QJsonValue storedMode;
        AgentMode expected;
    };
    // Only an exact raw name restores a mode. The wrong capital, the boolean and the JSON null all
    // end as plan, so a damaged setting still gives a usable mode.
    const Case cases[] = {
        {QStringLiteral("fullStack"), AgentMode::fullStack},
        {QStringLiteral("spec"), AgentMode::spec},
        {QStringLiteral("plan"), AgentMode::plan},
        {QStringLiteral("FullStack"), AgentMode::plan},
        {QJsonValue(true), AgentMode::plan},
        {QJsonValue(), AgentMode::plan},
    };
    for (const Case& c : cases) {
        ViewModelHarness h;
        // QJsonValue() is a JSON null, which is not undefined, so the last case goes through set()
        // as well.
        if (!c.storedMode.isUndefined()) {
            h.defaults.set(QStringLiteral("AgentMode"), c.storedMode);
        }
        EXPECT_EQ(h.start().agentMode(), c.expected) << c.storedMode.toVariant().toString().toStdString();
    }

    ViewModelHarness h;
    const QString folder = h.home.file(QStringLiteral("project"));
    h.home.write(QStringLiteral("project/.tolva/config.json"),
                 R"({"model":"gpt-5.2","projectFacts":["uses CMake"]})");
    // The entry is compared whole after its trip through the activity file, so each field has to
    // survive encoding and decoding. The half second has an exact binary form and brings no
    // rounding of its own.
    ActivityEntry logged{QUuid::createUuid(),
                         Date::fromReferenceSeconds(787654000.5),
                         QStringLiteral("read_file"),
                         QStringLiteral("read 3 lines"),
                         true,
                         std::nullopt,
                         std::nullopt};
    // The log has to be on disk before start(), because the entries are expected as soon as the
    // restored folder is in place.
    h.home.write(QStringLiteral("project/.tolva/activity.json"), encodeActivityEntriesJson({logged}));
    h.defaults.set(QStringLiteral("WorkingDirectory"), folder);
    h.defaults.set(QStringLiteral("SystemPrompt"), QStringLiteral("Be brief."));
    h.defaults.set(QStringLiteral("CurrentAIModel"), QStringLiteral("no-such-model"));

    ChatViewModel& vm = h.start();
    EXPECT_EQ(vm.systemPrompt(), QStringLiteral("Be brief."));
    EXPECT_EQ(vm.workingDirectory(), folder);
    ASSERT_TRUE(vm.projectConfig().has_value());
    EXPECT_EQ(vm.projectConfig()->model, QStringLiteral("gpt-5.2"));
    // The activity log follows the restored folder...
    EXPECT_EQ(vm.activityStore()->persistencePath(), folder + QStringLiteral("/.tolva/activity.json"));
    EXPECT_EQ(vm.activityStore()->entries(), QList<ActivityEntry>{logged});
    // ...but a restored folder is no project switch.
    EXPECT_TRUE(h.projects.recents().isEmpty());
    // The ledger gets its file only from a switch through setWorkingDirectory(); restoring the
    // folder leaves it without one. The folder test further down checks the other side of this
    // rule.
    EXPECT_FALSE(vm.outcomeLedger().fileURL().has_value());
    // An unknown stored model gives the catalogue default.
    EXPECT_EQ(vm.selectedModel().id, h.registry->defaultModel().id);

    // With nothing stored, the view model shows the default prompt but the settings stay empty. A
    // default written back here would from then on look like the user's own choice.
    ViewModelHarness fresh;
    EXPECT_EQ(fresh.start().systemPrompt(), defaultSystemPrompt());
    EXPECT_FALSE(fresh.defaults.contains(QStringLiteral("SystemPrompt")));
    EXPECT_FALSE(fresh.defaults.contains(QStringLiteral("AgentMode")));
    EXPECT_TRUE(fresh.viewModel->workingDirectory().isEmpty());
    EXPECT_FALSE(fresh.viewModel->activityStore()->persistencePath().has_value());
}

// ---- change rules ----

TEST(ChatViewModelChangeRules, PromptModeAndKeyAreStoredOnAssignment) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();

    vm.setSystemPrompt(QStringLiteral("Answer in German."));
    EXPECT_EQ(h.defaults.string(QStringLiteral("SystemPrompt")), QStringLiteral("Answer in German."));
    vm.setAgentMode(AgentMode::fullStack);
    EXPECT_EQ(h.defaults.string(QStringLiteral("AgentMode")), QStringLiteral("fullStack"));

    // Written on the keychain's worker.
    vm.setApiKey(QStringLiteral("  sk-secret \n"));
    // The key arrives without its surrounding blanks and line break: "  sk-secret \n" is stored as
    // "sk-secret". It lands in the anthropic account because this home has no stored provider.
    EXPECT_TRUE(pumpUntil(
        [&] { return h.keychain.get(QStringLiteral("AnthropicAPIKey")) == QStringLiteral("sk-secret"); }));
    // An empty key removes the keychain entry instead of storing an empty text, so the account
    // reads as absent.
    vm.setApiKey(QString());
    EXPECT_TRUE(pumpUntil([&] { return h.keychain.get(QStringLiteral("AnthropicAPIKey")) == std::nullopt; }));
}

TEST(ChatViewModelChangeRules, SelectedModelAndTheServiceModelFollowEachOther) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    const QList<EnhancedAIModel> anthropic = h.registry->getModels(AIProvider::anthropic);
    // The next statement may reach for the second model, so a catalogue with fewer than two must
    // stop the test here.
    ASSERT_GE(anthropic.size(), 2);
    // Picks a model that surely differs from the selected one: the first, or the second when the
    // first is already selected.
    const EnhancedAIModel other =
        anthropic.first().id != vm.selectedModel().id ? anthropic.first() : anthropic.at(1);

    // The same identifier again saves nothing.
    h.defaults.remove(QStringLiteral("CurrentAIModel"));
    // Both settings are cleared first, so that any save made by the repeated assignment would
    // bring one of them back and be seen.
    h.defaults.remove(QStringLiteral("CurrentAIProvider"));
    vm.setSelectedModel(vm.selectedModel());
    EXPECT_FALSE(h.defaults.contains(QStringLiteral("CurrentAIModel")));
    EXPECT_FALSE(h.defaults.contains(QStringLiteral("CurrentAIProvider")));

    // Another model switches the service and saves its selection.
    vm.setSelectedModel(other);
    // The selection is passed on to the service within the setter, so no event loop is needed
    // between the assignment and this check.
    EXPECT_EQ(vm.aiService()->currentModel()->id, other.id);
    EXPECT_EQ(h.defaults.string(QStringLiteral("CurrentAIModel")), other.id);

    // The service choosing a model moves the selection; choosing none leaves it.
    vm.aiService()->selectModel(h.registry->defaultModel());
    EXPECT_EQ(vm.selectedModel().id, h.registry->defaultModel().id);
    vm.aiService()->selectProvider(AIProvider::ollama); // no local models: no current model
    ASSERT_FALSE(vm.aiService()->currentModel().has_value());
    EXPECT_EQ(vm.selectedModel().id, h.registry->defaultModel().id);

    // selectProviderAndModel() moves both halves in one call. The service, the selection and the
    // two settings must agree afterwards, or a restart would restore a model under the wrong
    // provider.
    const EnhancedAIModel gpt = h.registry->getModels(AIProvider::openAI).first();
    vm.selectProviderAndModel(AIProvider::openAI, gpt);
    EXPECT_EQ(vm.aiService()->currentProvider(), AIProvider::openAI);
    EXPECT_EQ(vm.selectedModel().id, gpt.id);
    EXPECT_EQ(h.defaults.string(QStringLiteral("CurrentAIProvider")), QStringLiteral("openai"));
    EXPECT_EQ(h.defaults.string(QStringLiteral("CurrentAIModel")), gpt.id);
}

// Walks down the order of preference on one view model. Each step takes away the source that won
// before, so the next one has to answer.
TEST(ChatViewModelChangeRules, EffectiveModelPrefersAKnownProjectModelThenTheServiceThenTheSelection) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    const EnhancedAIModel gpt = *h.registry->getModel(QStringLiteral("gpt-5.2"));
    // The service starts on a different model of the same provider, so gpt-5.2 can afterwards come
    // only from the project's file.
    vm.selectProviderAndModel(AIProvider::openAI, *h.registry->getModel(QStringLiteral("gpt-5.3-codex")));
    const QString known = h.home.file(QStringLiteral("known"));
    const QString unknown = h.home.file(QStringLiteral("unknown"));
    // The configuration lies in tolva.json at the folder's root here, while other tests use
    // .tolva/config.json; both places are read.
    h.home.write(QStringLiteral("known/tolva.json"),
                 QStringLiteral(R"({"model":"%1"})").arg(gpt.id).toUtf8());
    h.home.write(QStringLiteral("unknown/tolva.json"), R"({"model":"not-in-the-catalogue"})");

    vm.setWorkingDirectory(known);
    EXPECT_EQ(vm.effectiveModel().id, gpt.id);
    // A project's model of another provider than the user chose does not count.
    const EnhancedAIModel opus = *h.registry->getModel(QStringLiteral("claude-opus-4-8"));
    // The folder is still the known one and its file still asks for gpt-5.2. Only the provider has
    // changed, and that alone makes the project's model lose to the user's.
    vm.selectProviderAndModel(AIProvider::anthropic, opus);
    EXPECT_EQ(vm.effectiveModel().id, opus.id);

    vm.setWorkingDirectory(unknown);
    EXPECT_EQ(vm.effectiveModel().id, vm.aiService()->currentModel()->id);
    // A service without a current model leaves only the selection, which the provider change has
    // not cleared. This is why effectiveModel() has an answer even here.
    vm.aiService()->selectProvider(AIProvider::ollama);
    ASSERT_FALSE(vm.aiService()->currentModel().has_value());
    EXPECT_EQ(vm.effectiveModel().id, vm.selectedModel().id);
}

// ---- project folder ----

TEST(ChatViewModelProject, SwitchingTheFolderStoresItRecordsItAndPointsTheLedgerAtIt) {
    // A switch has effects in several places that must move together: the setting, the project's
    // configuration, the recent projects, the outcome ledger and the activity log.
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    const QString folder = h.home.file(QStringLiteral("work/app"));
    h.home.write(QStringLiteral("work/app/.tolva/config.json"), R"({"maxAgentSteps":7})");

    vm.setWorkingDirectory(folder);
    EXPECT_EQ(vm.workingDirectory(), folder);
    EXPECT_EQ(h.defaults.string(QStringLiteral("WorkingDirectory")), folder);
    ASSERT_TRUE(vm.projectConfig().has_value());
    EXPECT_EQ(vm.projectConfig()->maxAgentSteps, 7);
    ASSERT_TRUE(h.projects.current().has_value());
    EXPECT_EQ(h.projects.current()->rootPath, folder);
    EXPECT_EQ(vm.outcomeLedger().fileURL(), folder + QStringLiteral("/.tolva/outcomes.json"));
    EXPECT_EQ(vm.activityStore()->persistencePath(), folder + QStringLiteral("/.tolva/activity.json"));

    // A folder without configuration has none; the empty folder has no log file.
    vm.setWorkingDirectory(QString());
    EXPECT_FALSE(vm.projectConfig().has_value());
    EXPECT_FALSE(vm.activityStore()->persistencePath().has_value());
}

// The stores are made for one folder and replaced on a switch, while a caller that still holds the
// old one can finish its work in the old folder.
TEST(ChatViewModelProject, TheMemoryStoresFollowTheWorkingFolder) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    const QString first = h.home.folder(QStringLiteral("first"));
    const QString second = h.home.folder(QStringLiteral("second"));
    vm.setWorkingDirectory(first);

    const std::shared_ptr<AdvancedMemoryStore> memory = vm.advancedMemory();
    // Asking again within the same folder returns the same store, so callers share one instance
    // instead of opening the file twice.
    EXPECT_EQ(vm.advancedMemory(), memory);
    EXPECT_EQ(memory->config().maxProjectEntries, 1000);
    EXPECT_EQ(memory->config().maxGlobalEntries, 500);
    EXPECT_EQ(memory->config().defaultTopK, 5);
    // The limits are floats, so they are compared with float literals; 0.6 as a double would not
    // equal the stored 0.6f.
    EXPECT_EQ(memory->config().vectorWeight, 0.6f);
    EXPECT_EQ(memory->config().minRelevanceScore, 0.1f);
    // Asked at once, before the store has opened, and answered after the switch.
    QCoro::Task<bool> early = memory->addEntry(MemoryTier::project, QStringLiteral("about the first"), {},
                                               MemoryImportance::high, std::nullopt);
    const std::shared_ptr<MemoryGraph> graph = vm.memoryGraph();

    vm.setWorkingDirectory(second);
    const std::shared_ptr<AdvancedMemoryStore> next = vm.advancedMemory();
    // The test still owns the old store, so its address cannot be reused and a different pointer
    // really means a new store. The same holds for the graph below.
    EXPECT_NE(next, memory);
    EXPECT_EQ(next->projectDirectory(), second);
    EXPECT_NE(vm.memoryGraph(), graph);
    EXPECT_EQ(vm.memoryGraph()->projectDirectory(), second);
    // The write was asked of the first store and is awaited only after the switch. It must still
    // succeed, and the query below shows that it went to the first folder's file.
    EXPECT_TRUE(QCoro::waitFor(std::move(early)));
    EXPECT_TRUE(QCoro::waitFor(next->addEntry(MemoryTier::project, QStringLiteral("about the second"), {},
                                              MemoryImportance::high, std::nullopt)));

    // The whole output is compared, so a row that strayed in from the other folder would fail the
    // check just as a missing row would.
    EXPECT_EQ(test::sqlite3(first + QStringLiteral("/.tolva/memory.sqlite"),
                            QStringLiteral("SELECT content FROM memories")),
              QStringLiteral("about the first"));
    EXPECT_EQ(test::sqlite3(second + QStringLiteral("/.tolva/memory.sqlite"),
                            QStringLiteral("SELECT content FROM memories")),
              QStringLiteral("about the second"));
}

// The process folder is replaced by an empty temporary one, so that a store opened on a relative
// path would leave a visible .tolva folder there.
TEST(ChatViewModelProject, WithoutAFolderNothingOpensInTheProcessFolder) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    vm.setWorkingDirectory(QString());
    // The current folder belongs to the whole process and must be put back before the temporary
    // one is removed. The checks in between are EXPECT and not ASSERT, so a failing one cannot
    // return early and skip that step.
    const QString started = QDir::currentPath();
    QTemporaryDir process;
    QDir::setCurrent(process.path());

    const std::shared_ptr<AdvancedMemoryStore> memory = vm.advancedMemory();
    // Without a project the project tier refuses the entry and answers false. The global tier
    // accepts its entry, since its file lies under the home and needs no project.
    EXPECT_FALSE(QCoro::waitFor(memory->addEntry(MemoryTier::project, QStringLiteral("nowhere to go"), {},
                                                 MemoryImportance::high, std::nullopt)));
    EXPECT_TRUE(QCoro::waitFor(memory->addEntry(MemoryTier::global, QStringLiteral("for every project"), {},
                                                MemoryImportance::high, std::nullopt)));
    // The graph can be asked without a folder too and reports no edges instead of failing.
    EXPECT_EQ(QCoro::waitFor(vm.memoryGraph()->edgeCount()), 0);
    QDir::setCurrent(started);

    EXPECT_FALSE(QFileInfo::exists(process.filePath(QStringLiteral(".tolva"))));
    EXPECT_EQ(test::sqlite3(h.home.file(QStringLiteral(".tolva/memory.sqlite")),
                            QStringLiteral("SELECT content FROM memories")),
              QStringLiteral("for every project"));
}

// ---- presets ----

// Provider and model change together, only to a provider that can answer, and
// clearing brings back the model in use before the first preset, while the
// preset's model is still the one in use; the prompt stays as set.
TEST(ChatViewModelPresets, APresetSelectsAReadyProviderWithItsModelAndClearingBringsTheModelBack) {
    // The steps build on each other: reviewer is applied, then keyless on top of it, then both are
    // cleared. After that a manual choice and an unknown model are tried from the state left
    // behind.
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    h.registry->setAPIKey(QStringLiteral("sk-test"), AIProvider::openAI);
    // Kept as a copy, because clearing the preset has to bring back exactly this model and
    // provider later.
    const EnhancedAIModel before = *vm.aiService()->currentModel();
    const EnhancedAIModel gpt = *h.registry->getModel(QStringLiteral("gpt-5.2"));
    const WorkflowPreset reviewer{QUuid::createUuid(),
                                  QStringLiteral("Reviewer"),
                                  gpt.id,
                                  QStringLiteral("Review only."),
                                  QStringList{QStringLiteral("read_file")},
                                  12};
    // Reads both settings as one pair, with a missing one as empty text, so a provider saved
    // without its matching model cannot slip through.
    const auto stored = [&h] {
        return std::pair(h.defaults.string(QStringLiteral("CurrentAIProvider")).value_or(QString()),
                         h.defaults.string(QStringLiteral("CurrentAIModel")).value_or(QString()));
    };

    vm.applyPreset(reviewer);
    EXPECT_EQ(vm.selectedModel().id, gpt.id);
    EXPECT_EQ(stored(), std::pair(QStringLiteral("openai"), gpt.id));
    EXPECT_EQ(vm.appliedPresetToolAllowlist(), QStringList{QStringLiteral("read_file")});
    EXPECT_EQ(vm.appliedPresetMaxAgentSteps(), 12);

    // A provider without its key: the model stays, the rest applies.
    h.registry->setAPIKey(QString(), AIProvider::google);
    const WorkflowPreset keyless{QUuid::createUuid(),
                                 QStringLiteral("Gemini"),
                                 QStringLiteral("gemini-3-pro"),
                                 QStringLiteral("Think wide."),
                                 std::nullopt,
                                 std::nullopt};
    // presetModel() tells what a preset would select without applying it, so the missing key can
    // be reported beforehand.
    EXPECT_TRUE(vm.presetModel(keyless).needsKey);
    vm.applyPreset(keyless);
    EXPECT_EQ(stored(), std::pair(QStringLiteral("openai"), gpt.id));
    EXPECT_EQ(vm.appliedPresetName(), QStringLiteral("Gemini"));
    EXPECT_EQ(vm.systemPrompt(), QStringLiteral("Think wide."));

    // Two presets have been applied by now, yet clearing returns to the model from before the
    // first one and not to gpt-5.2, which the first had selected.
    vm.clearAppliedPreset();
    EXPECT_EQ(vm.selectedModel().id, before.id);
    EXPECT_EQ(stored(), std::pair(rawValue(before.provider), before.id));
    EXPECT_EQ(h.defaults.string(QStringLiteral("SystemPrompt")), QStringLiteral("Think wide."));
    EXPECT_FALSE(vm.appliedPresetName().has_value());
    EXPECT_FALSE(vm.appliedPresetToolAllowlist().has_value());
    EXPECT_FALSE(vm.appliedPresetMaxAgentSteps().has_value());

    // A model the user picks after the preset is theirs: clearing keeps it.
    vm.applyPreset(reviewer);
    const EnhancedAIModel mini = h.registry->getModels(AIProvider::openAI).last();
    // The case needs a model other than the preset's own. If the last one were gpt-5.2, clearing
    // would count the preset's model as still in use and restore the earlier one.
    ASSERT_NE(mini.id, gpt.id);
    vm.selectProviderAndModel(AIProvider::openAI, mini);
    vm.clearAppliedPreset();
    EXPECT_EQ(stored(), std::pair(QStringLiteral("openai"), mini.id));

    // An unknown model leaves the selection.
    vm.applyPreset(WorkflowPreset{QUuid::createUuid(), QStringLiteral("Loose"), QStringLiteral("nope"),
                                  QStringLiteral("Anything."), std::nullopt, std::nullopt});
    EXPECT_EQ(vm.selectedModel().id, mini.id);
    // For an identifier the catalogue does not know, presetModel() has no model to offer, which is
    // why applying such a preset leaves the selection alone.
    EXPECT_FALSE(vm.presetModel(WorkflowPreset{.modelRawValue = QStringLiteral("nope")}).model.has_value());
}

// ---- drafts ----

TEST(ChatViewModelDrafts, EmptyRemovesBlanksAreKeptAndAMissingDraftIsEmpty) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();

    EXPECT_EQ(vm.loadDraft(a), QString());
    vm.saveDraft(QStringLiteral("half a thought"), a);
    vm.saveDraft(QStringLiteral("  "), b);
    EXPECT_EQ(vm.loadDraft(a), QStringLiteral("half a thought"));
    EXPECT_EQ(vm.loadDraft(b), QStringLiteral("  "));
    // Keyed by the upper-case canonical id.
    EXPECT_TRUE(h.defaults.value(QStringLiteral("TolvaConversationDrafts")).toObject().contains(uuidText(a)));

    vm.saveDraft(QString(), a);
    EXPECT_EQ(vm.loadDraft(a), QString());
    // The entry itself is gone, not just emptied, so the stored dictionary does not grow with
    // every conversation that once had a draft.
    EXPECT_FALSE(
        h.defaults.value(QStringLiteral("TolvaConversationDrafts")).toObject().contains(uuidText(a)));

    // A stored value that is not a dictionary of texts counts as empty.
    h.defaults.set(QStringLiteral("TolvaConversationDrafts"),
                   QJsonObject{{uuidText(a), 3}, {uuidText(b), "x"}});
    // The number under a spoils the whole dictionary, so even the valid text "x" under b is not
    // returned.
    EXPECT_EQ(vm.loadDraft(b), QString());
    vm.saveDraft(QStringLiteral("new"), a);
    // The save starts again from an empty dictionary, so the result holds only the new draft; b's
    // entry does not come back.
    EXPECT_EQ(h.defaults.value(QStringLiteral("TolvaConversationDrafts")).toObject(),
              (QJsonObject{{uuidText(a), "new"}}));
}

// ---- shown messages and threads ----

TEST(ChatViewModelMessages, LinearIsByTimeAndThreadedWithoutActiveThreadIsStoredOrder) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    // The times are out of order on purpose: stored as 30, 10, 20, 20 and shown by time as 10, 20,
    // 20, 30. The two equal times must keep their stored order, which takes a stable sort.
    const Message late = test::messageAt(Message::Role::user, QStringLiteral("late"), 30);
    const Message early = test::messageAt(Message::Role::assistant, QStringLiteral("early"), 10);
    const Message tieFirst = test::messageAt(Message::Role::user, QStringLiteral("tie 1"), 20);
    const Message tieSecond = test::messageAt(Message::Role::assistant, QStringLiteral("tie 2"), 20);
    test::appendToCurrent(vm, {late, early, tieFirst, tieSecond});

    const auto contents = [&] {
        QStringList shown;
        for (const Message& m : vm.filteredMessages()) {
            shown.append(m.content);
        }
        return shown;
    };
    EXPECT_EQ(contents(), (QStringList{"early", "tie 1", "tie 2", "late"}));

    Conversation threaded = *vm.currentConversation();
    // Only the view mode changes. With no active thread chosen, nothing is filtered out and
    // nothing is sorted.
    threaded.viewMode = Conversation::ConversationViewMode::threaded;
    vm.setCurrentConversation(threaded);
    EXPECT_EQ(contents(), (QStringList{"late", "early", "tie 1", "tie 2"}));

    vm.setCurrentConversation(std::nullopt);
    EXPECT_TRUE(vm.filteredMessages().isEmpty());
}

TEST(ChatViewModelMessages, SettingTheActiveThreadSyncsTheConversation) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    vm.setActiveThread(QUuid::createUuid()); // only a conversation that exists is changed
    // A conversation is stored once it has a message.
    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("root"), 1)});
    const QUuid thread = QUuid::createUuid();

    vm.setActiveThread(thread);
    EXPECT_EQ(vm.currentConversation()->activeThreadId, thread);
    EXPECT_EQ(vm.conversations().first().conversation().activeThreadId, thread);
    // The write to the file is held back by the debounce, which runs on the manual clock. Without
    // this step no amount of waiting would start it; storedConversations() then waits for it to
    // land.
    h.clock.advance(ChatViewModel::kSyncDebounce);
    ASSERT_TRUE(h.storedConversations().has_value());
    EXPECT_EQ(h.storedConversations()->first().activeThreadId, thread);

    vm.setActiveThread(std::nullopt);
    EXPECT_FALSE(vm.conversations().first().conversation().activeThreadId.has_value());

    // Without a current conversation the call must do nothing; in particular it must not create
    // one just to hold the thread.
    vm.setCurrentConversation(std::nullopt);
    vm.setActiveThread(thread);
    EXPECT_FALSE(vm.currentConversation().has_value());
}

// ---- shell-command approvals ----

TEST(ChatViewModelApprovals, AnAnswerReachesOneWaitingCommandOnce) {
    // Requests queue up: one is shown at a time, and its answer brings up the next. The denial
    // count moves only when a waiting command is really denied by the user.
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    vm.respondToSystemRunApproval(SystemRunApprovalResponse::deny); // nothing waits
    EXPECT_EQ(vm.approvalDenialsSinceLastRun(), 0);

    QSignalSpy shown(&vm, &ChatViewModel::pendingSystemRunApprovalChanged);
    auto first = vm.requestSystemRunApproval(QStringLiteral("rm -r build"), QStringLiteral("/usr/bin/rm"));
    auto second = vm.requestSystemRunApproval(QStringLiteral("make"), QStringLiteral("/usr/bin/make"));
    ASSERT_TRUE(vm.pendingSystemRunApproval().has_value());
    EXPECT_EQ(vm.pendingSystemRunApproval()->command, QStringLiteral("rm -r build"));
    const QUuid firstId = vm.pendingSystemRunApproval()->id;

    vm.respondToSystemRunApproval(SystemRunApprovalResponse::deny);
    // The answer completes the request within the call, so it is ready before any event loop runs;
    // waitFor() then only fetches the value.
    ASSERT_TRUE(first.isReady());
    EXPECT_EQ(QCoro::waitFor(std::move(first)), SystemRunApprovalResponse::deny);
    EXPECT_EQ(vm.approvalDenialsSinceLastRun(), 1);
    // The second command now waits in its own right; an answer to the first prompt misses it.
    ASSERT_TRUE(vm.pendingSystemRunApproval().has_value());
    EXPECT_EQ(vm.pendingSystemRunApproval()->command, QStringLiteral("make"));
    // The identifier names the prompt that was answered. The first is already settled, so a late
    // second click on it neither decides about "make" nor adds a denial.
    vm.respondToSystemRunApproval(SystemRunApprovalResponse::deny, firstId);
    EXPECT_FALSE(second.isReady());
    EXPECT_EQ(vm.approvalDenialsSinceLastRun(), 1);

    vm.respondToSystemRunApproval(SystemRunApprovalResponse::allowOnce, vm.pendingSystemRunApproval()->id);
    EXPECT_EQ(QCoro::waitFor(std::move(second)), SystemRunApprovalResponse::allowOnce);
    EXPECT_FALSE(vm.pendingSystemRunApproval().has_value());
    EXPECT_EQ(shown.count(), 3); // the first shown, the second, none
    // With the queue empty again the denial has no command to reach, so the count stays at 1.
    vm.respondToSystemRunApproval(SystemRunApprovalResponse::deny);
    EXPECT_EQ(vm.approvalDenialsSinceLastRun(), 1);
}

// Cancelling has to answer the waiting request, or the code awaiting it would never resume. It
// answers with a denial, but the count stays 0 because the user did not refuse anything.
TEST(ChatViewModelApprovals, CancellingTheRunDeniesWhatItWaitsForWithoutCountingAUserDenial) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    const ChatViewModel::RunHandle run = vm.beginRun();
    vm.setIsLoading(true);
    auto waiting = vm.requestSystemRunApproval(QStringLiteral("git push"), QStringLiteral("/usr/bin/git"));

    vm.cancelCurrentRun();
    EXPECT_TRUE(run.cancellation.isCancelled());
    EXPECT_FALSE(vm.isCurrentRun(run.id));
    EXPECT_FALSE(vm.isLoading());
    ASSERT_TRUE(waiting.isReady());
    EXPECT_EQ(QCoro::waitFor(std::move(waiting)), SystemRunApprovalResponse::deny);
    EXPECT_FALSE(vm.pendingSystemRunApproval().has_value());
    EXPECT_EQ(vm.approvalDenialsSinceLastRun(), 0);
}

TEST(ChatViewModelRuns, OnlyTheRunStillHeldMarksTheViewModelIdle) {
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    const auto older = vm.beginRun();
    vm.setIsLoading(true);
    // Starting a run cancels the one before it, so at most one is current. The loading mark set
    // for the older run stays on for the newer.
    const auto newer = vm.beginRun();
    EXPECT_TRUE(older.cancellation.isCancelled());
    EXPECT_FALSE(newer.cancellation.isCancelled());

    // The older run ends late, after it was replaced. Its end must be ignored, or the view would
    // look idle while the newer run is still working.
    vm.endRun(older.id);
    EXPECT_TRUE(vm.isLoading());
    EXPECT_TRUE(vm.isCurrentRun(newer.id));
    vm.endRun(newer.id);
    EXPECT_FALSE(vm.isLoading());
}

// ---- notifications the views bind to ----

TEST(ChatViewModelNotifications, EveryPropertyNotifiesOrIsConstant) {
    // The static meta-object is enough to list the properties, so no view model is built.
    const QMetaObject& meta = ChatViewModel::staticMetaObject;
    // Its own and its view state's, not QObject's.
    const int first = QObject::staticMetaObject.propertyCount();
    // propertyCount() includes inherited properties, so starting at QObject's own count leaves out
    // objectName.
    for (int i = first; i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        EXPECT_TRUE(property.hasNotifySignal() || property.isConstant()) << property.name();
    }
    // A lower bound, so that the loop above cannot pass merely because few or no properties were
    // registered. Adding properties does not break it.
    EXPECT_GE(meta.propertyCount() - first, 34);
}

TEST(ChatViewModelNotifications, BoundPropertiesNotifyOnceOnAChangeAndNotForTheSameValue) {
    // All bindings run in order on one view model, so each starts from the state the earlier ones
    // left. A new entry has to set a value that differs from what is there by then.
    ViewModelHarness h;
    ChatViewModel& vm = h.start();
    const EnhancedAIModel gpt = h.registry->getModels(AIProvider::openAI).first();
    struct Binding {
        const char* name;
        void (ChatViewModel::*signal)();
        std::function<void()> change;
    };
    const Binding bindings[] = {
        {"userInput", &ChatViewModel::userInputChanged, [&] { vm.setUserInput(QStringLiteral("hi")); }},
        {"isLoading", &ChatViewModel::isLoadingChanged, [&] { vm.setIsLoading(true); }},
        {"errorMessage", &ChatViewModel::errorMessageChanged,
         [&] { vm.setErrorMessage(QStringLiteral("Oops")); }},
        {"streamingContent", &ChatViewModel::streamingContentChanged,
         [&] { vm.setStreamingContent(QStringLiteral("Hel")); }},
        {"thinkingContent", &ChatViewModel::thinkingContentChanged,
         [&] { vm.setThinkingContent(QStringLiteral("hmm")); }},
        {"isThinking", &ChatViewModel::isThinkingChanged, [&] { vm.setIsThinking(true); }},
        {"currentAgentStep", &ChatViewModel::currentAgentStepChanged, [&] { vm.setCurrentAgentStep(3); }},
        {"currentAgentStepMax", &ChatViewModel::currentAgentStepMaxChanged,
         [&] { vm.setCurrentAgentStepMax(200); }},
        {"isPaused", &ChatViewModel::isPausedChanged, [&] { vm.setIsPaused(true); }},
        {"streamErrorMessage", &ChatViewModel::streamErrorMessageChanged,
         [&] { vm.setStreamErrorMessage(QStringLiteral("x")); }},
        {"apiKey", &ChatViewModel::apiKeyChanged, [&] { vm.setApiKey(QStringLiteral("sk")); }},
        {"selectedModel", &ChatViewModel::selectedModelChanged, [&] { vm.setSelectedModel(gpt); }},
        {"systemPrompt", &ChatViewModel::systemPromptChanged,
         [&] { vm.setSystemPrompt(QStringLiteral("Short.")); }},
        {"agentMode", &ChatViewModel::agentModeChanged, [&] { vm.setAgentMode(AgentMode::spec); }},
        {"workingDirectory", &ChatViewModel::workingDirectoryChanged,
         [&] { vm.setWorkingDirectory(h.home.file(QStringLiteral("p"))); }},
        {"undoSendAvailable", &ChatViewModel::undoSendAvailableChanged,
         [&] { vm.setUndoSendAvailable(true); }},
        {"scrollToBottomTrigger", &ChatViewModel::scrollToBottomTriggerChanged,
         [&] { vm.setScrollToBottomTrigger(1); }},
        {"conversationSearchText", &ChatViewModel::conversationSearchTextChanged,
         [&] { vm.setConversationSearchText(QStringLiteral("ab")); }},
        {"conversationSearchVisible", &ChatViewModel::conversationSearchVisibleChanged,
         [&] { vm.setConversationSearchVisible(true); }},
        {"appliedPresetName", &ChatViewModel::appliedPresetNameChanged,
         [&] { vm.setAppliedPresetName(QStringLiteral("P")); }},
        {"currentConversation", &ChatViewModel::currentConversationChanged,
         [&] { vm.createNewConversation(); }},
    };
    for (const Binding& binding : bindings) {
        // The spy lives for one binding only, so it counts the signals of its own two calls and
        // nothing from the entries before it.
        QSignalSpy spy(&vm, binding.signal);
        binding.change();
        EXPECT_EQ(spy.count(), 1) << binding.name;
        // This change creates a conversation instead of assigning a fixed value, so calling it
        // again is no repeat of the same value. The name is wrapped in a string_view because
        // comparing the bare pointers would compare addresses, not text.
        if (std::string_view(binding.name) != "currentConversation") {
            binding.change();
            EXPECT_EQ(spy.count(), 1) << binding.name << " (same value)";
        }
    }

    // The owned service and log are re-announced one event-loop turn later; the
    // folder switch above announced the new folder's log already.
    QCoreApplication::processEvents();
    // The spies are made after the pending announcements were delivered, so they count only what
    // the next two calls cause.
    QSignalSpy service(&vm, &ChatViewModel::aiServiceChanged);
    QSignalSpy activity(&vm, &ChatViewModel::activityStoreChanged);
    vm.aiService()->selectProvider(AIProvider::google);
    vm.activityStore()->append(ActivityEntry{QUuid::createUuid(), h.clock.now(), QStringLiteral("which"),
                                             QStringLiteral("found"), true, std::nullopt, std::nullopt});
    EXPECT_EQ(service.count(), 0);
    EXPECT_EQ(activity.count(), 0);
    QCoreApplication::processEvents();
    // Choosing a provider may announce the service more than once, so only a minimum is asked for.
    // A single appended entry must announce the log exactly once.
    EXPECT_GE(service.count(), 1);
    EXPECT_EQ(activity.count(), 1);
}

} // namespace
} // namespace tolva
