/*
 * Shows the result of an accessibility scan as a header, a summary bar, a row of category chips
 * and a stack of pages, one of which lists the issues. The constructor builds the fixed widgets,
 * then the model's changed signal drives what varies: rebuildRows() replaces the issue rows and
 * follow() sets the page, the summary and the Scan button. Filtering stays in the view, since
 * select() stores a category and rebuilds the rows from the issues already held, without a new
 * scan. Chips, summary labels and pages are found by position, so the order in which they are
 * added matters.
 */
#include "ui/panels/accessibility_audit_view.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/tool_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolva {

namespace {

using Category = AccessibilityIssue::IssueCategory;
using Severity = AccessibilityIssue::Severity;
using namespace ToolPanelParts;

// Shared by the dynamic type category, the lowest severity and the suggestion count, so a
// suggestion's badge has the same colour as its total in the summary bar.
const QColor kBlue = QColor::fromRgbF(0.3F, 0.6F, 1.0F);

// The red categories break out to the final return, which also gives a colour to a value outside
// the enumerators. With no default label, a compiler that checks switches can report a newly added
// category here.
QColor categoryColor(Category category) {
    switch (category) {
    case Category::missingHint:
    case Category::touchTarget:
        return SystemColor::orange();
    case Category::dynamicType:
        return kBlue;
    case Category::missingLabel:
    case Category::contrast:
    case Category::imageLabel:
        break;
    }
    return SystemColor::red();
}

// Anything that is neither critical nor a warning takes the blue.
QColor severityColor(Severity severity) {
    return severity == Severity::critical  ? SystemColor::red()
           : severity == Severity::warning ? SystemColor::orange()
                                           : kBlue;
}

// The names are symbol names that rebuildRows() hands to IconMap::tinted(). The image label
// category leaves the switch and takes the last one.
QString categoryIcon(Category category) {
    switch (category) {
    case Category::missingLabel:
        return QStringLiteral("text.badge.xmark");
    case Category::missingHint:
        return QStringLiteral("questionmark.bubble");
    case Category::touchTarget:
        return QStringLiteral("hand.tap");
    case Category::contrast:
        return QStringLiteral("circle.lefthalf.filled");
    case Category::dynamicType:
        return QStringLiteral("textformat.size");
    case Category::imageLabel:
        break;
    }
    return QStringLiteral("photo.badge.exclamationmark");
}

} // namespace

// The folder is moved into the member before the body runs, so code in here has to read
// workingDirectory_ and not the parameter.
AccessibilityAuditView::AccessibilityAuditView(ThemeManager& theme, QString workingDirectory, QWidget* parent)
    : QWidget(parent), theme_(theme), workingDirectory_(std::move(workingDirectory)) {
    setObjectName(QStringLiteral("AccessibilityAuditView"));
    const ThemePalette palette = theme.palette();
    QVBoxLayout* column = panelColumn(*this, theme);
    QHBoxLayout* header = headerRow(*column);
    header->addWidget(label(QStringLiteral("Accessibility Audit"), Typography::captionSmallSemibold(),
                            theme.resolve(palette.textSecondary()), this));
    header->addStretch(1);
    spinner_ = new Spinner(Spinner::kSmallSide, this);
    header->addWidget(spinner_);
    scan_ = accentButton(QStringLiteral("Scan"), QStringLiteral("play.fill"),
                         theme.resolve(palette.effectiveAccent()), this);
    scan_->setObjectName(QStringLiteral("ScanButton"));
    // The folder is read at the moment of the click, so the button follows setWorkingDirectory()
    // without being reconnected. follow() disables it while a scan runs or the folder is empty.
    connect(scan_, &QAbstractButton::clicked, this, [this] { service_.scan(workingDirectory_); });
    header->addWidget(scan_);

    summary_ = new QWidget(this);
    fill(*summary_, theme.resolve(palette.bgCard()));
    auto* summaryRow = new QHBoxLayout(summary_);
    summaryRow->setContentsMargins(10, 6, 10, 6);
    summaryRow->setSpacing(12);
    // The labels start blank and get their text in follow(), which pairs label i with entry i of
    // its own table. The count here and the number of entries there have to stay equal.
    for (int i = 0; i < 4; ++i) {
        QLabel* shown = label({}, Typography::micro(), theme.resolve(palette.textMuted()), summary_);
        summaryLabels_.append(shown);
        summaryRow->addWidget(shown);
    }
    summaryRow->addStretch(1);
    column->addWidget(summary_);

    // With both bars off, the scroll area still lets the panel be narrower than its row of chips.
    auto* chipScroll = new QScrollArea(this);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setWidgetResizable(true);
    auto* chipRow = new QWidget(chipScroll);
    auto* chipLayout = new QHBoxLayout(chipRow);
    chipLayout->setContentsMargins(8, 6, 8, 6);
    chipLayout->setSpacing(4);
    // The helper captures by reference because it runs only inside the constructor. The click
    // handler outlives it and therefore holds its own copy of the category.
    const auto chip = [&](const QString& text, std::optional<Category> category) {
        auto* button = new QPushButton(text, chipRow);
        button->setObjectName(QStringLiteral("FilterChip"));
        button->setCheckable(true);
        button->setFont(Typography::micro());
        ScaleButtonStyle::apply(*button);
        connect(button, &QAbstractButton::clicked, this, [this, category] { select(category); });
        chips_.append(button);
        chipLayout->addWidget(button);
    };
    // "All" has to be the first chip: select() reads index 0 as no filter and chip i as
    // allCategories()[i - 1], so the chip at index 1 stands for allCategories()[0].
    chip(QStringLiteral("All"), std::nullopt);
    for (const Category category : AccessibilityAuditModel::allCategories()) {
        chip(AccessibilityAuditModel::rawValue(category), category);
    }
    chipLayout->addStretch(1);
    chipScroll->setWidget(chipRow);
    // Taken after the chips are in place, because the row's size hint is computed from them.
    chipScroll->setFixedHeight(chipRow->sizeHint().height());
    column->addWidget(chipScroll);
    column->addWidget(rule(theme.resolve(palette.borderSubtle()), this));

    // The pages go in the order of the Content enumerators, scanning 0, list 1 and empty 2,
    // because follow() and content() convert between the two by a plain cast.
    states_ = new QStackedWidget(this);
    states_->addWidget(progressState(QStringLiteral("Scanning files\u2026"), Typography::captionSmall(),
                                     theme.resolve(palette.textMuted()), states_));
    // This call also sets rows_, which rebuildRows() dereferences, so it has to come before the
    // first select().
    states_->addWidget(scrollColumn(states_, 8, 4, rows_));
    states_->addWidget(emptyState(QStringLiteral("figure.stand"), QStringLiteral("Accessibility Audit"),
                                  QStringLiteral("Scan your Swift files for\naccessibility issues"), theme,
                                  states_));
    column->addWidget(states_, 1);

    // The signal carries no detail about what changed, so each one rebuilds the rows and reads the
    // model's state again.
    connect(&service_, &AccessibilityAuditModel::changed, this, [this] {
        rebuildRows();
        follow();
    });
    // Gives the chips their first colours and checks "All". The follow() after it sets the first
    // page and button state, as no signal has arrived yet.
    select(std::nullopt);
    follow();
}

void AccessibilityAuditView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Skips the scan when there is no folder, when issues are already held or when a scan is under
    // way. The test looks at the issues and not at whether a scan has run, so after a result
    // without issues the next show event scans again.
    if (!workingDirectory_.isEmpty() && service_.issues().isEmpty() && !service_.isScanning()) {
        service_.scan(workingDirectory_);
    }
}

void AccessibilityAuditView::setWorkingDirectory(const QString& folder) {
    // Setting the same folder again must not start another scan.
    if (folder == workingDirectory_) {
        return;
    }
    workingDirectory_ = folder;
    if (!folder.isEmpty()) {
        service_.scan(folder);
    }
    // An empty folder starts no scan, so no signal can be counted on to disable the Scan button.
    // This direct call does it.
    follow();
}

void AccessibilityAuditView::select(std::optional<Category> category) {
    filterCategory_ = category;
    const ThemePalette palette = theme_.palette();
    const QColor muted = theme_.resolve(palette.textMuted());
    const QColor elevated = theme_.resolve(palette.bgElevated());
    for (qsizetype i = 0; i < chips_.size(); ++i) {
        // Rebuilds the category that the constructor gave this chip: i = 3 yields
        // allCategories()[2]. Two empty optionals compare equal, so "All" counts as selected when
        // there is no filter.
        const std::optional<Category> own =
            i == 0 ? std::nullopt : std::optional(AccessibilityAuditModel::allCategories()[i - 1]);
        const bool selected = own == category;
        const QColor color = own ? categoryColor(*own) : theme_.resolve(palette.effectiveAccent());
        // A click has already toggled the checkable button, so clicking the selected chip would
        // leave it unchecked without this line. setChecked() does not emit clicked, so select() is
        // not entered again.
        chips_[i]->setChecked(selected);
        // QColor::name() yields a colour without its alpha, so the translucent background of the
        // selected chip goes through rgba() instead.
        chips_[i]->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 9px;"
                           " padding: 4px 8px; }")
                .arg(selected ? color.name() : muted.name(), selected ? rgba(color, 0.12) : elevated.name()));
    }
    // The page is left as it is, because follow() chooses it from the unfiltered issues. A
    // category without matches therefore shows the list page with no rows.
    rebuildRows();
}

AccessibilityAuditView::Content AccessibilityAuditView::content() const {
    return static_cast<Content>(states_->currentIndex());
}

// Derives the button, spinner, page and summary from the model's current state and keeps nothing
// of its own, so it can be called after any change and repeated without effect.
void AccessibilityAuditView::follow() {
    scan_->setEnabled(!service_.isScanning() && !workingDirectory_.isEmpty());
    spinner_->setVisible(service_.isScanning());
    // The scanning page is for a scan with nothing to show yet. If the model still holds issues
    // during a scan, the list stays up and the spinner alone marks the activity.
    if (service_.isScanning() && service_.issues().isEmpty()) {
        states_->setCurrentIndex(int(Content::scanning));
    } else if (!service_.issues().isEmpty()) {
        states_->setCurrentIndex(int(Content::list));
    } else {
        states_->setCurrentIndex(int(Content::empty));
    }
    const std::optional<AccessibilityAuditModel::AuditSummary>& summary = service_.summary();
    summary_->setVisible(summary.has_value());
    // Without a summary the bar is hidden and there are no counts to read, so the labels keep
    // their old texts unseen.
    if (!summary) {
        return;
    }
    const ThemePalette palette = theme_.palette();
    struct Shown {
        qint64 count;
        const char* format;
        QColor color;
        bool always;
    };
    // The entries match summaryLabels_ by index. The file count shows even at zero, the others
    // from one upwards: 40 files, 2 critical, 0 warnings and 3 suggestions give "40 files", "2
    // critical" and "3 suggestions".
    const Shown shown[] = {
        {summary->totalFiles, "%1 files", theme_.resolve(palette.textMuted()), true},
        {summary->criticalCount, "%1 critical", SystemColor::red(), false},
        {summary->warningCount, "%1 warnings", SystemColor::orange(), false},
        {summary->suggestionCount, "%1 suggestions", kBlue, false},
    };
    for (int i = 0; i < 4; ++i) {
        QLabel* text = summaryLabels_[i];
        text->setVisible(shown[i].always || shown[i].count >= 1);
        text->setText(QString::fromLatin1(shown[i].format).arg(shown[i].count));
        setTextColor(*text, shown[i].color);
    }
}

QStringList AccessibilityAuditView::summaryLabels() const {
    QStringList texts;
    // isHidden() reports whether the widget itself was hidden, so the answer is the same before
    // the panel is on screen. isVisible() would be false for as long as a parent is not shown.
    if (summary_->isHidden()) {
        return texts;
    }
    for (const QLabel* text : summaryLabels_) {
        if (!text->isHidden()) {
            texts.append(text->text());
        }
    }
    return texts;
}

void AccessibilityAuditView::rebuildRows() {
    clearRows(*rows_);
    const ThemePalette palette = theme_.palette();
    // Counts the rows inserted and not the issues seen, so filtered issues leave no gaps.
    // Inserting from index 0 keeps the model's order and puts the rows ahead of anything else in
    // the layout.
    int position = 0;
    for (const AccessibilityIssue& issue : service_.issues()) {
        if (filterCategory_ && issue.category != *filterCategory_) {
            continue;
        }
        auto* row = new QWidget(rows_->parentWidget());
        row->setObjectName(QStringLiteral("AccessibilityIssueRow"));
        QColor background = theme_.resolve(palette.bgElevated());
        background.setAlphaF(0.4F);
        row->setAttribute(Qt::WA_StyledBackground);
        // The selector names the row itself, so its border and background do not spread to the
        // labels inside it.
        row->setStyleSheet(QStringLiteral("#AccessibilityIssueRow { background: %1; border: 0.5px solid %2;"
                                          " border-radius: 6px; }")
                               .arg(rgba(background, 0.4), theme_.resolve(palette.borderSubtle()).name()));
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(10, 10, 10, 10);
        lines->setSpacing(6);
        auto* first = new QHBoxLayout;
        first->setSpacing(6);
        auto* icon = new QLabel(row);
        icon->setPixmap(IconMap::tinted(categoryIcon(issue.category), 12, categoryColor(issue.category)));
        first->addWidget(icon);
        QLabel* message = label(issue.message, Typography::captionSmallMedium(),
                                theme_.resolve(palette.textPrimary()), row);
        // rowMessages() finds the text by this name, so both places have to use the same one.
        message->setObjectName(QStringLiteral("IssueMessage"));
        first->addWidget(message, 1);
        QString severity = AccessibilityAuditModel::rawValue(issue.severity);
        // Raises the first letter for display. Indexing requires a raw value of at least one
        // character.
        severity[0] = severity[0].toUpper();
        QLabel* badge = label(severity, Typography::micro(), severityColor(issue.severity), row);
        badge->setObjectName(QStringLiteral("SeverityBadge"));
        first->addWidget(badge);
        lines->addLayout(first);
        auto* second = new QHBoxLayout;
        second->setSpacing(8);
        QLabel* file =
            label(issue.file, Typography::codeMicro(), theme_.resolve(palette.effectiveAccent()), row);
        second->addWidget(file);
        second->addWidget(label(QStringLiteral(":") + QString::number(issue.line), Typography::codeMicro(),
                                theme_.resolve(palette.textMuted()), row));
        QLabel* suggestion =
            label(issue.suggestion, Typography::micro(), theme_.resolve(palette.textMuted()), row);
        second->addWidget(suggestion, 1);
        lines->addLayout(second);
        rows_->insertWidget(position++, row);
    }
}

QStringList AccessibilityAuditView::rowMessages() const {
    QStringList messages;
    for (int i = 0; i < rows_->count(); ++i) {
        // Layout items such as stretches have no widget and are skipped. The label lookup that
        // follows is dereferenced directly, so each widget in this layout must contain an
        // "IssueMessage" label.
        if (QWidget* row = rows_->itemAt(i)->widget()) {
            messages.append(row->findChild<QLabel*>(QStringLiteral("IssueMessage"))->text());
        }
    }
    return messages;
}

} // namespace tolva

#include "moc_accessibility_audit_view.cpp"
