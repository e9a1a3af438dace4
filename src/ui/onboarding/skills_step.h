#pragma once

#include "core/skill_pack.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolva {

class CardButton;
class OnboardingView;

namespace SkillPackChoice {
// The packs offered first, in this order.
const QStringList& featuredPackIds();
// The featured ids' packs of `catalogue`, in featured order; unknown ids skipped.
QList<SkillPack> featuredPacks(const QList<SkillPack>& catalogue);
// The rest of `catalogue`, in its order.
QList<SkillPack> remainingPacks(const QList<SkillPack>& catalogue);
// Distinct skills among the selected packs of `catalogue`.
qsizetype selectedSkillCount(const QSet<QString>& selected, const QList<SkillPack>& catalogue);
} // namespace SkillPackChoice

// The skills step: toggleable packs, eight first and the rest behind "Show all",
// and the count of distinct skills chosen. Stores nothing; the wizard merges the
// choice when it finishes.
class SkillsStep final : public QWidget {
    Q_OBJECT

public:
    explicit SkillsStep(OnboardingView& wizard, QWidget* parent = nullptr);

    QList<CardButton*> rows() const { return rows_; }
    QPushButton* showAllButton() const { return showAll_; }
    // Empty while hidden.
    QString countText() const;
    void toggle(const QString& packId);
    void showAll();

private:
    void addRow(const SkillPack& pack);
    void refresh();

    OnboardingView& wizard_;
    QVBoxLayout* list_;
    QList<CardButton*> rows_;
    QPushButton* showAll_ = nullptr;
    QLabel* count_;
};

} // namespace tolva
