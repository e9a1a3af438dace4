/*
 * Puts two tabs over one model: a list of submission checks, and a form that starts an archive and
 * shows its log. The model's signals lead to follow(), which turns its flags and the chosen tab
 * into pages, visibility and enabled states; rebuildChecks() and followLog() refresh their content
 * first and then call it. Both pages are built up front, so each keeps updating while the other is
 * on screen. They have to exist before the signals are connected and follow() first runs, because
 * it touches widgets of both.
 */
#include "ui/panels/app_store_tools_view.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/tool_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolva {

namespace {

using CheckCategory = AppStoreCheck::CheckCategory;
using Status = AppStoreCheck::CheckStatus;
using namespace ToolPanelParts;

// Localization leaves the switch and takes the final return, which also covers a value outside the
// enumerators.
QString checkCategoryIcon(CheckCategory category) {
    switch (category) {
    case CheckCategory::icons:
        return QStringLiteral("app.badge");
    case CheckCategory::privacy:
        return QStringLiteral("hand.raised.fill");
    case CheckCategory::entitlements:
        return QStringLiteral("lock.shield.fill");
    case CheckCategory::infoPlist:
        return QStringLiteral("list.bullet.rectangle");
    case CheckCategory::deployment:
        return QStringLiteral("iphone.and.arrow.forward");
    case CheckCategory::localization:
        break;
    }
    return QStringLiteral("globe");
}

// rebuildChecks() uses the result twice, as the symbol to draw and as the icon's tooltip.
QString statusIcon(Status status) {
    switch (status) {
    case Status::pass:
        return QStringLiteral("checkmark.circle.fill");
    case Status::fail:
        return QStringLiteral("xmark.circle.fill");
    case Status::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Status::notChecked:
        break;
    }
    return QStringLiteral("circle");
}

// The palette is needed for the green alone, which is resolved against the current appearance. A
// check that has not been made gets a fixed grey, about 128, 128, 153 in 8-bit terms.
QColor statusColor(Status status, const QPalette& appearance) {
    switch (status) {
    case Status::pass:
        return Color::accentGreen().resolved(appearance);
    case Status::fail:
        return SystemColor::red();
    case Status::warning:
        return SystemColor::orange();
    case Status::notChecked:
        break;
    }
    return QColor::fromRgbF(0.5F, 0.5F, 0.6F);
}

} // namespace

// The folder is moved into the member first, because makeArchive(), called from this body, reads
// workingDirectory_ for the default scheme.
AppStoreToolsView::AppStoreToolsView(ThemeManager& theme, QString workingDirectory, Clock& clock,
                                     QWidget* parent)
    : QWidget(parent), theme_(theme), service_(clock), workingDirectory_(std::move(workingDirectory)) {
    setObjectName(QStringLiteral("AppStoreToolsView"));
    const ThemePalette palette = theme.palette();
    const QColor accent = theme.resolve(palette.effectiveAccent());
    QVBoxLayout* column = panelColumn(*this, theme);
    QHBoxLayout* header = headerRow(*column);
    // The segments stand in the order of the Tab values, since the activated index is cast
    // straight to a Tab.
    tabs_ = new SegmentedControl({QStringLiteral("Checklist"), QStringLiteral("Archive")}, this);
    tabs_->setObjectName(QStringLiteral("AppStoreTabs"));
    tabs_->setMaximumWidth(200);
    tabs_->setAccentColor(accent);
    connect(tabs_, &SegmentedControl::activated, this,
            [this](int index) { selectTab(static_cast<Tab>(index)); });
    header->addWidget(tabs_);
    header->addStretch(1);
    runChecks_ = accentButton(QStringLiteral("Run Checks"), QStringLiteral("play.fill"), accent, this);
    runChecks_->setObjectName(QStringLiteral("RunChecks"));
    // Reads the folder when clicked, so a later setWorkingDirectory() needs no new connection.
    connect(runChecks_, &QAbstractButton::clicked, this, [this] { service_.runChecks(workingDirectory_); });
    header->addWidget(runChecks_);
    column->addWidget(rule(theme.resolve(palette.borderSubtle()), this));

    // Checklist first, archive second: follow() uses the Tab value as the page index.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(makeChecklist());
    pages_->addWidget(makeArchive());
    column->addWidget(pages_, 1);

    // New results need their rows rebuilt, while the two running flags change nothing but state
    // and go directly to follow().
    connect(&service_, &AppStoreModel::checksChanged, this, &AppStoreToolsView::rebuildChecks);
    connect(&service_, &AppStoreModel::isRunningChanged, this, &AppStoreToolsView::follow);
    connect(&service_, &AppStoreModel::isArchivingChanged, this, &AppStoreToolsView::follow);
    connect(&service_, &AppStoreModel::archiveLogChanged, this, &AppStoreToolsView::followLog);
    follow();
}

QWidget* AppStoreToolsView::makeChecklist() {
    // The pages are added in the order running, list, empty, because follow() and checklistState()
    // cast between Checklist values and page indices. The call for the list page also sets
    // checkRows_, which rebuildChecks() dereferences.
    checklist_ = new QStackedWidget(this);
    const ThemePalette palette = theme_.palette();
    checklist_->addWidget(progressState(QStringLiteral("Running checks\u2026"), Typography::bodySmall(),
                                        theme_.resolve(palette.textMuted()), checklist_));
    checklist_->addWidget(scrollColumn(checklist_, 0, 0, checkRows_));
    checklist_->addWidget(
        emptyState(QStringLiteral("checkmark.shield"), QStringLiteral("Pre-submission Checklist"),
                   QStringLiteral("Run checks to validate your app\nbefore submitting to App Store"), theme_,
                   checklist_));
    return checklist_;
}

// The idle view and the log share one column instead of a stack, so that follow() can show either
// of them or both together.
QWidget* AppStoreToolsView::makeArchive() {
    const ThemePalette palette = theme_.palette();
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    archiveIdle_ = emptyState(QStringLiteral("archivebox"), QStringLiteral("Archive & Upload"),
                              QStringLiteral("Build an archive for App Store submission"), theme_, page);
    // The cast is unchecked and relies on emptyState() giving its widget a QVBoxLayout. Changing
    // the layout there means changing this line too.
    auto* idleColumn = static_cast<QVBoxLayout*>(archiveIdle_->layout());
    scheme_ = new QLineEdit(AppStoreModel::defaultScheme(workingDirectory_), archiveIdle_);
    scheme_->setObjectName(QStringLiteral("SchemeField"));
    scheme_->setPlaceholderText(QStringLiteral("Scheme"));
    scheme_->setAccessibleName(QStringLiteral("Scheme"));
    scheme_->setFont(Typography::bodySmall());
    scheme_->setMaximumWidth(220);
    // Inserts ahead of the layout's last item. With 5 items the field goes to index 4 and the last
    // item moves to 5; the button added later then sees 6 items and goes to index 5, below the
    // field and still ahead of that last item.
    idleColumn->insertWidget(idleColumn->count() - 1, scheme_, 0, Qt::AlignCenter);
    archive_ = new QPushButton(QStringLiteral("Archive"), archiveIdle_);
    archive_->setObjectName(QStringLiteral("ArchiveButton"));
    archive_->setFont(Typography::bodySmallSemibold());
    archive_->setIcon(QIcon(IconMap::tinted(QStringLiteral("hammer.fill"), 12, Qt::white)));
    archive_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px;"
                       " padding: 10px 14px; } QPushButton:disabled { color: rgba(255,255,255,0.5); }")
            .arg(theme_.resolve(palette.effectiveAccent()).name()));
    ScaleButtonStyle::apply(*archive_);
    connect(archive_, &QAbstractButton::clicked, this, [this] {
        // Spaces around the name are dropped, and a blank field falls back to the folder's default
        // scheme. " App " archives "App", while "   " archives the default.
        const QString scheme = scheme_->text().trimmed();
        service_.archive(workingDirectory_,
                         scheme.isEmpty() ? AppStoreModel::defaultScheme(workingDirectory_) : scheme);
    });
    idleColumn->insertWidget(idleColumn->count() - 1, archive_, 0, Qt::AlignCenter);
    column->addWidget(archiveIdle_);

    log_ = new QPlainTextEdit(page);
    log_->setObjectName(QStringLiteral("ArchiveLog"));
    log_->setReadOnly(true);
    log_->setFrameShape(QFrame::NoFrame);
    log_->setFont(Typography::codeSmall());
    setTextColor(*log_, theme_.resolve(palette.textSecondary()));
    // The log takes the height that is left over, so it fills the page when the idle view is
    // hidden.
    column->addWidget(log_, 1);
    return page;
}

void AppStoreToolsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Starts the checks when the panel is shown with a folder set, unless results are already
    // there or a run is in progress.
    if (!workingDirectory_.isEmpty() && service_.checks().isEmpty() && !service_.isRunning()) {
        service_.runChecks(workingDirectory_);
    }
}

void AppStoreToolsView::setWorkingDirectory(const QString& folder) {
    // Returning early keeps a repeated call from running the checks again and from overwriting a
    // scheme the user has typed.
    if (folder == workingDirectory_) {
        return;
    }
    workingDirectory_ = folder;
    // During an archive the field is locked and keeps naming the scheme that was started.
    // Otherwise the new folder's default replaces whatever was typed.
    if (!service_.isArchiving()) {
        scheme_->setText(AppStoreModel::defaultScheme(folder));
    }
    if (!folder.isEmpty()) {
        service_.runChecks(folder);
    }
    // An empty folder starts no run, yet the Archive button depends on the folder, so the state is
    // refreshed directly here.
    follow();
}

// Sets the control's index as well as the page, so a call from code moves the highlighted segment
// just as a click does.
void AppStoreToolsView::selectTab(Tab tab) {
    tab_ = tab;
    tabs_->setCurrentIndex(int(tab));
    follow();
}

// The current page is the state itself, with no second copy that could disagree with it.
AppStoreToolsView::Checklist AppStoreToolsView::checklistState() const {
    return static_cast<Checklist>(checklist_->currentIndex());
}

void AppStoreToolsView::follow() {
    pages_->setCurrentIndex(int(tab_));
    runChecks_->setVisible(tab_ == Tab::checklist);
    runChecks_->setEnabled(!service_.isRunning());
    // A run takes precedence over results already held, so the running page covers the old list
    // until the run ends. Once it has ended, the presence of checks decides between list and
    // empty.
    checklist_->setCurrentIndex(int(service_.isRunning()           ? Checklist::running
                                    : !service_.checks().isEmpty() ? Checklist::list
                                                                   : Checklist::empty));
    // Archiving needs a folder, and a second archive cannot be started from here while one is
    // running.
    archive_->setEnabled(!workingDirectory_.isEmpty() && !service_.isArchiving());
    scheme_->setEnabled(!service_.isArchiving());
    // The finished log stays on screen, under the idle view, until the next archive.
    log_->setVisible(!service_.archiveLog().isEmpty());
    // While an archive runs, the form gives its place to the log.
    archiveIdle_->setVisible(!service_.isArchiving());
}

void AppStoreToolsView::followLog() {
    const QString& text = service_.archiveLog();
    // The widget's own text serves as the record of what has been appended so far, so no separate
    // offset has to be kept in step.
    const QString shown = log_->toPlainText();
    // The log only grows during a run: append the new part, keep the reader's place.
    if (text.startsWith(shown) && !shown.isEmpty()) {
        // Measured before the insertion, because new text can raise the maximum and a reader at
        // the end would then seem to be above it.
        QScrollBar* bar = log_->verticalScrollBar();
        const bool atEnd = bar->value() == bar->maximum();
        // A separate cursor on the document adds the text without replacing the widget's own
        // cursor, which holds the reader's selection.
        QTextCursor cursor(log_->document());
        cursor.movePosition(QTextCursor::End);
        // Adds just the part beyond what is shown: with "Building\n" on screen and
        // "Building\nDone" in the model, sliced(9) yields "Done".
        cursor.insertText(text.sliced(shown.size()));
        // A reader at 120 of 120 is taken to the new maximum, while one who has scrolled up to 80
        // stays at 80.
        if (atEnd) {
            bar->setValue(bar->maximum());
        }
    } else {
        // Reached for the first text, since an empty display is excluded above, and for a log that
        // no longer begins with what is shown, such as that of a new archive or a cleared one.
        log_->setPlainText(text);
    }
    // The log's visibility depends on whether it has text, so it is worked out again after each
    // change.
    follow();
}

void AppStoreToolsView::rebuildChecks() {
    clearRows(*checkRows_);
    const ThemePalette palette = theme_.palette();
    const QPalette appearance = theme_.appearance();
    QWidget* list = checkRows_->parentWidget();
    int position = 0;
    // Going through the categories outside and the checks inside groups the rows by category and
    // keeps the model's order within each group. With categories A, B, C and checks B1, A1, B2 the
    // rows are A, A1, B, B1, B2.
    for (const CheckCategory category : AppStoreModel::allCategories()) {
        bool headed = false;
        for (const AppStoreCheck& check : service_.checks()) {
            if (check.category != category) {
                continue;
            }
            // The heading is made at the first match, so a category without checks gets none.
            if (!headed) {
                headed = true;
                auto* section = new QWidget(list);
                auto* row = new QHBoxLayout(section);
                row->setContentsMargins(10, 10, 10, 4);
                row->setSpacing(6);
                auto* icon = new QLabel(section);
                // The icon is sized from the caption font, which must have been set in pixels:
                // QFont::pixelSize() returns -1 for a font set in points.
                icon->setPixmap(IconMap::tinted(checkCategoryIcon(category),
                                                Typography::captionSmall().pixelSize(),
                                                theme_.resolve(palette.effectiveAccent())));
                row->addWidget(icon);
                QLabel* title = label(AppStoreModel::rawValue(category), Typography::captionSmallSemibold(),
                                      theme_.resolve(palette.textSecondary()), section);
                title->setObjectName(QStringLiteral("SectionTitle"));
                row->addWidget(title);
                row->addStretch(1);
                checkRows_->insertWidget(position++, section);
            }
            auto* entry = new QWidget(list);
            auto* row = new QHBoxLayout(entry);
            row->setContentsMargins(10, 6, 10, 6);
            row->setSpacing(8);
            auto* icon = new QLabel(entry);
            icon->setObjectName(QStringLiteral("StatusIcon"));
            icon->setPixmap(
                IconMap::tinted(statusIcon(check.status), 14, statusColor(check.status, appearance)));
            icon->setToolTip(statusIcon(check.status));
            row->addWidget(icon);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(1);
            QLabel* title = label(check.title, Typography::bodySmallMedium(),
                                  theme_.resolve(palette.textPrimary()), entry);
            // checklistRows() recognises a check by this name, as it recognises a heading by
            // "SectionTitle".
            title->setObjectName(QStringLiteral("CheckTitle"));
            texts->addWidget(title);
            QLabel* detail =
                label(check.detail, Typography::captionSmall(), theme_.resolve(palette.textMuted()), entry);
            detail->setWordWrap(true);
            texts->addWidget(detail);
            row->addLayout(texts, 1);
            checkRows_->insertWidget(position++, entry);
        }
    }
    // Without checks there is no summary row, and follow() shows the empty page instead of the
    // list.
    if (!service_.checks().isEmpty()) {
        qsizetype passed = 0, failed = 0, warnings = 0;
        for (const AppStoreCheck& check : service_.checks()) {
            // Each comparison adds 0 or 1. A check that was not made falls in none of the three,
            // so the totals can be lower than the number of rows: 10 checks may give 6 passed, 1
            // failed and 2 warnings.
            passed += check.status == Status::pass;
            failed += check.status == Status::fail;
            warnings += check.status == Status::warning;
        }
        auto* summary = new QWidget(list);
        summary->setObjectName(QStringLiteral("ChecklistSummary"));
        auto* row = new QHBoxLayout(summary);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(12);
        const auto add = [&](const QString& text, const QString& symbol, const QColor& color) {
            auto* icon = new QLabel(summary);
            icon->setPixmap(IconMap::tinted(symbol, Typography::captionSmallMedium().pixelSize(), color));
            row->addWidget(icon);
            QLabel* shown = label(text, Typography::captionSmallMedium(), color, summary);
            shown->setObjectName(QStringLiteral("SummaryLabel"));
            row->addWidget(shown);
        };
        // The passed count is shown even when it is zero. The other two appear only when there is
        // something to report.
        add(QString::number(passed) + QStringLiteral(" passed"), QStringLiteral("checkmark.circle.fill"),
            Color::accentGreen().resolved(appearance));
        if (failed > 0) {
            add(QString::number(failed) + QStringLiteral(" failed"), QStringLiteral("xmark.circle.fill"),
                SystemColor::red());
        }
        if (warnings > 0) {
            add(QString::number(warnings) + QStringLiteral(" warnings"),
                QStringLiteral("exclamationmark.triangle.fill"), SystemColor::orange());
        }
        row->addStretch(1);
        // The position has counted headings and checks alike, so the summary lands below the last
        // of them.
        checkRows_->insertWidget(position++, summary);
    }
    // Whether the list or the empty page is right depends on the checks just received.
    follow();
}

QStringList AppStoreToolsView::checklistRows() const {
    QStringList rows;
    for (int i = 0; i < checkRows_->count(); ++i) {
        QWidget* widget = checkRows_->itemAt(i)->widget();
        if (!widget) {
            continue;
        }
        // The kind of row is told by the label found inside it. Headings are returned with "# " in
        // front, and the summary row contains neither label and is left out.
        if (auto* title = widget->findChild<QLabel*>(QStringLiteral("SectionTitle"))) {
            rows.append(QStringLiteral("# ") + title->text());
        } else if (auto* check = widget->findChild<QLabel*>(QStringLiteral("CheckTitle"))) {
            rows.append(check->text());
        }
    }
    return rows;
}

QStringList AppStoreToolsView::summaryLabels() const {
    QStringList labels;
    for (int i = 0; i < checkRows_->count(); ++i) {
        QWidget* widget = checkRows_->itemAt(i)->widget();
        // The summary sits in the same layout as the checks and is picked out by its object name,
        // so without checks the result is an empty list.
        if (widget && widget->objectName() == u"ChecklistSummary") {
            for (const QLabel* shown : widget->findChildren<QLabel*>(QStringLiteral("SummaryLabel"))) {
                labels.append(shown->text());
            }
        }
    }
    return labels;
}

} // namespace tolva

#include "moc_app_store_tools_view.cpp"
