#pragma once

#include "providers/ai_provider.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tolva {

class CardButton;
class KeyValidationFeedbackView;
class OnboardingView;

// The key field's placeholder: the vendor's key prefix and "..."; empty for
// the local server.
QString keyPlaceholder(AIProvider provider);

// The provider step: a card per provider, then a key to save and check, the
// local server to check, or "later". Every choice lands in the wizard's state;
// checks that finish after the wizard is gone, or after another card was
// chosen, change nothing.
class ProviderStep final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kAlreadyConfiguredText =
        QStringLiteral("A provider is already configured. You're set \u2014 or save a new key above.");
    inline static const QString kDeferredText = QStringLiteral(
        "No key yet \u2014 add one anytime in Settings \u2192 AI. Tolva can't chat until you do.");
    inline static const QString kLocalRunningText =
        QStringLiteral("Ollama is running. Your local models are ready to use.");
    inline static const QString kLocalUnreachableText =
        QStringLiteral("Ollama isn't reachable. Install it or run `ollama serve`, then check again.");
    // "Checking for Ollama at host:port…" for the address the check asks.
    static QString localCheckingText(const QString& baseURL);

    explicit ProviderStep(OnboardingView& wizard, QWidget* parent = nullptr);

    void selectProvider(AIProvider provider);
    void saveProviderKey();
    // The keychain answers on its worker; the step may be gone by then.
    static QCoro::Task<> finishSavingKey(QPointer<ProviderStep> step, QCoro::Task<bool> storing,
                                         AIProvider provider, QString key);
    void keyStored(bool stored, AIProvider provider, const QString& key);
    void connectOllama();
    void deferKeyEntry();

    CardButton* card(AIProvider provider) const;
    QLineEdit* keyField() const { return keyField_; }
    QPushButton* validateButton() const { return validate_; }
    QPushButton* checkConnectionButton() const { return checkConnection_; }
    QPushButton* deferButton() const { return defer_; }
    // The lines as they read now; empty when hidden.
    QString feedbackText() const;
    QString keyringFailureText() const;
    QString localServerText() const;
    QString noteText() const;

    // Called when a check that was started for this wizard finishes.
    void refresh();

private:
    void rebuildKeySection();

    OnboardingView& wizard_;
    QList<CardButton*> cards_;
    QWidget* keySection_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    QPushButton* validate_ = nullptr;
    QPushButton* checkConnection_ = nullptr;
    KeyValidationFeedbackView* feedback_ = nullptr;
    QLabel* keyringFailure_ = nullptr;
    QLabel* localStatus_ = nullptr;
    QWidget* localSpinner_ = nullptr;
    QLabel* note_;
    QPushButton* defer_;
    QLabel* deferredNote_;
};

} // namespace tolva
