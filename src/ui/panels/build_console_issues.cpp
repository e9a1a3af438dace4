/*
 * Shows the build service's issues as cards that open to reveal actions, followed by rows for the
 * language server's diagnostics. Rows are made in refresh() alone: changes of issues, diagnostics
 * or theme and clicks on a card lead there, and it discards the old rows and builds new ones. What
 * has to outlive a row is kept apart from it: the open cards as ids in expandedIssueIds_, and the
 * issue as a copy inside each action's handler. The actions lead out to the chat, to the reveal
 * callback or to the external editor.
 */
#include "ui/panels/build_console_issues.h"

#include "devservices/build_service.h"
#include "devservices/lsp_service.h"
#include "engine/chat_commands.h"
#include "platform/editor_launcher.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/kit/color.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/build_console_panel.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tolva {

namespace {

// These are fixed and do not come from the theme, so a severity keeps its colour when the theme
// changes.
const QColor kSystemRed = QColor::fromRgbF(1.0F, 0.23F, 0.19F);
const QColor kSystemOrange = QColor::fromRgbF(1.0F, 0.58F, 0.0F);
const QColor kNoteBlue = QColor::fromRgbF(0.3F, 0.6F, 1.0F);

// HexArgb writes the alpha too, which plain name() would drop: a half clear red becomes #80ff0000.
QString colorRule(const QColor& color) {
    return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
}

// Plain text is forced because a compiler message may hold something like vector<int>, which a
// label could otherwise take for markup. Mouse events pass through, so a click on the text reaches
// the button around it.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(colorRule(color));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The rounded card behind an issue, outlined red for an error.
class IssueCard final : public QWidget {
public:
    // The colours are fixed for the card's life; after a theme change refresh() makes new cards.
    IssueCard(QColor fill, QColor stroke, QWidget* parent) : QWidget(parent), fill_(fill), stroke_(stroke) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The inset is half the pen's width of 0.5, so the outline stays inside the widget. On a
        // card 100 wide the path runs from 0.25 to 99.75 and the stroke ends at 0 and 100; without
        // the inset its outer half would be cut off.
        path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
        painter.fillPath(path, fill_);
        painter.setPen(QPen(stroke_, 0.5));
        painter.drawPath(path);
    }

private:
    QColor fill_;
    QColor stroke_;
};

struct SeverityLook {
    QString icon;
    QColor color;
};

SeverityLook lookOf(BuildError::Severity severity) {
    switch (severity) {
    case BuildError::Severity::error:
        return {QStringLiteral("xmark.circle.fill"), kSystemRed};
    case BuildError::Severity::warning:
        return {QStringLiteral("exclamationmark.triangle.fill"), kSystemOrange};
    case BuildError::Severity::note:
        return {QStringLiteral("info.circle.fill"), kNoteBlue};
    }
    // Reached just for a value outside the enumerators; it gives an empty icon name and an invalid
    // colour.
    return {};
}

} // namespace

QColor buildErrorRed() {
    return kSystemRed;
}

// The inputs hold references, so the theme manager, the chat and the build service must outlive
// this view. The language service may be null and the reveal callback empty; both are checked
// before use.
BuildConsoleIssuesView::BuildConsoleIssuesView(BuildConsoleIssuesInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("BuildConsoleIssues"));
    pages_ = new QStackedLayout(this);
    // Page 0 is the empty state and page 1 the scrolled list; refresh() picks between them by
    // these numbers.
    pages_->addWidget(BuildConsolePanel::emptyState(
        QStringLiteral("checkmark.circle"), QStringLiteral("No issues."), inputs_.themeManager, this));
    auto* scroll = new QScrollArea(this);
    // The list takes the viewport's width, which lets long messages wrap.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    list_ = new QWidget(scroll);
    list_->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(8, 8, 8, 8);
    rows_->setSpacing(4);
    scroll->setWidget(list_);
    pages_->addWidget(scroll);
    connect(&inputs_.buildService, &BuildService::issuesChanged, this, &BuildConsoleIssuesView::refresh);
    if (inputs_.lspService) {
        connect(inputs_.lspService, &LSPService::diagnosticsChanged, this, &BuildConsoleIssuesView::refresh);
    }
    // Rows resolve their colours once, when they are made, so a new theme needs new rows.
    connect(&inputs_.themeManager, &ThemeManager::changed, this, &BuildConsoleIssuesView::refresh);
    refresh();
}

QString BuildConsoleIssuesView::fixPrompt(const BuildError& issue) {
    QString prompt = u"Fix this build error in "_qs + issue.file + u" at line "_qs +
                     QString::number(issue.line) + u":\n\nError: "_qs + issue.message + u'\n';
    if (issue.fixitSuggestion) {
        prompt += u"Suggested fix: "_qs + *issue.fixitSuggestion;
    }
    prompt += u"\n\nRead the file, apply the minimal fix, and verify it compiles."_qs;
    return prompt;
}

void BuildConsoleIssuesView::refresh() {
    // Old rows are hidden at once but deleted later, because this may run inside the click of a
    // button in one of them, by way of toggleExpanded(). Deleting directly would destroy the
    // button while it is still sending its signal. Spacing and the final stretch have no widget,
    // so just their layout item is deleted.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<BuildError>& issues = inputs_.buildService.issues();
    const QList<LSPDiagnostic> diagnostics =
        inputs_.lspService ? inputs_.lspService->allDiagnostics() : QList<LSPDiagnostic>{};
    // Ids of a build that is gone expand nothing.
    QSet<QUuid> current;
    for (const BuildError& issue : issues) {
        current.insert(issue.id);
    }
    // With a and b open and a new build holding b and c, b alone stays open. This must come before
    // the rows are made, since issueRow() asks isExpanded().
    expandedIssueIds_.intersect(current);

    // The empty page needs both sources to be empty; diagnostics alone are enough to show the
    // list.
    pages_->setCurrentIndex(issues.isEmpty() && diagnostics.isEmpty() ? 0 : 1);
    for (const BuildError& issue : issues) {
        rows_->addWidget(issueRow(issue, list_));
    }
    if (!diagnostics.isEmpty()) {
        rows_->addSpacing(10);
        auto* title =
            plainLabel(QStringLiteral("Live Diagnostics").toUpper(), Typography::captionSmallSemibold(),
                       inputs_.themeManager.palette().textMuted().resolved(palette()), list_);
        title->setObjectName(QStringLiteral("BuildConsoleLiveDiagnosticsTitle"));
        // Starts from the label's own font, so that the letter spacing is all that changes.
        QFont font = title->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        title->setFont(font);
        rows_->addWidget(title);
        for (const LSPDiagnostic& diagnostic : diagnostics) {
            rows_->addWidget(diagnosticRow(diagnostic, list_));
        }
    }
    // Takes up the spare height so that few rows stay together at the top. The loop at the start
    // of the next refresh removes it again, so stretches do not pile up.
    rows_->addStretch(1);
}

// remove() tells whether the id was there: if so the card is now closed, and if not the id is
// added and the card opens. The rebuild then draws the new state.
void BuildConsoleIssuesView::toggleExpanded(const QUuid& id) {
    if (!expandedIssueIds_.remove(id)) {
        expandedIssueIds_.insert(id);
    }
    refresh();
}

// sendFromPanel() puts back a draft the user had in the composer.
void BuildConsoleIssuesView::fixWithTolva(const BuildError& issue) {
    sendFromPanel(inputs_.viewModel, fixPrompt(issue));
}

// Does nothing without a callback, as calling an empty std::function would throw.
void BuildConsoleIssuesView::revealInNavigator(const BuildError& issue) {
    if (inputs_.revealFile) {
        inputs_.revealFile(issue.file);
    }
}

void BuildConsoleIssuesView::openInEditor(const BuildError& issue) {
    EditorLauncher::open(EditorLauncher::absolutePath(issue.file, inputs_.viewModel.workingDirectory()),
                         issue.line);
}

// Builds the summary button, and the line of actions just for an open card; opening or closing
// means building the card anew. The local palette hides QWidget::palette(), hence the explicit
// this-> for the widget's own.
QWidget* BuildConsoleIssuesView::issueRow(const BuildError& issue, QWidget* parent) {
    const ThemePalette palette = inputs_.themeManager.palette();
    const QPalette& appearance = this->palette();
    QColor fill = palette.bgElevated().resolved(appearance);
    // Scales the theme's alpha instead of replacing it: a fill at 0.8 ends at 0.28, and one
    // already translucent stays in proportion.
    fill.setAlphaF(fill.alphaF() * 0.35F);
    QColor stroke = palette.borderSubtle().resolved(appearance);
    if (issue.severity == BuildError::Severity::error) {
        stroke = kSystemRed;
        stroke.setAlphaF(0.25F);
    }
    auto* card = new IssueCard(fill, stroke, parent);
    card->setObjectName(QStringLiteral("BuildIssueRow"));
    card->setProperty("issueId", issue.id);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto* summary = new MessageRowButton(card);
    summary->setObjectName(QStringLiteral("BuildIssueSummary"));
    summary->row()->setSpacing(6);
    const SeverityLook look = lookOf(issue.severity);
    auto* icon = new MessageRowGlyph(look.icon, 11, summary);
    icon->setObjectName(QStringLiteral("BuildIssueIcon"));
    icon->setColor(look.color);
    summary->addPart(icon, 0, Qt::AlignTop);
    auto* texts = new QWidget(summary);
    // Makes the text block and the labels in it let clicks through, so that the whole summary
    // toggles the card.
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(2);
    auto* message = plainLabel(issue.message, Typography::captionSmallMedium(),
                               palette.textPrimary().resolved(appearance), texts);
    message->setObjectName(QStringLiteral("BuildIssueMessage"));
    message->setWordWrap(true);
    textColumn->addWidget(message);
    // Path, line and column are joined by colons, as in App.swift:12:5.
    auto* location = plainLabel(issue.shortPath() + u':' + QString::number(issue.line) + u':' +
                                    QString::number(issue.column),
                                Typography::codeMicro(), palette.textMuted().resolved(appearance), texts);
    location->setObjectName(QStringLiteral("BuildIssueLocation"));
    textColumn->addWidget(location);
    // The stretch of 1 gives the texts the spare width and pushes the chevron to the right edge.
    summary->addPart(texts, 1);
    const bool expanded = isExpanded(issue.id);
    // The chevron turns a quarter from right to down when the row opens.
    auto* chevron = new MessageRowGlyph(
        expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 9, summary);
    chevron->setBold(true);
    chevron->setColor(palette.textMuted().resolved(appearance));
    summary->addPart(chevron, 0, Qt::AlignTop);
    // The id is copied because the issue is a reference into the service's list, which a new build
    // may replace before the click.
    const QUuid id = issue.id;
    connect(summary, &QAbstractButton::clicked, this, [this, id] { toggleExpanded(id); });
    column->addWidget(summary);

    if (expanded) {
        auto* actions = new QHBoxLayout;
        actions->setContentsMargins(12, 0, 0, 0);
        actions->setSpacing(6);
        // The handlers hold a whole copy for the same reason: they may run after the list has
        // changed.
        const BuildError copy = issue;
        actions->addWidget(issueAction(
            QStringLiteral("Fix with Tolva"), QStringLiteral("wand.and.stars"),
            [this, copy] { fixWithTolva(copy); }, card));
        actions->addWidget(issueAction(
            QStringLiteral("Reveal in Navigator"), QStringLiteral("sidebar.left"),
            [this, copy] { revealInNavigator(copy); }, card));
        QWidget* open = issueAction(
            EditorLauncher::kTitle, QStringLiteral("arrow.up.forward.app"),
            [this, copy] { openInEditor(copy); }, card);
        // Availability is asked when the row is built, so a change shows after the next refresh.
        if (!EditorLauncher::isAvailable()) {
            open->setEnabled(false);
            open->setToolTip(EditorLauncher::kUnavailableHelp);
        }
        actions->addWidget(open);
        actions->addStretch(1);
        column->addLayout(actions);
    }
    return card;
}

// Makes a small accent-coloured button for one action. The view is the receiver of the queued
// call, so an action already clicked still runs if its chip is deleted meanwhile, and is dropped
// if the view itself is gone.
QWidget* BuildConsoleIssuesView::issueAction(const QString& title, const QString& icon,
                                             std::function<void()> action, QWidget* parent) {
    auto* chip = new MessageRowButton(icon, 9, title, Typography::micro(), 3, parent);
    chip->setObjectName(QStringLiteral("BuildIssueAction"));
    chip->row()->setContentsMargins(6, 3, 6, 3);
    const QColor accent = inputs_.themeManager.palette().effectiveAccent().resolved(palette());
    QColor fill = accent;
    fill.setAlphaF(accent.alphaF() * 0.12F);
    chip->setContentColor(accent);
    chip->setBackground(fill, MessageRowButton::kCapsule);
    ScaleButtonStyle::apply(*chip);
    // Queued: the action may rebuild the rows, this chip among them.
    connect(
        chip, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); },
        Qt::QueuedConnection);
    return chip;
}

// These rows have no actions and take no clicks. Severity is split in two: an error gets the red
// cross, anything else the orange triangle.
QWidget* BuildConsoleIssuesView::diagnosticRow(const LSPDiagnostic& diagnostic, QWidget* parent) {
    const ThemePalette palette = inputs_.themeManager.palette();
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("LiveDiagnosticRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    const bool error = diagnostic.severity == LSPDiagnostic::DiagnosticSeverity::error;
    auto* icon = new MessageRowGlyph(error ? QStringLiteral("xmark.circle.fill")
                                           : QStringLiteral("exclamationmark.triangle.fill"),
                                     10, row);
    icon->setObjectName(QStringLiteral("LiveDiagnosticIcon"));
    icon->setColor(error ? kSystemRed : kSystemOrange);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* message = plainLabel(diagnostic.message, Typography::captionSmall(),
                               palette.textSecondary().resolved(this->palette()), row);
    message->setObjectName(QStringLiteral("LiveDiagnosticMessage"));
    message->setWordWrap(true);
    texts->addWidget(message);
    // The file is shown as the diagnostic gives it, with the line but no column.
    auto* location = plainLabel(diagnostic.file + u':' + QString::number(diagnostic.line),
                                Typography::codeMicro(), palette.textMuted().resolved(this->palette()), row);
    location->setObjectName(QStringLiteral("LiveDiagnosticLocation"));
    texts->addWidget(location);
    layout->addLayout(texts, 1);
    return row;
}

} // namespace tolva

#include "moc_build_console_issues.cpp"
