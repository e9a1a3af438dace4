#pragma once

#include "providers/api_key_validator.h"
#include "ui/kit/theme_manager.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace tolva {

class Spinner;
class SymbolView;

// The one line under a key field that says what the check of the saved key
// found: running, accepted, refused, or no verdict and why. Idle shows nothing
// and takes no space. The provider's name and the reason are plain text; the
// line wraps instead of cutting a long reason off.
class KeyValidationFeedbackView final : public QWidget {
    Q_OBJECT

public:
    KeyValidationFeedbackView(KeyValidationState state, const QString& providerName, ThemeManager& theme,
                              QWidget* parent = nullptr);

    // The text of a state's line; empty for idle.
    static QString text(const KeyValidationState& state, const QString& providerName);
    // The symbol of an outcome's line; empty for idle and validating.
    static QString symbol(const KeyValidationState& state);

    void setState(const KeyValidationState& state);
    const KeyValidationState& state() const { return state_; }
    QString text() const;

private:
    void recolour();

    KeyValidationState state_;
    QString providerName_;
    ThemeManager& theme_;
    Spinner* spinner_;
    SymbolView* symbol_ = nullptr;
    QLabel* label_;
};

} // namespace tolva
