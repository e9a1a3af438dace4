#pragma once

#include "core/soul_file.h"
#include "ui/kit/theme_manager.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace tolva {

class ExactTextEditor;
class SegmentedControl;

// How the soul editor asks for a file to import from or export to: `chosen` is
// called later with the path, or never when the user cancels. Unset, the
// desktop's non-modal file dialog for Markdown and text files.
enum class SoulFileChoice { importFrom, exportTo };
using SoulFileChooser = std::function<void(SoulFileChoice choice, QWidget* parent,
                                           std::function<void(const QString& path)> chosen)>;

namespace SoulEditorCounts {
// Pieces between runs of white space and line breaks (U+2028, U+2029 and U+0085
// included).
qsizetype words(const QString& text);
// User-perceived characters, white space included.
qsizetype characters(const QString& text);
} // namespace SoulEditorCounts

// The SOUL.md editor of the Settings window's Soul tab and the profile sheet:
// the global or the project soul, with counts, save, reset, delete, import,
// export and the templates. Only Save and Delete touch a SOUL.md; a project soul
// that lies outside the project is neither shown nor written.
class SoulSettingsView final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kReadFailedText = QStringLiteral("Failed to read file.");
    inline static const QString kSaveFailedText = QStringLiteral("Failed to save. Check file permissions.");

    SoulSettingsView(ThemeManager& theme, QString workingDirectory, SoulFileChooser chooser = {},
                     QWidget* parent = nullptr);
    ~SoulSettingsView() override;

    Soul::Scope scope() const { return scope_; }
    void setScope(Soul::Scope scope);
    const QString& editorContent() const;
    void setEditorContent(const QString& text);
    bool currentSoulExists() const;

    SegmentedControl& scopePicker() const { return *picker_; }
    QLabel& scopeHint() const { return *hint_; }
    QLabel& activeLine() const { return *active_; }
    QLabel& counts() const { return *counts_; }
    ExactTextEditor& editor() const { return *editor_; }
    QPushButton& importButton() const { return *import_; }
    QPushButton& exportButton() const { return *export_; }
    QPushButton& templatesButton() const { return *templates_; }
    QPushButton& saveButton() const { return *save_; }
    QPushButton& resetButton() const { return *reset_; }
    QPushButton& deleteButton() const { return *delete_; }
    QLabel& statusLine() const { return *status_; }
    // While open.
    QMessageBox* deleteConfirmation() const { return confirm_; }
    QWidget* templatesPopup() const { return popup_; }

    void save();
    void deleteSoul();
    void importFromFile();
    void exportToFile();
    void showTemplates();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshExistence();
    void loadEditorContent();
    void showEditorState();
    void showStatus(const QString& text);
    void confirmDelete();
    void importFrom(const QString& path);
    void exportTo(const QString& path);
    QString scopeWord() const;

    ThemeManager& theme_;
    QString workingDirectory_;
    SoulFileChooser chooser_;
    Soul::Scope scope_ = Soul::Scope::global;
    bool hasGlobalSoul_ = false;
    bool hasProjectSoul_ = false;
    SegmentedControl* picker_;
    QLabel* hint_;
    QWidget* dot_;
    QLabel* active_;
    QLabel* counts_;
    ExactTextEditor* editor_;
    QPushButton* import_;
    QPushButton* export_;
    QPushButton* templates_;
    QPushButton* save_;
    QPushButton* reset_;
    QPushButton* delete_;
    QLabel* status_;
    QPointer<QMessageBox> confirm_;
    QPointer<QWidget> popup_;
};

} // namespace tolva
