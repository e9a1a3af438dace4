#pragma once

#include "engine/run/follow_up_generator.h"

#include <QAbstractButton>
#include <QList>
#include <QScrollArea>

namespace tolva {

class ThemeManager;

// One next step: its symbol and label in a rounded chip that lights up in the
// accent while the pointer is over it.
class FollowUpChip final : public QAbstractButton {
    Q_OBJECT

public:
    FollowUpChip(ThemeManager& theme, FollowUpSuggestion suggestion, QWidget* parent = nullptr);

    const FollowUpSuggestion& suggestion() const { return suggestion_; }
    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override;

    // Looks up ahead the pictures of symbols chips may show in `shownIn`: the
    // first look-up of a symbol reads the desktop's theme, and the chips first
    // show as a run ends, in its busiest frames.
    static void prepareSymbols(const QStringList& symbols, const QWidget& shownIn);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    FollowUpSuggestion suggestion_;
    bool hovered_ = false;
};

// The row of follow-up chips under the message list, scrolling sideways when
// they do not fit; choosing one reports its suggestion (whose prompt is sent).
class FollowUpChipsView final : public QScrollArea {
    Q_OBJECT

public:
    FollowUpChipsView(ThemeManager& theme, const QList<FollowUpSuggestion>& suggestions,
                      QWidget* parent = nullptr);

    const QList<FollowUpSuggestion>& suggestions() const { return suggestions_; }
    const QList<FollowUpChip*>& chips() const { return chips_; }

Q_SIGNALS:
    void suggestionChosen(const tolva::FollowUpSuggestion& suggestion);

private:
    QList<FollowUpSuggestion> suggestions_;
    QList<FollowUpChip*> chips_;
};

} // namespace tolva
