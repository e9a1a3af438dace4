// The Workflow Presets and Project tabs, through the chat view model they act on.
#include "settings_fixture.h"

#include "core/workflow_preset.h"
#include "ui/settings/presets_tab.h"
#include "ui/settings/project_tab.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PresetsTabTest : public ::testing::Test, protected test::SettingsFixture {};

TEST_F(PresetsTabTest, TheDefaultsApplyAndTheBadgeFollowsTheName) {
    open(SettingsTab::presets);
    PresetsTab& tab = this->tab<PresetsTab>();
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
    tab.applyButton(2)->click();
    EXPECT_THAT(tab.activeNames(), ElementsAre(tab.presets().at(2).name));

    tab.clearButton().click();
    EXPECT_EQ(viewModel().appliedPresetName(), std::nullopt);
    EXPECT_THAT(tab.activeNames(), IsEmpty());
    EXPECT_TRUE(tab.clearButton().isHidden());
}

TEST_F(PresetsTabTest, TwoStoredPresetsOfOneNameAreBothActive) {
    QList<WorkflowPreset> stored = WorkflowPresetsStorage::defaultPresets().first(2);
    stored[1].name = stored[0].name;
    stored[1].modelRawValue = QStringLiteral("no-such-model");
    QJsonArray encoded;
    for (const WorkflowPreset& preset : stored) {
        encoded.append(encodeWorkflowPreset(preset));
    }
    h.defaults.set(WorkflowPresetsStorage::kStorageKey, encoded);
    open(SettingsTab::presets);
    PresetsTab& tab = this->tab<PresetsTab>();
    ASSERT_EQ(tab.presets().size(), 2);
    tab.applyButton(1)->click();
    EXPECT_THAT(tab.activeNames(), ElementsAre(stored[0].name, stored[0].name));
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
    const QJsonValue before = storedDirectory();

    QTest::keyClicks(&tab.pathField(), QStringLiteral("/tmp/some project  "));
    EXPECT_FALSE(tab.clearButton().isHidden());
    EXPECT_FALSE(tab.configNote().isHidden());
    EXPECT_EQ(viewModel().workingDirectory(), QString());
    EXPECT_EQ(storedDirectory(), before);
    EXPECT_EQ(switched.count(), 0);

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

    answer.reset();
    tab.browseButton().click();
    EXPECT_EQ(picks.size(), 2);
    EXPECT_EQ(viewModel().workingDirectory(), h.home.file(QStringLiteral("work")));

    tab.clearButton().click();
    EXPECT_EQ(tab.pathField().text(), QString());
    EXPECT_EQ(viewModel().workingDirectory(), QString());
    EXPECT_EQ(storedDirectory(), QJsonValue(QString()));
}

} // namespace
} // namespace tolva
