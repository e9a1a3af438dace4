#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace tolva {

// Asks before a code block's text runs: it shows the folder and the whole
// command line as plain text (the line is model text) and runs nothing itself;
// "Run" accepts, "Cancel", Escape or closing rejects. No button is a default
// one, so a stray Return answers nothing. It deletes itself once closed.
class CodeRunConfirmation final : public QDialog {
    Q_OBJECT

public:
    inline static const QString kTitle = QStringLiteral("Run this command?");
    inline static const QString kRunText = QStringLiteral("Run");
    inline static const QString kCancelText = QStringLiteral("Cancel");

    CodeRunConfirmation(QString command, QString folder, QWidget* parent = nullptr);

    const QString& command() const { return command_; }
    const QString& folder() const { return folder_; }
    // "Runs in <folder>:"
    QString folderText() const;
    QPlainTextEdit* commandView() const { return commandView_; }
    QPushButton* runButton() const { return runButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    QString command_;
    QString folder_;
    QPlainTextEdit* commandView_;
    QPushButton* runButton_;
    QPushButton* cancelButton_;
};

} // namespace tolva
