/*
 * Lists the pending skill proposals of a store as cards, each with a diff and buttons to approve
 * or reject it. The buttons only call the store; the store's proposalsChanged signal leads to
 * render(), which builds the content anew and swaps it in. No card is updated in place. Cards and
 * buttons are found again by object name, so the names set while building and those used in the
 * lookups must stay the same.
 */
#include "ui/panels/skill_proposals_tab.h"

#include "ui/chat/inline_diff_card.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/memory_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tolva {

namespace {

using MemoryPanelParts::kSeparator;

} // namespace

// Renders once by hand, as the store may already hold proposals that no signal will announce
// again.
SkillProposalsTab::SkillProposalsTab(ThemeManager& theme, SkillProposalStore& store,
                                     std::function<QString()> workingDirectory, Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), store_(store), workingDirectory_(std::move(workingDirectory)),
      clock_(clock) {
    setObjectName(QStringLiteral("SkillProposalsTab"));
    connect(&store_, &SkillProposalStore::proposalsChanged, this, &SkillProposalsTab::render);
    render();
}

// What decides is whether existingBody is set, not whether it has text, so an existing skill with
// an empty body still reads "Update". The skill id and the source follow, with kSeparator between
// the parts.
QString SkillProposalsTab::caption(const SkillProposal& proposal) {
    const QString kind = proposal.existingBody ? QStringLiteral("Update") : QStringLiteral("New skill");
    return kind + kSeparator + proposal.draft.skillId + kSeparator + proposal.source;
}

// Uses the same test as caption(), so symbol and wording agree.
QString SkillProposalsTab::kindSymbol(const SkillProposal& proposal) {
    return proposal.existingBody ? QStringLiteral("pencil.circle.fill") : QStringLiteral("plus.circle.fill");
}

// The ids "a" and "b" give "From lessons: a, b"; an empty list gives an empty string without the
// prefix.
QString SkillProposalsTab::lessonsText(const QStringList& lessonIds) {
    return lessonIds.isEmpty() ? QString()
                               : QStringLiteral("From lessons: ") + lessonIds.join(QStringLiteral(", "));
}

// Builds one card under the given parent. Rationale and lessons are left out when empty, so a
// lookup of those labels by name can find nothing.
QWidget* SkillProposalsTab::makeCard(const SkillProposal& proposal, QWidget* parent) {
    const ThemePalette palette = theme_.palette();
    const SkillProposalDraft& draft = proposal.draft;
    auto* card = new MemoryPanelParts::PanelCard(theme_, &ThemePalette::bgElevated, 0.35F, 6, parent, 0.5);
    card->setObjectName(QStringLiteral("ProposalCard"));
    card->setProperty("proposalId", proposal.id);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    auto* symbol = new MessageRowGlyph(kindSymbol(proposal), pixelSize(TextStyle::body), card);
    symbol->setObjectName(QStringLiteral("KindSymbol"));
    symbol->setColor(theme_.resolve(palette.effectiveAccent()));
    title->addWidget(symbol);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(MemoryPanelParts::label(draft.name, Typography::bodySmallSemibold(),
                                             theme_.resolve(palette.textPrimary()), card));
    QLabel* captionLabel = MemoryPanelParts::label(caption(proposal), Typography::captionSmall(),
                                                   theme_.resolve(palette.textMuted()), card);
    captionLabel->setObjectName(QStringLiteral("ProposalCaption"));
    names->addWidget(captionLabel);
    title->addLayout(names, 1);
    column->addLayout(title);

    if (!draft.rationale.isEmpty()) {
        QLabel* rationale = MemoryPanelParts::label(draft.rationale, Typography::captionSmall(),
                                                    theme_.resolve(palette.textSecondary()), card, true);
        rationale->setObjectName(QStringLiteral("Rationale"));
        column->addWidget(rationale);
    }
    if (!draft.lessonIds.isEmpty()) {
        QLabel* lessons = MemoryPanelParts::label(lessonsText(draft.lessonIds), Typography::codeMicro(),
                                                  theme_.resolve(palette.textMuted()), card, true);
        lessons->setObjectName(QStringLiteral("SourceLessons"));
        column->addWidget(lessons);
    }
    // For a new skill the old text is empty, so the draft is compared with nothing. An id of
    // "fix-tests" gives the path "skills/fix-tests/SKILL.md".
    column->addWidget(
        new InlineDiffCard(theme_, QStringLiteral("skills/") + draft.skillId + QStringLiteral("/SKILL.md"),
                           proposal.existingBody.value_or(QString()), draft.body, false, clock_, card));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    auto* approve = new MessageRowButton(QString(), 0, kApprove, Typography::captionSmallSemibold(), 0, card);
    approve->setObjectName(QStringLiteral("ApproveButton"));
    approve->row()->setContentsMargins(8, 4, 8, 4);
    approve->setContentColor(Qt::white);
    approve->setBackground(theme_.resolve(Color::accentGreen()), MessageRowButton::kCapsule);
    ScaleButtonStyle::apply(*approve, clock_);
    auto* reject = new MessageRowButton(QString(), 0, kReject, Typography::captionSmallSemibold(), 0, card);
    reject->setObjectName(QStringLiteral("RejectButton"));
    reject->row()->setContentsMargins(8, 4, 8, 4);
    reject->setContentColor(theme_.resolve(palette.textSecondary()));
    reject->setBackground(theme_.resolve(palette.bgElevated()), MessageRowButton::kCapsule);
    ScaleButtonStyle::apply(*reject, clock_);
    // The result is not shown: a refused approval leaves the card as it was.
    connect(approve, &QAbstractButton::clicked, this, [this, id = proposal.id] {
        // The folder is asked for at the click, not when the card is built, so a folder changed in
        // between is respected. Without a function the store gets an empty string.
        store_.approve(id, workingDirectory_ ? workingDirectory_() : QString());
    });
    // Both handlers copy the id, because the proposal is a reference into render()'s local list,
    // which is gone by the time of a click.
    connect(reject, &QAbstractButton::clicked, this, [this, id = proposal.id] { store_.reject(id); });
    buttons->addWidget(approve);
    buttons->addWidget(reject);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return card;
}

// Works on its own copy of the pending list and finishes the new column before replaceContent
// swaps it in. With nothing pending, the empty state takes the place of the cards and no column is
// built.
void SkillProposalsTab::render() {
    const QList<SkillProposal> pending = store_.pending();
    if (pending.isEmpty()) {
        MemoryPanelParts::replaceContent(
            *this, content_,
            MemoryPanelParts::learningEmptyState(
                theme_, QStringLiteral("checkmark.seal"),
                QStringLiteral(
                    "No pending skill proposals.\nReflection proposes skills when lessons cluster."),
                this));
        return;
    }
    QVBoxLayout* column = nullptr;
    QWidget* scroll = MemoryPanelParts::scrollColumn(8, 8, column, this);
    int at = 0;
    for (const SkillProposal& proposal : pending) {
        // The rising index keeps the store's order and puts the cards before anything scrollColumn
        // has left in the layout.
        column->insertWidget(at++, makeCard(proposal, column->parentWidget()));
    }
    MemoryPanelParts::replaceContent(*this, content_, scroll);
}

// Searches the current content at any depth. The list is empty before there is content and while
// the empty state shows.
QList<QWidget*> SkillProposalsTab::cards() const {
    return content_ ? content_->findChildren<QWidget*>(QStringLiteral("ProposalCard")) : QList<QWidget*>();
}

// The card must not be null. The result is null if the widget holds no button of that name, and
// rejectButton() works alike.
QAbstractButton* SkillProposalsTab::approveButton(QWidget* card) const {
    return card->findChild<QAbstractButton*>(QStringLiteral("ApproveButton"));
}

QAbstractButton* SkillProposalsTab::rejectButton(QWidget* card) const {
    return card->findChild<QAbstractButton*>(QStringLiteral("RejectButton"));
}

// Relies on the widget from learningEmptyState bearing this object name.
bool SkillProposalsTab::showsEmptyState() const {
    return content_ && content_->objectName() == QStringLiteral("EmptyState");
}

} // namespace tolva

#include "moc_skill_proposals_tab.cpp"
