/*
 * Edits the global or project soul text in a single editor and moves it to and from storage and
 * user-chosen files. Showing the view, switching scope, saving and deleting end by reloading the
 * editor through loadEditorContent, which drops unsaved text; import, reset and the templates only
 * replace the editor's text through setEditorContent and store nothing. What the labels and
 * buttons show is derived in showEditorState from the text, scope_ and two cached existence flags,
 * so a change to any of these must be followed by a call to it. File choices arrive later, through
 * a callback.
 */
#include "ui/settings/soul_editor.h"

#include "core/confined_file.h"
#include "core/graphemes.h"
#include "os/atomic_file.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/color_dot.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/typography.h"
#include "ui/settings/brain_settings_blocks.h"
#include "ui/settings/soul_templates.h"
#include "ui/settings/stored_setting_controls.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

namespace tolva {

namespace SoulEditorCounts {

// Counts the steps from white space into text, so runs of blanks add nothing: "one  two\n" enters
// a word twice and gives 2. Empty or all-blank text gives 0.
qsizetype words(const QString& text) {
    qsizetype count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        // QChar::isSpace covers the line and paragraph separators and NEL.
        const bool blank = c.isSpace();
        if (!blank && !inWord) {
            ++count;
        }
        inWord = !blank;
    }
    return count;
}

qsizetype characters(const QString& text) {
    return Graphemes::count(text);
}

} // namespace SoulEditorCounts

namespace {

const QString kFileFilter = QStringLiteral("Markdown or text (*.md *.txt)");

// The chooser used when the constructor is given none. It returns at once; the dialog deletes
// itself on closing, and the stored callback goes with the connection.
void chooseWithDialog(SoulFileChoice choice, QWidget* parent, std::function<void(const QString&)> chosen) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setNameFilter(kFileFilter);
    if (choice == SoulFileChoice::importFrom) {
        dialog->setWindowTitle(QStringLiteral("Import SOUL.md"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
    } else {
        dialog->setWindowTitle(QStringLiteral("Export SOUL.md"));
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->selectFile(QStringLiteral("SOUL.md"));
    }
    // fileSelected is emitted on acceptance only, so a cancelled dialog ends without calling
    // `chosen`.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString& path) {
                         if (!path.isEmpty()) {
                             chosen(path);
                         }
                     });
    dialog->show();
}

// The text of a file the user chose, when it is UTF-8 and small enough for the
// soul store to read back once saved.
std::optional<QString> readImport(const QString& path) {
    QFile in(path);
    // isFile turns away directories and special files such as pipes, on which a read could block
    // the GUI thread.
    if (!QFileInfo(path).isFile() || !in.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Asking for one byte over the limit tells a file that just fits from one that is too large,
    // without reading all of it. Were the limit 10, a 10-byte file would yield 10 and pass, while
    // a 5000-byte file would yield 11 and be refused.
    const QByteArray bytes = in.read(ConfinedFile::kMaxTextBytes + 1);
    if (in.error() != QFileDevice::NoError || bytes.size() > ConfinedFile::kMaxTextBytes) {
        return std::nullopt;
    }
    return ConfinedFile::decodeUtf8(bytes);
}

QPushButton* actionButton(const QString& symbol, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(IconMap::icon(symbol), text, parent);
    button->setFont(Typography::captionSmallSemibold());
    return button;
}

} // namespace

// Builds the widgets only; stored text is first read when the view is shown. An empty `chooser`
// falls back to chooseWithDialog, so chooser_ can be called without a check.
SoulSettingsView::SoulSettingsView(ThemeManager& theme, QString workingDirectory, SoulFileChooser chooser,
                                   QWidget* parent)
    : QWidget(parent), theme_(theme), workingDirectory_(std::move(workingDirectory)),
      chooser_(chooser ? std::move(chooser) : SoulFileChooser(chooseWithDialog)) {
    setObjectName(QStringLiteral("SoulSettingsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Header.
    auto* header = new InsetCard(theme, {}, this);
    SettingsStyle::pageHeader(
        header->content(), QStringLiteral("person.text.rectangle.fill"), QStringLiteral("SOUL.md"),
        QStringLiteral("Define your agent's identity, expertise, rules, and tone."),
        QStringLiteral(
            "The soul is injected into every conversation as the foundation layer \u2014 before skills, "
            "modes, and project context. Global soul applies everywhere. Project soul overrides it "
            "per-workspace."),
        theme, header);
    column->addWidget(header);

    // Scope.
    auto* scopeCard = new InsetCard(theme, {}, this);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(SettingsStyle::label(QStringLiteral("Scope"), Typography::bodySmall(), theme,
                                              SettingsStyle::primaryText(), scopeCard));
    // Segment order is a contract: index 0 is global and 1 is project, both in the activated
    // handler below and in setScope.
    picker_ = new SegmentedControl({QStringLiteral("Global"), QStringLiteral("Project")}, scopeCard);
    picker_->setObjectName(QStringLiteral("SoulScopePicker"));
    picker_->segment(0)->setIcon(IconMap::icon(QStringLiteral("globe")));
    picker_->segment(1)->setIcon(IconMap::icon(QStringLiteral("folder")));
    picker_->setCurrentIndex(0);
    // Without a working directory the user cannot pick the project scope here, though setScope can
    // still select it from code; the hint below is shown in that case.
    picker_->setEnabled(!workingDirectory_.isEmpty());
    StoredSettingControls::followAccent(*picker_, theme);
    pickerRow->addWidget(picker_, 1);
    scopeCard->content().addLayout(pickerRow);
    hint_ = SettingsStyle::finePrint(
        QStringLiteral("Set a project root in Settings \u2192 Project to use project-scoped souls."), theme,
        scopeCard);
    scopeCard->content().addWidget(hint_);
    auto* activeRow = new QHBoxLayout;
    activeRow->setSpacing(6);
    auto* dot = new ColorDot(8, scopeCard);
    // Kept as a plain QWidget pointer; showEditorState casts it back, so it must go on pointing to
    // a ColorDot.
    dot_ = dot;
    activeRow->addWidget(dot);
    active_ = new QLabel(scopeCard);
    active_->setTextFormat(Qt::PlainText);
    active_->setFont(Typography::captionSmallSemibold());
    activeRow->addWidget(active_, 1);
    scopeCard->content().addLayout(activeRow);
    column->addWidget(scopeCard);

    // Editor.
    auto* editorCard = new InsetCard(theme, {}, this);
    auto* editorHeader = new QHBoxLayout;
    editorHeader->addWidget(SettingsStyle::label(QStringLiteral("Editor"), Typography::captionSemibold(),
                                                 theme, SettingsStyle::secondaryText(), editorCard));
    counts_ =
        SettingsStyle::label(QString(), Typography::micro(), theme, SettingsStyle::explanation(), editorCard);
    counts_->setObjectName(QStringLiteral("SoulCounts"));
    editorHeader->addWidget(counts_);
    editorHeader->addStretch(1);
    import_ = actionButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Import"), editorCard);
    import_->setToolTip(QStringLiteral("Import from .md file"));
    export_ = actionButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Export"), editorCard);
    export_->setToolTip(QStringLiteral("Export to .md file"));
    templates_ = actionButton(QStringLiteral("doc.on.doc"), QStringLiteral("Templates"), editorCard);
    editorHeader->addWidget(import_);
    editorHeader->addWidget(export_);
    editorHeader->addWidget(templates_);
    editorCard->content().addLayout(editorHeader);
    editor_ = new ExactTextEditor(theme, 480, editorCard);
    editor_->editor().setObjectName(QStringLiteral("SoulEditor"));
    editorCard->content().addWidget(editor_);
    column->addWidget(editorCard);

    // Actions.
    auto* actions = new InsetCard(theme, {}, this);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    save_ = SettingsStyle::prominentButton(QStringLiteral("Save"), Typography::captionSmallSemibold(), theme,
                                           actions);
    save_->setIcon(IconMap::icon(QStringLiteral("checkmark.circle")));
    reset_ =
        actionButton(QStringLiteral("arrow.counterclockwise"), QStringLiteral("Reset to Default"), actions);
    delete_ = actionButton(QStringLiteral("trash"), QStringLiteral("Delete"), actions);
    buttons->addWidget(save_);
    buttons->addWidget(reset_);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    actions->content().addLayout(buttons);
    status_ = BrainSettingsBlocks::statusLine(theme, actions);
    status_->setObjectName(QStringLiteral("SoulStatus"));
    actions->content().addWidget(status_);
    column->addWidget(actions);

    connect(picker_, &SegmentedControl::activated, this,
            [this](int index) { setScope(index == 1 ? Soul::Scope::project : Soul::Scope::global); });
    connect(editor_, &ExactTextEditor::textEdited, this, &SoulSettingsView::showEditorState);
    connect(import_, &QPushButton::clicked, this, &SoulSettingsView::importFromFile);
    connect(export_, &QPushButton::clicked, this, &SoulSettingsView::exportToFile);
    connect(templates_, &QPushButton::clicked, this, &SoulSettingsView::showTemplates);
    connect(save_, &QPushButton::clicked, this, &SoulSettingsView::save);
    // Reset puts the standard template into the editor; the stored soul stays as it is until Save.
    connect(reset_, &QPushButton::clicked, this,
            [this] { setEditorContent(SoulTemplates::content(SoulTemplate::standard)); });
    connect(delete_, &QPushButton::clicked, this, &SoulSettingsView::confirmDelete);
    // Comes last because showEditorState dereferences the labels, the dot, the buttons and the
    // editor, whose pointers have no initial value before the lines above set them.
    SettingsStyle::follow(*this, theme, [this] { showEditorState(); });
}

SoulSettingsView::~SoulSettingsView() = default;

void SoulSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; skipping them keeps unsaved text. Other shows re-read the existence flags first
    // and then the text.
    if (!event->spontaneous()) {
        refreshExistence();
        loadEditorContent();
    }
}

const QString& SoulSettingsView::editorContent() const {
    return editor_->text();
}

// Refreshes the state itself, so the counts and buttons are right whether or not setText emits
// textEdited.
void SoulSettingsView::setEditorContent(const QString& text) {
    editor_->setText(text);
    showEditorState();
}

void SoulSettingsView::setScope(Soul::Scope scope) {
    // Choosing the scope already in force must not reach the reload below, which would discard
    // unsaved edits.
    if (scope == scope_) {
        return;
    }
    // Set before loadEditorContent, which reads scope_ to decide whose text to fetch. The
    // existence flags cover both scopes, so they need no refresh here.
    scope_ = scope;
    picker_->setCurrentIndex(scope == Soul::Scope::project ? 1 : 0);
    loadEditorContent();
}

// Answers from the flags of the last refreshExistence, not from disk; both are false until the
// first one.
bool SoulSettingsView::currentSoulExists() const {
    return scope_ == Soul::Scope::global ? hasGlobalSoul_ : hasProjectSoul_;
}

QString SoulSettingsView::scopeWord() const {
    return rawValue(scope_);
}

// Updates both scopes' flags but leaves the editor's text alone, so callers that want the stored
// text follow it with loadEditorContent.
void SoulSettingsView::refreshExistence() {
    hasGlobalSoul_ = SoulStorage::soulExists(Soul::Scope::global, QString());
    hasProjectSoul_ = SoulStorage::soulExists(Soul::Scope::project, workingDirectory_);
    showEditorState();
}

// With no stored text the standard template stands in, unsaved, while the active line still
// reports that no soul is configured. A stored but empty text is not replaced, since value_or acts
// only on an empty optional.
void SoulSettingsView::loadEditorContent() {
    setEditorContent(SoulStorage::rawContent(scope_, workingDirectory_)
                         .value_or(SoulTemplates::content(SoulTemplate::standard)));
}

// Runs on edits, theme changes and state changes alike. It reads nothing from storage, which keeps
// it cheap enough for each edit.
void SoulSettingsView::showEditorState() {
    const QString& text = editor_->text();
    counts_->setText(QStringLiteral("%1 words \u00b7 %2 chars")
                         .arg(SoulEditorCounts::words(text))
                         .arg(SoulEditorCounts::characters(text)));
    // Trimming serves this test only: blank text disables Save, but save() passes on the text with
    // its outer white space intact.
    save_->setEnabled(!text.trimmed().isEmpty());
    delete_->setVisible(currentSoulExists());
    hint_->setVisible(workingDirectory_.isEmpty() && scope_ == Soul::Scope::project);
    const bool exists = currentSoulExists();
    const QString word = scopeWord();
    QString capitalised = word;
    // Needs a non-empty scope word. Writing to the copy detaches it, so `word` stays as it was for
    // the "No … soul configured" form.
    capitalised[0] = capitalised[0].toUpper();
    active_->setText(exists ? QStringLiteral("%1 soul active").arg(capitalised)
                            : QStringLiteral("No %1 soul configured").arg(word));
    static_cast<ColorDot*>(dot_)->setColor(SettingsStyle::resolve(
        [exists](const ThemePalette&) { return exists ? Color::accentGreen() : Color::accentOrange(); },
        theme_));
    const ColorToken green = [](const ThemePalette&) { return Color::accentGreen(); };
    MessageRowStyle::setForeground(
        *active_, SettingsStyle::resolve(exists ? green : SettingsStyle::explanation(), theme_));
    // The colour hangs on the wording: a status that begins with "Saved" turns green, and the
    // others, such as "Imported from" or "Deleted", take the explanation colour. Rewording the
    // message in save() would lose the green.
    MessageRowStyle::setForeground(*status_,
                                   SettingsStyle::resolve(status_->text().startsWith(QStringLiteral("Saved"))
                                                              ? green
                                                              : SettingsStyle::explanation(),
                                                          theme_));
}

void SoulSettingsView::showStatus(const QString& text) {
    // The text goes in first, because showEditorState picks the status colour from it.
    BrainSettingsBlocks::showStatus(*status_, text);
    showEditorState();
}

void SoulSettingsView::save() {
    // On failure the editor is left untouched, so the user's text is still there for another try.
    if (!SoulStorage::saveSoul(editor_->text(), scope_, workingDirectory_)) {
        showStatus(kSaveFailedText);
        return;
    }
    showStatus(QStringLiteral("Saved %1 SOUL.md.").arg(scopeWord()));
    // Makes Delete appear after a first save; the reload then shows the text as storage gives it
    // back.
    refreshExistence();
    loadEditorContent();
}

void SoulSettingsView::confirmDelete() {
    // One question at a time. confirm_ is a QPointer, so it becomes null when the closed box
    // deletes itself and the next click can ask again.
    if (confirm_) {
        return;
    }
    auto* alert = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Delete SOUL.md?"),
        QStringLiteral("This will remove the %1 SOUL.md file. You can always recreate it.").arg(scopeWord()),
        QMessageBox::NoButton, this);
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* cancel = alert->addButton(QMessageBox::Cancel);
    QPushButton* remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    // Cancel is both the default and the Escape button, so a stray key press does not delete the
    // soul.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    connect(remove, &QPushButton::clicked, this, &SoulSettingsView::deleteSoul);
    confirm_ = alert;
    // open() returns at once and makes the box window modal, so the scope picker cannot be clicked
    // between the question and deleteSoul, which reads scope_ only when it runs.
    alert->open();
}

// Deletes without asking; the question belongs to confirmDelete. Flags and text are re-read after
// a failure too, so the view shows what storage really holds, or the standard template if it
// returns no text.
void SoulSettingsView::deleteSoul() {
    const QString word = scopeWord();
    showStatus(SoulStorage::deleteSoul(scope_, workingDirectory_)
                   ? QStringLiteral("Deleted %1 SOUL.md.").arg(word)
                   : QStringLiteral("Couldn't delete %1 SOUL.md.").arg(word));
    refreshExistence();
    loadEditorContent();
}

void SoulSettingsView::importFromFile() {
    // A chooser may answer after this view is gone, so the callback holds a QPointer and drops the
    // path in that case. exportToFile does the same.
    chooser_(SoulFileChoice::importFrom, this, [view = QPointer(this)](const QString& path) {
        if (view) {
            view->importFrom(path);
        }
    });
}

void SoulSettingsView::importFrom(const QString& path) {
    const std::optional<QString> text = readImport(path);
    // An unreadable, oversized or undecodable file leaves the editor's text as it was.
    if (!text) {
        showStatus(kReadFailedText);
        return;
    }
    setEditorContent(*text);
    showStatus(QStringLiteral("Imported from %1").arg(QFileInfo(path).fileName()));
}

void SoulSettingsView::exportToFile() {
    chooser_(SoulFileChoice::exportTo, this, [view = QPointer(this)](const QString& path) {
        if (view) {
            view->exportTo(path);
        }
    });
}

void SoulSettingsView::exportTo(const QString& path) {
    // Writes what the editor holds now, unsaved edits included, rather than the stored soul.
    const auto written = AtomicFile::write(path, editor_->text().toUtf8());
    showStatus(written ? QStringLiteral("Exported to %1").arg(QFileInfo(path).fileName())
                       : QStringLiteral("Failed to export: %1").arg(written.error()));
}

void SoulSettingsView::showTemplates() {
    // The popup is built anew for each opening and deletes itself on closing, which clears popup_;
    // while it exists a further call does nothing.
    if (popup_) {
        return;
    }
    auto* popup = new RoundedPanel(theme_, &ThemePalette::bgInput, &ThemePalette::borderCrisp, 8, this);
    // Turns the child into a window of its own, still owned by this view, which is why move()
    // below takes global coordinates.
    popup->setWindowFlags(Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("SoulTemplatesPopup"));
    popup->setFixedWidth(320);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    column->addWidget(SettingsStyle::label(QStringLiteral("Soul Templates"), Typography::heading3(), theme_,
                                           SettingsStyle::primaryText(), popup));
    for (const SoulTemplate soulTemplate : SoulTemplates::all()) {
        auto* row = new QPushButton(popup);
        row->setObjectName(rawValue(soulTemplate));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        // The button has no text of its own, as its labels are child widgets, so assistive tools
        // need the name set here.
        row->setAccessibleName(SoulTemplates::displayName(soulTemplate));
        auto* rowPanel = new RoundedPanel(theme_, &ThemePalette::bgDark, {}, 6, row);
        auto* rowLayout = new QVBoxLayout(rowPanel);
        rowLayout->setContentsMargins(6, 6, 6, 6);
        rowLayout->setSpacing(3);
        rowLayout->addWidget(SettingsStyle::label(SoulTemplates::displayName(soulTemplate),
                                                  Typography::bodySmallSemibold(), theme_,
                                                  SettingsStyle::primaryText(), rowPanel));
        rowLayout->addWidget(
            SettingsStyle::finePrint(SoulTemplates::description(soulTemplate), theme_, rowPanel));
        auto* rowFrame = new QVBoxLayout(row);
        rowFrame->setContentsMargins(0, 0, 0, 0);
        rowFrame->addWidget(rowPanel);
        SettingsStyle::passClicksToRow(*rowPanel);
        // The panel covers the whole button; letting mouse events through makes a click on it
        // reach the row.
        rowPanel->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A QPushButton takes its size hint from its own text and icon, not from a layout inside
        // it, so without this the row would be too low for its panel.
        row->setMinimumHeight(rowPanel->sizeHint().height());
        column->addWidget(row);
        // The template is captured by value because the handler outlives the loop. Closing defers
        // the popup's deletion to the event loop, so the clicked row still exists while its
        // handler finishes.
        connect(row, &QPushButton::clicked, this, [this, soulTemplate] {
            setEditorContent(SoulTemplates::content(soulTemplate));
            if (popup_) {
                popup_->close();
            }
        });
    }
    popup_ = popup;
    popup->adjustSize();
    // Lines up the right edges and leaves a 4-pixel gap below the button: with a button 100 wide,
    // x is 100 - 320 = -220 from its left edge, so the popup ends at 100. The size must be settled
    // before this.
    popup->move(
        templates_->mapToGlobal(QPoint(templates_->width() - popup->width(), templates_->height() + 4)));
    popup->show();
}

} // namespace tolva

#include "moc_soul_editor.cpp"
