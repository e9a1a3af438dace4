/*
 * Checks the life of a skill proposal, from its JSON form through the queue to an installed skill.
 * Proposing returns nothing on success and otherwise the reason as text. A pending proposal is
 * then rejected, which blocks its skill id from then on, or approved, which writes the skill file
 * and adds it to the allowlist. Each test works in its own temporary home with a fixed clock.
 */
#include "brain/skill_proposal.h"
#include "core/skills_settings_storage.h"
#include "support/files.h"
#include "support/temporary_home.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// A quarter is exact in binary, so the time is written as 1000.25 and reads back equal.
const Date kProposalTime = Date::fromReferenceSeconds(1000.25);

using test::readAll;

// The values are filled by position: skill id, name, description, body, rationale, lesson ids.
// Reordering the fields of the draft would mix up these strings without a compile error.
SkillProposalDraft draft(const QString& id, const QString& name = QStringLiteral("Name")) {
    return {id,
            name,
            QStringLiteral("when"),
            QStringLiteral("# Body\n\nSteps."),
            QStringLiteral("why"),
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}};
}

// Members are built in the order declared: the settings need the home's path, and the store needs
// both, so the order must stay.
struct Bench {
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("config/defaults.json"))};
    SkillProposalStore store{home.file(QStringLiteral(".tolva/skill-proposals.json")), defaults,
                             [] { return kProposalTime; }};
};

TEST(SkillProposalStore, TheFileIsCompactSortedWithoutAnAbsentBodyAndReadsBackEqual) {
    SkillProposal proposal{QStringLiteral("0a1b2c3d"),
                           draft(QStringLiteral("x")),
                           std::nullopt,
                           SkillProposal::Status::pending,
                           kProposalTime,
                           QStringLiteral("reflection")};
    // Keys are in alphabetical order, and an absent existing body leaves out its key instead of
    // writing null. In these raw strings \n is a backslash and a letter, as JSON escapes a line
    // break.
    const QByteArray golden =
        R"([{"createdAt":1000.25,"draft":{"body":"# Body\n\nSteps.","description":"when","lessonIds":["a","b","c"],)"
        R"("name":"Name","rationale":"why","skillId":"x"},"id":"0a1b2c3d","source":"reflection","status":"pending"}])";
    EXPECT_EQ(encodeSkillProposalsJson({proposal}), golden);
    EXPECT_EQ(*decodeSkillProposalsJson(golden), QList<SkillProposal>{proposal});
    proposal.existingBody = QStringLiteral("old");
    EXPECT_EQ(*decodeSkillProposalsJson(encodeSkillProposalsJson({proposal})),
              QList<SkillProposal>{proposal});
    // An unknown status or a missing field fails the whole decode; no partial list comes back. The
    // copy is needed because replace changes the array in place.
    EXPECT_FALSE(decodeSkillProposalsJson(QByteArray(golden).replace("pending", "later")));
    EXPECT_FALSE(decodeSkillProposalsJson(QByteArray(golden).replace(R"("rationale":"why",)", "")));
}

TEST(SkillProposalStore, TheQueueRefusesAFullQueueAPendingOrRejectedSkill) {
    Bench b;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(b.store.propose(draft(QStringLiteral("s%1").arg(i)), QStringLiteral("reflection"), {}),
                  std::nullopt);
    }
    EXPECT_EQ(b.store.propose(draft(QStringLiteral("eleven")), QStringLiteral("reflection"), {}),
              QStringLiteral(
                  "Proposal queue is full (10 pending) \u2014 review them in the Learning panel first."));
    // The first pending proposal is the oldest, s0. Rejecting it leaves nine, so the refusals that
    // follow are not due to a full queue.
    b.store.reject(b.store.pending().first().id);
    EXPECT_EQ(b.store.propose(draft(QStringLiteral("S1")), QStringLiteral("reflection"), {}),
              QStringLiteral("A proposal for 'S1' is already pending."));
    // Ids match without regard to case, and the new name does not help: the rejection is kept by
    // skill id. The next proposal shares the rejected one's name and is still accepted.
    EXPECT_EQ(b.store.propose(draft(QStringLiteral("S0"), QStringLiteral("Other")),
                              QStringLiteral("reflection"), {}),
              QStringLiteral("A proposal for 'S0' was previously rejected."));
    EXPECT_EQ(b.store.propose(draft(QStringLiteral("eleven")), QStringLiteral("reflection"), {}),
              std::nullopt);
    EXPECT_EQ(b.store.rejectedNames(), QStringList{QStringLiteral("Name")});
}

TEST(SkillProposalStore, ApprovalWritesTheSkillAndEnablesItButNeverOutsideTheSkillsFolder) {
    Bench b;
    const QStringList hostile{QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("")};
    // These ids may enter the queue; it is the approval that turns them down, and the refused
    // proposals stay pending.
    for (const QString& id : hostile) {
        b.store.propose(draft(id), QStringLiteral("reflection"), {});
    }
    for (const SkillProposal& p : b.store.pending()) {
        EXPECT_FALSE(b.store.approve(p.id, {})) << p.draft.skillId.toStdString();
    }
    EXPECT_EQ(b.store.pending().size(), 3);
    // Where ".." would lead from the skills folder.
    EXPECT_FALSE(QFileInfo::exists(b.home.file(QStringLiteral(".tolva/SKILL.md"))));

    SkillProposalDraft empty = draft(QStringLiteral("release-notes"));
    empty.description.clear();
    b.store.propose(empty, QStringLiteral("tool:propose_skill"), {});
    const QString id = b.store.pending().last().id;
    EXPECT_TRUE(b.store.approve(id, {}));
    EXPECT_EQ(readAll(b.home.file(QStringLiteral(".tolva/skills/release-notes/SKILL.md"))),
              "---\nname: Name\ndescription: \n---\n\n# Body\n\nSteps.");
    EXPECT_TRUE(
        SkillsSettingsStorage::loadAllowlist(b.defaults).contains(QStringLiteral("global:release-notes")));
    // An approved proposal is no longer pending, so its id cannot be approved twice.
    EXPECT_FALSE(b.store.approve(id, {}));

    // Approved before: may come again, with the installed body to compare.
    EXPECT_EQ(b.store.propose(draft(QStringLiteral("release-notes")), QStringLiteral("reflection"), {}),
              std::nullopt);
    // The body comes back without the name and description header that approval wrote above it.
    EXPECT_EQ(b.store.pending().last().existingBody, QStringLiteral("# Body\n\nSteps."));
}

} // namespace
} // namespace tolva
