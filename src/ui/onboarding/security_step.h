#pragma once

#include "core/exec_approvals.h"

#include <QList>
#include <QWidget>

class QLabel;

namespace tolva {

class CardButton;
class OnboardingView;

// The security step: three presets; a tap rewrites the shell-approval policy
// whole with the preset. A write that fails leaves the file as it was and says
// so under the cards.
class SecurityStep final : public QWidget {
    Q_OBJECT

public:
    explicit SecurityStep(OnboardingView& wizard, QWidget* parent = nullptr);

    void choose(ExecSecurityPreset preset);
    CardButton* card(ExecSecurityPreset preset) const;
    // Empty while hidden.
    QString failureText() const;

private:
    void refresh();

    OnboardingView& wizard_;
    QList<CardButton*> cards_;
    QLabel* failure_;
};

} // namespace tolva
