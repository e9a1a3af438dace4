#pragma once

#include "os/clock.h"
#include "ui/onboarding/welcome_clone_model.h"
#include "ui/onboarding/welcome_location_picker.h"

#include <QDialog>

#include <chrono>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tolva {

class Spinner;
class ThemeManager;

// The output area of a clone: git's text appended as it arrives (never the
// whole text set again), red once the run failed.
class CloneOutputView final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFrameInterval{16};

    CloneOutputView(ThemeManager& theme, QWidget* parent = nullptr);

    // Added text shows at the next frame, however many pieces came before it;
    // a carriage return starts its line again.
    void append(const QString& text);
    void replace(const QString& text);
    void setFailed(bool failed);
    // Shows the pieces added since the last frame now.
    void showPendingText();
    // What is shown, pending pieces included.
    QString text();

private:

    ThemeManager& theme_;
    QPlainTextEdit* edit_;
    bool failed_ = false;
    // Since the last frame: the lines a line feed ended, and the line still open
    // (which replaces the document's last line); whether a carriage return ended
    // it, so the next text replaces it.
    QString finishedLines_;
    QString currentLine_;
    bool restartLine_ = false;
    bool changed_ = false;
    bool flushScheduled_ = false;
};

// The clone sheet: an address, a folder to clone into, and git's progress.
// Closing it in any way ends a clone still running.
class CloneRepositorySheet final : public QDialog {
    Q_OBJECT

public:
    CloneRepositorySheet(std::function<void(const QString&)> onCloned, ThemeManager& theme, FolderChooser chooser,
                         Clock& clock = Clock::system(), Clock::Duration timeout = WelcomeCloneModel::kTimeout,
                         QWidget* parent = nullptr);

    WelcomeCloneModel& model() { return model_; }
    QLineEdit* addressField() const { return address_; }
    WelcomeLocationPicker* destinationPicker() const { return destination_; }
    QPushButton* cloneButton() const { return clone_; }
    QPushButton* cancelButton() const { return cancel_; }
    CloneOutputView* outputView() const { return output_; }

    void reject() override;

private:
    void refresh();

    std::function<void(const QString&)> onCloned_;
    WelcomeCloneModel model_;
    QLineEdit* address_;
    WelcomeLocationPicker* destination_;
    CloneOutputView* output_;
    Spinner* spinner_;
    QPushButton* cancel_;
    QPushButton* clone_;
};

} // namespace tolva
