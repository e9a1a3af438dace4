#pragma once

#include "core/agent_mode.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QString>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace tolva {

class ChatViewState;
class GitShortcutRunner;
class ModeOptionRow;
class ThemeManager;

// A small window that opens under a chip and closes when the user clicks
// anywhere outside it (or presses Escape). It deletes itself once closed.
class StatusBarPopover : public QFrame {
    Q_OBJECT

public:
    StatusBarPopover(ThemeManager& theme, QWidget* anchor);

    // Shows it above `anchor`, the chip it belongs to, kept on the anchor's screen.
    void present();

protected:
    QVBoxLayout& column() const { return *column_; }
    ThemeManager& theme() const { return theme_; }
    QLabel* addTitle(const QString& title);
    void addDivider();
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    QWidget* anchor_;
    QVBoxLayout* column_;
};

// The three agent modes; choosing one sets it on the chat and closes the popover.
class ModeInfoPopover final : public StatusBarPopover {
    Q_OBJECT

public:
    static constexpr int kWidth = 300;
    inline static const QString kTitle = QStringLiteral("Agent Mode");
    inline static const QString kFooter = QStringLiteral("\u21E7\u21E5 cycles modes from the chat input");

    ModeInfoPopover(ChatViewState& viewModel, ThemeManager& theme, QWidget* anchor);

    // In the order plan, fullStack, spec.
    const QList<ModeOptionRow*>& rows() const { return rows_; }

private:
    QList<ModeOptionRow*> rows_;
};

// One git command: its label and, at the right, its hint.
class GitShortcutButton final : public QAbstractButton {
    Q_OBJECT

public:
    GitShortcutButton(ThemeManager& theme, const QString& label, const QString& shortcut,
                      QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    QString shortcut_;
};

// The five git commands for the working directory and what the last one this
// popover started printed. Runs go through the status bar's runner and outlive
// the popover; while one is going the buttons wait.
class GitShortcutsPopover final : public StatusBarPopover {
    Q_OBJECT

public:
    static constexpr int kNarrowWidth = 180;
    static constexpr int kWideWidth = 320;
    static constexpr int kOutputMaxHeight = 150;
    inline static const QString kTitle = QStringLiteral("Git Shortcuts");

    GitShortcutsPopover(GitShortcutRunner& runner, QString workingDirectory, ThemeManager& theme,
                        QWidget* anchor);

    const QString& workingDirectory() const { return workingDirectory_; }
    const QString& gitOutput() const { return gitOutput_; }
    bool showOutput() const { return showOutput_; }
    // In the order of the shortcuts.
    const QList<GitShortcutButton*>& buttons() const { return buttons_; }
    QPlainTextEdit* outputView() const { return output_; }

Q_SIGNALS:
    void outputChanged();

private:
    void runFinished(quint64 run, const QString& output);
    void followRunner(bool running);

    GitShortcutRunner& runner_;
    QString workingDirectory_;
    QString gitOutput_;
    bool showOutput_ = false;
    std::optional<quint64> pendingRun_;
    QList<GitShortcutButton*> buttons_;
    QWidget* outputDivider_;
    QPlainTextEdit* output_;
};

} // namespace tolva
