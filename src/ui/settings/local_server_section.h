#pragma once

#include "providers/api_key_validator.h"
#include "providers/enhanced_ai_model.h"
#include "ui/kit/theme_manager.h"
#include "ui/settings/settings_style.h"

#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;

namespace tolva {

class Spinner;

// The texts of the local server's status line and of a model row.
namespace LocalServerTexts {
// The one line that is Markdown, for the command's code style.
inline const QString kNotReachable =
    QStringLiteral("Not reachable \u2014 install Ollama or run `ollama serve`");

// Idle or validating: checking; valid: running with `modelCount` models; else not reachable.
QString statusText(const KeyValidationState& state, qsizetype modelCount);
// Whole thousands and "K ctx" below a million tokens, "1M ctx" from a million on.
QString contextSize(qint64 contextWindow);
// "$" and the input price of 1000 tokens to four places and "/1K"; "—" without pricing.
QString inputPrice(const std::optional<ModelPricing>& pricing);
} // namespace LocalServerTexts

// What the Providers tab shows for the local server in place of a key: whether
// it answers and how many models it has, and a Refresh button that probes it
// again. The model count is the registry's at the time the line is drawn.
class LocalServerSection final : public QWidget {
    Q_OBJECT

public:
    enum class Indicator { spinner, running, unreachable };

    explicit LocalServerSection(ThemeManager& theme, QWidget* parent = nullptr);

    void setStatus(const KeyValidationState& state, qsizetype modelCount);
    Indicator indicator() const { return indicator_; }
    QLabel& statusLabel() const { return *status_; }
    QAbstractButton& refreshButton() const { return *refresh_; }

Q_SIGNALS:
    void refreshRequested();

private:
    void recolour();

    ThemeManager& theme_;
    Indicator indicator_ = Indicator::spinner;
    Spinner* spinner_;
    QWidget* dot_;
    QLabel* status_;
    QAbstractButton* refresh_;
};

// One catalogue model: name, description and context size, and the input price.
class EnhancedModelRow final : public RoundedPanel {
    Q_OBJECT

public:
    EnhancedModelRow(const EnhancedAIModel& model, ThemeManager& theme, QWidget* parent = nullptr);

    const QString& modelId() const { return modelId_; }
    // The description line, "<description> · <context size>".
    QString detailText() const;
    QString priceText() const;

private:
    QString modelId_;
    QLabel* description_;
    QLabel* context_;
    QLabel* price_;
};

} // namespace tolva
