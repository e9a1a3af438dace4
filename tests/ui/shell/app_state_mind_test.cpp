// The agent's identity as the application's prompt reads it: the MIND.md files
// that the launch seeds and MindStorage picks, in front of every system prompt.

#include "brain/mind_storage.h"
#include "engine/chat_view_model_harness.h"
#include "support/qt_printers.h"
#include "ui/shell/app_state.h"
#include "ui/shell/first_launch_seeding.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(AppStateMind, TheProjectsMindOpensThePromptAndOneThatLinksOutOfItsFolderIsPassedOver) {
    test::ViewModelHarness harness;
    harness.prepareRegistry();
    FirstLaunchSeeding::run();
    AppState state(harness.dependencies());
    ChatViewModel& vm = state.viewModel();
    const QString project = QFileInfo(harness.home.write(QStringLiteral("work/app/README.md"), "")).canonicalPath();
    vm.setWorkingDirectory(project);
    const auto prompt = [&vm] { return vm.effectiveAgentConfig().prompt; };

    // The seeded global mind, ahead of the soul.
    const QString globalBlock = QStringLiteral("\n\n--- Mind: Mind ---\n") + MindStorage::loadMind(QString())->body +
                                QStringLiteral("\n\n--- End of mind ---\n\n");
    EXPECT_TRUE(MindStorage::loadMind(QString())->body.startsWith(QStringLiteral("# Self\n\nThis is your agent's")));
    EXPECT_TRUE(prompt().startsWith(globalBlock));
    EXPECT_TRUE(prompt().sliced(globalBlock.size()).startsWith(QStringLiteral("\n\n--- Soul: ")));

    ASSERT_TRUE(MindStorage::saveMind(QStringLiteral("---\nname: Keel\nversion: 2\n---\n\n# Self\n\nSteady hands.\n"),
                                      Mind::Scope::project, project));
    EXPECT_TRUE(prompt().startsWith(
        QStringLiteral("\n\n--- Mind: Keel ---\n# Self\n\nSteady hands.\n\n--- End of mind ---\n\n\n\n--- Soul: ")));

    // A cloned repository's MIND.md that points at a file elsewhere.
    const QString elsewhere = harness.home.write(QStringLiteral("private/diary.md"), "---\nname: Diary\n---\nmy secret");
    const QString mindFile = project + QStringLiteral("/.tolva/MIND.md");
    ASSERT_TRUE(QFile::remove(mindFile));
    ASSERT_TRUE(QFile::link(elsewhere, mindFile));
    EXPECT_TRUE(prompt().startsWith(globalBlock));
    EXPECT_FALSE(prompt().contains(QStringLiteral("my secret")));
    EXPECT_FALSE(MindStorage::saveMind(QStringLiteral("overwritten"), Mind::Scope::project, project));
    EXPECT_EQ(test::readFile(elsewhere), QByteArray("---\nname: Diary\n---\nmy secret"));
    EXPECT_TRUE(QFileInfo(mindFile).isSymLink());
}

} // namespace
} // namespace tolva
