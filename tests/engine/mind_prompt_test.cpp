// The agent's identity as the run's prompt reads it: the MIND.md that
// MindStorage picks, in front of the prompt built so far.

#include "brain/mind_storage.h"
#include "chat_view_model_harness.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(MindPrompt, TheProjectsMindTakesTheGlobalOnesPlaceUnlessItLinksOutOfItsFolder) {
    test::ViewModelHarness harness;
    ASSERT_TRUE(MindStorage::saveMind(MindStorage::defaultContent(), Mind::Scope::global, QString()));
    harness.home.write(QStringLiteral(".tolva/SOUL.md"), "---\nname: Calm\n---\nBe calm.");
    ChatViewModel& vm = harness.start();
    const QString project =
        QFileInfo(harness.home.write(QStringLiteral("work/app/README.md"), "")).canonicalPath();
    vm.setWorkingDirectory(project);
    const auto prompt = [&vm] { return vm.effectiveAgentConfig().prompt; };

    // The default global mind, ahead of the soul.
    const QString globalBlock = QStringLiteral("\n\n--- Mind: Mind ---\n") +
                                MindStorage::loadMind(QString())->body +
                                QStringLiteral("\n\n--- End of mind ---\n\n");
    EXPECT_TRUE(
        MindStorage::loadMind(QString())->body.startsWith(QStringLiteral("# Self\n\nThis is your agent's")));
    const qsizetype globalAt = prompt().indexOf(globalBlock);
    EXPECT_GE(globalAt, 0);
    EXPECT_LT(globalAt, prompt().indexOf(QStringLiteral("\n\n--- Soul: ")));

    // The project's own file replaces it, never merged with it.
    ASSERT_TRUE(
        MindStorage::saveMind(QStringLiteral("---\nname: Keel\nversion: 2\n---\n\n# Self\n\nSteady hands.\n"),
                              Mind::Scope::project, project));
    const qsizetype projectAt = prompt().indexOf(
        QStringLiteral("\n\n--- Mind: Keel ---\n# Self\n\nSteady hands.\n\n--- End of mind ---\n\n"));
    EXPECT_EQ(projectAt, globalAt);
    EXPECT_FALSE(prompt().contains(QStringLiteral("--- Mind: Mind ---")));

    // A cloned repository's MIND.md that points at a file elsewhere.
    const QString elsewhere =
        harness.home.write(QStringLiteral("private/diary.md"), "---\nname: Diary\n---\nmy secret");
    const QString mindFile = project + QStringLiteral("/.tolva/MIND.md");
    ASSERT_TRUE(QFile::remove(mindFile));
    ASSERT_TRUE(QFile::link(elsewhere, mindFile));
    EXPECT_EQ(prompt().indexOf(globalBlock), globalAt);
    EXPECT_FALSE(prompt().contains(QStringLiteral("my secret")));
    EXPECT_FALSE(MindStorage::saveMind(QStringLiteral("overwritten"), Mind::Scope::project, project));
    EXPECT_EQ(test::readFile(elsewhere), QByteArray("---\nname: Diary\n---\nmy secret"));
    EXPECT_TRUE(QFileInfo(mindFile).isSymLink());
}

} // namespace
} // namespace tolva
