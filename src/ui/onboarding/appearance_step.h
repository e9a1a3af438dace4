#pragma once

#include "ui/kit/app_theme.h"

#include <QList>
#include <QWidget>

namespace tolva {

class CardButton;
class OnboardingView;
class ThemeManager;

namespace ThemeGroups {
struct Group {
    // Empty for the one chip that stands alone.
    QString label;
    int columns;
    QList<AppTheme> themes;
};
// system alone, then Light, Dark and Fun: every theme exactly once.
const QList<Group>& groups();
} // namespace ThemeGroups

// A small picture of a chat window in the theme in force.
class ThemePreviewCard final : public QWidget {
    Q_OBJECT

public:
    explicit ThemePreviewCard(ThemeManager& theme, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {360, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
};

// The appearance step: the preview and a chip per theme; a tap makes the theme
// current (and stored) at once.
class AppearanceStep final : public QWidget {
    Q_OBJECT

public:
    explicit AppearanceStep(OnboardingView& wizard, QWidget* parent = nullptr);

    QList<CardButton*> chips() const { return chips_; }
    CardButton* chip(AppTheme theme) const;

private:
    QWidget* makeChip(AppTheme theme, QWidget* parent);
    void refresh();

    OnboardingView& wizard_;
    QList<CardButton*> chips_;
};

} // namespace tolva
