#pragma once

#include "providers/ai_provider.h"
#include "ui/kit/theme_manager.h"
#include "ui/settings/provider_key_checks.h"
#include "ui/settings/settings_view_state.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tolva {

class EnhancedModelRow;
class KeyValidationFeedbackView;
class LocalServerSection;
class RoundedPanel;
class SymbolView;

// How the Providers tab presents a provider.
struct ProviderPresentation {
    QString icon;
    QString description;
};
ProviderPresentation presentation(AIProvider provider);

// One row of the provider list: symbol, name and, while the provider is
// configured, a dot: green once its key was verified, orange while it is saved
// but not verified. Clicking it selects the provider.
class ProviderListRow final : public QAbstractButton {
    Q_OBJECT

public:
    ProviderListRow(AIProvider provider, ThemeManager& theme, QWidget* parent = nullptr);

    AIProvider provider() const { return provider_; }
    void setState(bool selected, bool configured, bool verified);
    bool showsConfigured() const { return configured_; }
    bool showsVerified() const { return configured_ && verified_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    AIProvider provider_;
    ThemeManager& theme_;
    SymbolView* symbol_;
    QLabel* name_;
    RoundedPanel* dot_;
    bool selected_ = false;
    bool configured_ = false;
    bool verified_ = false;
};

// The Providers tab: the five providers at the left, the selected one's card
// at the right with its key field and Save (for the local server its status
// instead) and its catalogue models. Save writes the registry, the keychain and
// the stored configurations in one step and checks the key at once; the
// outcome is one line under the field. Every field is refilled from the
// registry each time the tab is shown.
class ProvidersTab final : public QWidget {
    Q_OBJECT

public:
    // The mark of a provider whose key is saved but was not verified this session.
    inline static const QString kNotVerifiedText = QStringLiteral("Saved, not verified");
    inline static const QString kNotStoredText = QStringLiteral(
        "The system keyring refused this key, so it is not stored: Tolva uses it only until it quits.");
    inline static const QString kNotDeletedText =
        QStringLiteral("The system keyring could not remove the stored key.");

    ProvidersTab(SettingsViewState& state, ProviderSettingsServices services, ThemeManager& theme,
                 QWidget* parent = nullptr);

    ProviderListRow* providerRow(AIProvider provider) const;
    // The selected provider's key field and Save; null for the local server.
    QLineEdit* keyField() const { return keyField_; }
    QAbstractButton* saveButton() const { return save_; }
    KeyValidationFeedbackView* feedback() const { return feedback_; }
    // The red line of a keyring that refused; hidden otherwise.
    QLabel* keyringFailureLine() const { return keyringFailure_; }
    LocalServerSection* localServer() const { return localServer_; }
    // The header's mark: "checkmark.circle.fill", "Not configured" or empty.
    QString configuredMark() const;
    QList<EnhancedModelRow*> modelRows() const;

    // Save of the selected provider.
    void save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildCard();
    void showConfiguration();
    bool isVerified(AIProvider provider) const;
    void showKeyStatus();
    void showModels();

    SettingsViewState& state_;
    ProviderSettingsServices services_;
    ThemeManager& theme_;
    QList<ProviderListRow*> rows_;
    QVBoxLayout* cardHost_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* markHost_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    QAbstractButton* save_ = nullptr;
    KeyValidationFeedbackView* feedback_ = nullptr;
    QLabel* keyringFailure_ = nullptr;
    LocalServerSection* localServer_ = nullptr;
    QVBoxLayout* models_ = nullptr;
};

} // namespace tolva
