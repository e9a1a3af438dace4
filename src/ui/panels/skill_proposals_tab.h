#pragma once

#include "brain/skill_proposal.h"
#include "os/clock.h"

#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;

namespace tolva {

class SkillProposalStore;
class ThemeManager;

// The skill proposals that wait for the user, one card each: name, kind,
// reason, source lessons, the diff of the proposed SKILL.md and the buttons
// that approve (installing and enabling the skill) or reject it for good.
class SkillProposalsTab final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kApprove = QStringLiteral("Approve & Enable");
    inline static const QString kReject = QStringLiteral("Reject");

    // `workingDirectory` is read at each approval.
    SkillProposalsTab(ThemeManager& theme, SkillProposalStore& store,
                      std::function<QString()> workingDirectory, Clock& clock, QWidget* parent = nullptr);

    // "New skill · <id> · <source>" or "Update · ...".
    static QString caption(const SkillProposal& proposal);
    static QString kindSymbol(const SkillProposal& proposal);
    // "From lessons: a, b"; empty without lessons.
    static QString lessonsText(const QStringList& lessonIds);

    // The cards in the store's order of pending proposals.
    QList<QWidget*> cards() const;
    QAbstractButton* approveButton(QWidget* card) const;
    QAbstractButton* rejectButton(QWidget* card) const;
    bool showsEmptyState() const;

public Q_SLOTS:
    void render();

private:
    QWidget* makeCard(const SkillProposal& proposal, QWidget* parent);

    ThemeManager& theme_;
    SkillProposalStore& store_;
    std::function<QString()> workingDirectory_;
    Clock& clock_;
    QWidget* content_ = nullptr;
};

} // namespace tolva
