/*
 * Shows a localization service's entries and hardcoded strings as two filterable lists, one tab at
 * a time, and lets the user choose a locale or add an entry. Control runs one way: user actions
 * change the service, the tab or the filter, and follow then redraws everything from the current
 * state. The service is given its folder when the panel is shown or the folder changes, not at
 * construction. Nested page stacks choose what is visible, the outer one by tab and the inner ones
 * by whether there is anything to list, so their index order matters.
 */
#include "ui/panels/localization_panel.h"

#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/scanner_panel_parts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

using State = LocalizationEntry::EntryState;
using namespace ScannerPanelParts;

// Rows are for reading only, so selection is off. Uniform sizes let the view measure one item and
// use that size for the rest, which suits these lists because follow gives their rows the same
// two-line form.
QListWidget* makeList(QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setUniformItemSizes(true);
    list->setTextElideMode(Qt::ElideRight);
    list->setFont(Typography::captionSmall());
    return list;
}

} // namespace

QString LocalizationPanel::rawValue(LocalizationTab tab) {
    return tab == LocalizationTab::strings ? QStringLiteral("Strings") : QStringLiteral("Hardcoded");
}

QString LocalizationPanel::stateIcon(State state) {
    switch (state) {
    case State::translated:
        return QStringLiteral("checkmark.circle.fill");
    case State::needsReview:
        return QStringLiteral("exclamationmark.circle.fill");
    case State::missing:
        return QStringLiteral("xmark.circle.fill");
    case State::stale:
        return QStringLiteral("clock.fill");
    }
    // Reached only by a value outside the enumerators, which then gets no icon name.
    return {};
}

QColor LocalizationPanel::stateColor(State state) {
    switch (state) {
    case State::translated:
        return Color::accentGreen().resolved(QPalette());
    case State::needsReview:
        return QColor::fromRgbF(1.0F, 0.584F, 0.0F);
    case State::missing:
        return QColor::fromRgbF(1.0F, 0.231F, 0.188F);
    // Stale shares the grey below with any value outside the enumerators, so the function returns
    // a colour on every path.
    case State::stale:
        break;
    }
    return QColor::fromRgbF(0.5F, 0.5F, 0.6F);
}

LocalizationPanel::LocalizationPanel(ThemeManager& theme, QString workingDirectory, QWidget* parent)
    : QWidget(parent), theme_(theme), workingDirectory_(std::move(workingDirectory)) {
    setObjectName(QStringLiteral("LocalizationPanel"));
    paintPanel(theme_, *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QHBoxLayout* row = headerRow(*column);
    QWidget* header = row->parentWidget();
    tabs_ = new SegmentedControl({rawValue(LocalizationTab::strings), rawValue(LocalizationTab::hardcoded)},
                                 header);
    tabs_->setMaximumWidth(200);
    row->addWidget(tabs_);
    row->addStretch(1);
    const QColor muted = theme_.palette().textMuted().resolved(theme_.appearance());
    locale_ = new QToolButton(header);
    locale_->setObjectName(QStringLiteral("LocaleMenu"));
    locale_->setAutoRaise(true);
    locale_->setPopupMode(QToolButton::InstantPopup);
    locale_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    locale_->setFont(Typography::captionSmallSemibold());
    locale_->setIcon(
        QIcon(IconMap::tinted(QStringLiteral("globe"), Typography::captionSmall().pixelSize(), muted)));
    // The menu starts empty and follow fills it with the service's locales. InstantPopup opens it
    // on a plain click.
    locale_->setMenu(new QMenu(locale_));
    row->addWidget(locale_);
    add_ = symbolButton(QStringLiteral("plus"), QStringLiteral("Add string entry"), muted, header);
    add_->setObjectName(QStringLiteral("AddEntry"));
    row->addWidget(add_);
    count_ = label({}, Typography::micro(), header);
    count_->setObjectName(QStringLiteral("HardcodedCount"));
    setTextColor(*count_, muted);
    row->addWidget(count_);
    // The field is handed back through filter_, so this call has to come before the connection to
    // its textChanged signal further down.
    column->addWidget(ScannerPanelParts::filterField(theme_, QStringLiteral("Filter…"), filter_, this));
    column->addWidget(rule(theme_, this));

    // The order of the addWidget calls fixes the indexes. The outer stack has strings at 0 and
    // hardcoded at 1. The strings stack has spinner, empty text and list, in that order, which
    // follow selects as loading, empty and list.
    pages_ = new QStackedWidget(this);
    stringsStates_ = new QStackedWidget(pages_);
    auto* spinnerPage = new QWidget(stringsStates_);
    auto* spinnerBox = new QVBoxLayout(spinnerPage);
    spinnerBox->addStretch(1);
    spinnerBox->addWidget(new Spinner(Spinner::kSmallSide, spinnerPage), 0, Qt::AlignCenter);
    spinnerBox->addStretch(1);
    stringsStates_->addWidget(spinnerPage);
    // emptyState returns its label through this pointer. It is used again for the second empty
    // page, so each text must be set before the next call overwrites the pointer.
    QLabel* emptyText = nullptr;
    stringsStates_->addWidget(
        emptyState(theme_, QStringLiteral("globe"), theme_.palette().textMuted(), emptyText, stringsStates_));
    emptyText->setText(QStringLiteral("No string catalogs found"));
    stringsList_ = makeList(stringsStates_);
    stringsList_->setObjectName(QStringLiteral("StringsList"));
    stringsStates_->addWidget(stringsList_);
    pages_->addWidget(stringsStates_);

    // This stack has no spinner page: the empty text is at 0 and the list at 1.
    hardcodedStates_ = new QStackedWidget(pages_);
    hardcodedStates_->addWidget(emptyState(theme_, QStringLiteral("checkmark.circle"), Color::accentGreen(),
                                           emptyText, hardcodedStates_));
    emptyText->setText(QStringLiteral("No hardcoded strings detected"));
    hardcodedList_ = makeList(hardcodedStates_);
    hardcodedList_->setObjectName(QStringLiteral("HardcodedList"));
    hardcodedList_->setSpacing(2);
    hardcodedStates_->addWidget(hardcodedList_);
    pages_->addWidget(hardcodedStates_);
    column->addWidget(pages_, 1);

    connect(tabs_, &SegmentedControl::activated, this, [this](int index) {
        setSelectedTab(index == 0 ? LocalizationTab::strings : LocalizationTab::hardcoded);
    });
    connect(add_, &QToolButton::clicked, this, &LocalizationPanel::openAddDialog);
    // Every change of the filter text goes through the full redraw, which rebuilds both lists.
    connect(filter_, &QLineEdit::textChanged, this, &LocalizationPanel::follow);
    // The signals have the same member pointer type, which is what lets one list hold them. Any of
    // them triggers a full redraw, so an operation that emits several redraws several times.
    for (const auto signal :
         {&LocalizationCatalogService::entriesChanged, &LocalizationCatalogService::localesChanged,
          &LocalizationCatalogService::selectedLocaleChanged, &LocalizationCatalogService::isLoadingChanged,
          &LocalizationCatalogService::hardcodedStringsChanged}) {
        connect(&service_, signal, this, &LocalizationPanel::follow);
    }
    followTheme(theme_, this, [this] { follow(); });
}

void LocalizationPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The constructor only stores the folder, so a panel that is never shown does not pass it on
    // from there.
    service_.setDirectory(workingDirectory_);
}

// The folder is stored for later shows and also passed on at once, whether or not the panel is
// visible.
void LocalizationPanel::setWorkingDirectory(const QString& folder) {
    workingDirectory_ = folder;
    service_.setDirectory(folder);
}

void LocalizationPanel::setSelectedTab(LocalizationTab tab) {
    tab_ = tab;
    tabs_->setCurrentIndex(tab == LocalizationTab::strings ? 0 : 1);
    // follow reads tab_, so the member has to be set before this call.
    follow();
}

// Matches the key or the base value, ignoring case: "sav" keeps an entry with the key
// "button.SAVE". The translation on display is not searched. An empty filter returns the full
// list.
QList<LocalizationEntry> LocalizationPanel::filteredEntries() const {
    const QString search = filter_->text();
    if (search.isEmpty()) {
        return service_.entries();
    }
    QList<LocalizationEntry> kept;
    for (const LocalizationEntry& entry : service_.entries()) {
        if (entry.key.contains(search, Qt::CaseInsensitive) ||
            entry.baseValue.contains(search, Qt::CaseInsensitive)) {
            kept.append(entry);
        }
    }
    return kept;
}

QList<LocalizationService::HardcodedString> LocalizationPanel::filteredHardcoded() const {
    const QString search = filter_->text();
    if (search.isEmpty()) {
        return service_.hardcodedStrings();
    }
    QList<LocalizationService::HardcodedString> kept;
    for (const auto& hit : service_.hardcodedStrings()) {
        if (hit.text.contains(search, Qt::CaseInsensitive) ||
            hit.file.contains(search, Qt::CaseInsensitive)) {
            kept.append(hit);
        }
    }
    return kept;
}

// The input is kept as a draft first and cleared only after it went to the service. With an empty
// key nothing is added, and a value of "Save" is still there when the dialog is opened again.
void LocalizationPanel::addEntry(const QString& key, const QString& value) {
    newKey_ = key;
    newValue_ = value;
    if (key.isEmpty()) {
        return;
    }
    service_.addEntry(key, value);
    newKey_.clear();
    newValue_.clear();
}

// A new dialog is made each time and deletes itself on closing, so the typed text survives only
// through the draft members that fill the fields here.
void LocalizationPanel::openAddDialog() {
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("AddStringDialog"));
    dialog->setWindowTitle(QStringLiteral("Add String"));
    auto* column = new QVBoxLayout(dialog);
    auto* key = new QLineEdit(newKey_, dialog);
    key->setObjectName(QStringLiteral("KeyField"));
    key->setPlaceholderText(QStringLiteral("Key"));
    auto* value = new QLineEdit(newValue_, dialog);
    value->setObjectName(QStringLiteral("ValueField"));
    value->setPlaceholderText(QStringLiteral("Base value"));
    column->addWidget(key);
    column->addWidget(value);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* addButton = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    column->addWidget(buttons);
    // The dialog closes even when the key is empty, in which case addEntry has kept the value as a
    // draft. The dialog is the connection's context, so the captured fields live as long as the
    // connection does.
    connect(addButton, &QPushButton::clicked, dialog, [this, dialog, key, value] {
        addEntry(key->text(), value->text());
        dialog->accept();
    });
    // The Cancel button keeps what was typed for the next time. Escape rejects the dialog directly
    // and does not pass through here, so the draft then stays as it was before.
    connect(buttons, &QDialogButtonBox::rejected, dialog, [this, dialog, key, value] {
        newKey_ = key->text();
        newValue_ = value->text();
        dialog->reject();
    });
    dialog->open();
}

// Redraws from the state of the service, the tab and the filter without relying on what was shown
// before, so it can be called at any time after construction and as often as needed.
void LocalizationPanel::follow() {
    const bool strings = tab_ == LocalizationTab::strings;
    locale_->setVisible(strings);
    add_->setVisible(strings);
    count_->setVisible(!strings);
    locale_->setText(service_.selectedLocale().toUpper());
    QMenu* menu = locale_->menu();
    // Clearing first keeps locales from piling up, since this runs on every change.
    menu->clear();
    for (const QString& code : service_.locales()) {
        // Upper case is for display only: "de" is shown as "DE", but the service is given "de".
        menu->addAction(code.toUpper(), this, [this, code] { service_.setSelectedLocale(code); });
    }
    // Counts every hit the service holds, so the number does not shrink while a filter is typed.
    count_->setText(QStringLiteral("%1 found").arg(service_.hardcodedStrings().size()));
    pages_->setCurrentIndex(strings ? 0 : 1);

    // Loading is tested first, so the text about missing catalogs does not appear while a load is
    // still running. The empty test uses the unfiltered entries: a filter that matches nothing
    // shows a blank list instead of that text.
    if (service_.isLoading()) {
        stringsStates_->setCurrentIndex(loading);
    } else if (service_.entries().isEmpty()) {
        stringsStates_->setCurrentIndex(empty);
    } else {
        stringsStates_->setCurrentIndex(list);
    }
    stringsList_->clear();
    const QString& locale = service_.selectedLocale();
    for (const LocalizationEntry& entry : filteredEntries()) {
        // An entry without a translation for the selected locale shows its base value. A
        // translation that exists but is empty is shown as it is, because the test asks for
        // presence and not for content.
        const QString shown =
            entry.translations.contains(locale) ? entry.translations.value(locale) : entry.baseValue;
        auto* item =
            new QListWidgetItem(QIcon(IconMap::tinted(stateIcon(entry.state), 10, stateColor(entry.state))),
                                entry.key + u'\n' + shown);
        stringsList_->addItem(item);
    }
    // The unfiltered list decides here too, so "No hardcoded strings detected" is not shown merely
    // because the filter hides every hit.
    hardcodedStates_->setCurrentIndex(service_.hardcodedStrings().isEmpty() ? 0 : 1);
    hardcodedList_->clear();
    const QColor orange = QColor::fromRgbF(1.0F, 0.584F, 0.0F);
    for (const auto& hit : filteredHardcoded()) {
        hardcodedList_->addItem(new QListWidgetItem(
            QIcon(IconMap::tinted(QStringLiteral("exclamationmark.triangle"),
                                  Typography::captionSmall().pixelSize(), orange)),
            u'"' + hit.text + u"\"\n"_qs + hit.file + QStringLiteral("  line %1").arg(hit.line)));
    }
}

int LocalizationPanel::stringsState() const {
    return stringsStates_->currentIndex();
}

bool LocalizationPanel::hardcodedEmptyShown() const {
    return hardcodedStates_->currentIndex() == 0;
}

// Reads the selected tab's list as last filled, so the filter applies and a row's two lines come
// back as one string. It does not check whether the spinner or an empty page is covering the list.
QStringList LocalizationPanel::shownRows() const {
    QListWidget* list = tab_ == LocalizationTab::strings ? stringsList_ : hardcodedList_;
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) {
        rows.append(list->item(i)->text());
    }
    return rows;
}

} // namespace tolva

#include "moc_localization_panel.cpp"
