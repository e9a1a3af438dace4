/*
 * Builds a card for editing the project's path and hands the chosen path to the chat. Return, the
 * folder picker and the clear button all end in `commit`, the one place here that calls
 * `openProject`. In the other direction, the view model's change signal refills the field, guarded
 * by the line edit's modified flag. Each text change, typed or set by code, also decides whether
 * the clear button and the configuration note show.
 */
#include "ui/settings/project_tab.h"

#include "engine/chat_commands.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

// Qt's dialog returns an empty string on cancel. Turning that into none matters, since an empty
// path passed to `commit` would act as a clear.
std::optional<QString> desktopFolderPicker(QWidget* parent) {
    const QString folder = QFileDialog::getExistingDirectory(
        parent, QStringLiteral("Select your project's root directory"), QString(), QFileDialog::ShowDirsOnly);
    return folder.isEmpty() ? std::nullopt : std::optional(folder);
}

} // namespace

// `viewModel` is kept by reference and must outlive this widget. An empty `pickFolder` falls back
// to the desktop dialog, so `browse` can call the picker unchecked.
ProjectTab::ProjectTab(ChatCommands& viewModel, FolderPicker pickFolder, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel),
      pickFolder_(pickFolder ? std::move(pickFolder) : desktopFolderPicker) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card =
        new SettingsCard(QStringLiteral("Working Directory"), QStringLiteral("folder.fill"), theme, 12, this);
    column->addWidget(card);
    QVBoxLayout& content = card->content();

    auto* row = new RoundedPanel(theme, &ThemePalette::bgInput, &ThemePalette::borderCrisp, 10, card);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 10, 10, 10);
    line->setSpacing(10);
    field_ = new QLineEdit(row);
    field_->setObjectName(QStringLiteral("WorkingDirectoryField"));
    field_->setPlaceholderText(QStringLiteral("/path/to/project"));
    field_->setAccessibleName(QStringLiteral("Working directory"));
    QFont font = Typography::systemMonospacedFont(Typography::bodySmall().pixelSize());
    field_->setFont(font);
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    SettingsStyle::tintText(*field_, theme, SettingsStyle::primaryText());
    field_->setText(viewModel_.workingDirectory());
    line->addWidget(field_, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse…"), row);
    browse->setFont(Typography::captionSmallSemibold());
    // Inside a dialog, Return in the field could otherwise press this button as well and open the
    // picker.
    browse->setAutoDefault(false);
    browse_ = browse;
    line->addWidget(browse);
    auto* clear = new QPushButton(row);
    clear->setFlat(true);
    clear->setAccessibleName(QStringLiteral("Clear"));
    clear->setIcon(QIcon(IconMap::tinted(QStringLiteral("xmark.circle.fill"), 14,
                                         SettingsStyle::resolve(SettingsStyle::explanation(), theme))));
    clear->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    clear_ = clear;
    line->addWidget(clear);
    content.addWidget(row);

    content.addWidget(SettingsStyle::finePrint(
        QStringLiteral(
            "Set a project root so the agent uses relative paths. Tools will resolve paths from here."),
        theme, card));
    configNote_ = SettingsStyle::finePrint(
        QStringLiteral(
            "Project config (.tolva/config.json or tolva.json) can override model, system prompt, tools, and "
            "max steps for this project."),
        theme, card);
    configNote_->setContentsMargins(0, 4, 0, 0);
    content.addWidget(configNote_);

    connect(field_, &QLineEdit::textChanged, this, &ProjectTab::showPathState);
    connect(field_, &QLineEdit::returnPressed, this, [this] { commit(field_->text()); });
    connect(browse, &QAbstractButton::clicked, this, &ProjectTab::browse);
    connect(clear, &QAbstractButton::clicked, this, [this] {
        field_->clear();
        commit(QString());
    });
    // A switch made elsewhere shows, unless the field holds an edit not committed.
    connect(&viewModel_, &ChatCommands::workingDirectoryChanged, this, [this] {
        if (!field_->isModified()) {
            field_->setText(viewModel_.workingDirectory());
        }
    });
    // The field was filled before `textChanged` was connected, so the first state has to be set by
    // hand.
    showPathState();
}

// `setText` also resets the field's modified flag, even when the text is the same. Doing it before
// `openProject` lets the `workingDirectoryChanged` handler refill the field; after typing, the
// flag would still block it.
void ProjectTab::commit(const QString& path) {
    field_->setText(path);
    viewModel_.openProject(path);
}

void ProjectTab::browse() {
    if (const std::optional<QString> folder = pickFolder_(this)) {
        commit(*folder);
    }
}

// Goes by the field's text, not the committed directory: typing "/" into an empty field already
// shows both widgets, before any Return.
void ProjectTab::showPathState() {
    const bool set = !field_->text().isEmpty();
    clear_->setVisible(set);
    configNote_->setVisible(set);
}

} // namespace tolva

#include "moc_project_tab.cpp"
