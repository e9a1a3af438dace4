#pragma once

#include "core/workflow_preset.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "ui/kit/theme_manager.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QVBoxLayout;

namespace tolva {

class ChatViewModel;

// The Workflow Presets tab: the stored presets (else the built-in ones), each
// applied to the chat with one click; the applied one wears "Active", matched
// by name, and Clear preset forgets it. It only reads presets. GUI thread only.
class PresetsTab final : public QWidget {
    Q_OBJECT

public:
    PresetsTab(ChatViewModel& viewModel, UserDefaults& defaults, const AIModelRegistry& registry,
               ThemeManager& theme, QWidget* parent = nullptr);

    const QList<WorkflowPreset>& presets() const { return presets_; }
    QAbstractButton& refreshButton() const { return *refresh_; }
    QAbstractButton& clearButton() const { return *clear_; }
    // The Apply button of the preset at `index`.
    QAbstractButton* applyButton(int index) const { return applyButtons_.value(index); }
    // The names of the rows that show "Active", in list order.
    QStringList activeNames() const;
    // A row's note for a preset whose model's provider has no key.
    static QString needsKeyText(AIProvider provider, const QString& currentModel);

    void reload();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    ChatViewModel& viewModel_;
    UserDefaults& defaults_;
    const AIModelRegistry& registry_;
    ThemeManager& theme_;
    QList<WorkflowPreset> presets_;
    QAbstractButton* refresh_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<QAbstractButton*> applyButtons_;
    QList<QWidget*> badges_;
};

} // namespace tolva
