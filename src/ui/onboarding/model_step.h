#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace tolva {

class CardButton;
class OnboardingView;

// "200K": whole thousands of tokens, rounded down.
QString contextThousands(qint64 contextWindow);

// The model step: the chosen provider's catalogue models by name; a tap makes
// one the chat's current model at once. Never blocks the wizard.
class ModelStep final : public QWidget {
    Q_OBJECT

public:
    explicit ModelStep(OnboardingView& wizard, QWidget* parent = nullptr);

    QList<CardButton*> cards() const { return cards_; }
    // The id of the marked card; empty when none is.
    QString markedModelId() const;

private:
    void refresh();

    OnboardingView& wizard_;
    QList<CardButton*> cards_;
};

} // namespace tolva
