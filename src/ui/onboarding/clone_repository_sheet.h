/*
 * Declares the clone dialog, which owns the model that runs the clone and shows that model's state
 * through child widgets.
 */
#pragma once

#include "os/clock.h"
#include "ui/onboarding/welcome_clone_model.h"
#include "ui/onboarding/welcome_location_picker.h"

#include <QDialog>
#include <chrono>
#include <functional>

class QLineEdit;
class QPushButton;

namespace tolva {

class CloneOutputView;
class Spinner;
class ThemeManager;

// The clone sheet: an address, a folder to clone into, and git's progress.
// Closing it in any way ends a clone still running.
class CloneRepositorySheet final : public QDialog {
    Q_OBJECT

public:
    CloneRepositorySheet(std::function<void(const QString&)> onCloned, ThemeManager& theme,
                         FolderChooser chooser, Clock& clock = Clock::system(),
                         Clock::Duration timeout = WelcomeCloneModel::kTimeout, QWidget* parent = nullptr);

    WelcomeCloneModel& model() { return model_; }
    QLineEdit* addressField() const { return address_; }
    WelcomeLocationPicker* destinationPicker() const { return destination_; }
    QPushButton* cloneButton() const { return clone_; }
    QPushButton* cancelButton() const { return cancel_; }
    CloneOutputView* outputView() const { return output_; }

    void reject() override;

private:
    // Derives the widgets' state afresh from the model and the address text, so it can be called
    // repeatedly.
    void refresh();

    // Called with the cloned folder, after the dialog has been accepted.
    std::function<void(const QString&)> onCloned_;
    // Held by value, so it lives exactly as long as the dialog.
    WelcomeCloneModel model_;
    // This and the pointers below are set in the constructor's body; the widgets are children of
    // the dialog, and Qt deletes them with it.
    QLineEdit* address_;
    WelcomeLocationPicker* destination_;
    CloneOutputView* output_;
    Spinner* spinner_;
    QPushButton* cancel_;
    QPushButton* clone_;
};

} // namespace tolva
