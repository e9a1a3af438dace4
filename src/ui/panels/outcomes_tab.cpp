/*
 * Shows a project's recorded runs as a scrolling list of cards, or a placeholder when there are
 * none. setOutcomes stores the list and render builds the whole content anew from it, so no row is
 * ever updated in place. The static text functions turn one run into the two lines of its card.
 * The query functions read those lines back from the live labels by object name, which ties them
 * to the names render sets. F5 and the context menu both end in requestRefresh, which only calls
 * the callback; new data comes in through setOutcomes.
 */
#include "ui/panels/outcomes_tab.h"

#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/memory_panel_parts.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tolva {

namespace {

using MemoryPanelParts::kSeparator;

} // namespace

OutcomesTab::OutcomesTab(ThemeManager& theme, std::function<void()> refresh, QWidget* parent)
    : QWidget(parent), theme_(theme), refresh_(std::move(refresh)) {
    // The shortcut fires only while focus is in this tab or one of its children, so F5 elsewhere
    // in the window stays free for other widgets.
    setObjectName(QStringLiteral("OutcomesTab"));
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, &OutcomesTab::requestRefresh);
    // outcomes_ is still empty here, so this first call puts up the empty state.
    render();
}

// The list is stored before render runs, because render takes no argument and reads outcomes_.
// Labels and rows obtained earlier must not be kept across this call.
void OutcomesTab::setOutcomes(const QList<RunOutcome>& outcomes) {
    outcomes_ = outcomes;
    render();
}

QString OutcomesTab::summaryText(const RunOutcome& outcome) {
    QString text =
        outcome.taskType + kSeparator + QString::number(outcome.iterations) + QStringLiteral(" iterations");
    if (outcome.amended) {
        text += kSeparator + QStringLiteral("corrected by user");
    }
    return text;
}

// Formats through ICU in the language and region of the default QLocale. Gives an empty string if
// no formatter can be made or formatting fails.
QString OutcomesTab::timeText(Date timestamp) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale().name().toUtf8().constData());
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    if (!format) {
        return {};
    }
    icu::UnicodeString text;
    // ICU counts dates in milliseconds since 1970, hence the factor: 1.5 seconds becomes 1500.0.
    format->format(UDate(timestamp.unixSeconds() * 1000.0), text, status);
    if (U_FAILURE(status)) {
        return {};
    }
    // ICU and Qt both hold UTF-16, so the units are copied as they are. The length is passed
    // because the ICU buffer need not end in a null, and the copy outlives the local text.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Counts of zero are left out. A run with 2 build failures, 0 pivots and 3 lessons reads as the
// time, then "2 build failures", then "3 lessons applied", with kSeparator between the parts.
QString OutcomesTab::detailsText(const RunOutcome& outcome) {
    QString text = timeText(outcome.timestamp);
    if (outcome.buildFailures >= 1) {
        text += kSeparator + QString::number(outcome.buildFailures) + QStringLiteral(" build failures");
    }
    if (outcome.loopPivots >= 1) {
        text += kSeparator + QString::number(outcome.loopPivots) + QStringLiteral(" pivots");
    }
    if (!outcome.injectedLessonIds.isEmpty()) {
        text += kSeparator + QString::number(outcome.injectedLessonIds.size()) +
                QStringLiteral(" lessons applied");
    }
    return text;
}

void OutcomesTab::render() {
    if (outcomes_.isEmpty()) {
        MemoryPanelParts::replaceContent(*this, content_,
                                         MemoryPanelParts::learningEmptyState(
                                             theme_, QStringLiteral("clock.arrow.circlepath"),
                                             QStringLiteral("No recorded runs yet for this project."), this));
        return;
    }
    const ThemePalette palette = theme_.palette();
    QVBoxLayout* column = nullptr;
    QWidget* scroll = MemoryPanelParts::scrollColumn(4, 8, column, this);
    // The cards need the widget that carries the column as their parent, not the outer scroll
    // widget.
    QWidget* page = column->parentWidget();
    int at = 0;
    for (const RunOutcome& outcome : outcomes_) {
        auto* row = new MemoryPanelParts::PanelCard(theme_, &ThemePalette::bgElevated, 0.3F, 6, page);
        row->setObjectName(QStringLiteral("OutcomeRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(6, 6, 6, 6);
        line->setSpacing(6);
        auto* mark = new MessageRowGlyph(outcome.success ? QStringLiteral("checkmark.circle.fill")
                                                         : QStringLiteral("xmark.circle.fill"),
                                         11, row);
        mark->setObjectName(QStringLiteral("ResultSymbol"));
        // The failure red is a system colour, while the success green is an accent resolved
        // through the theme.
        mark->setColor(outcome.success ? theme_.resolve(Color::accentGreen()) : SystemColor::red());
        // Top alignment keeps the mark beside the summary instead of centring it against both
        // lines of text.
        line->addWidget(mark, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        QLabel* summary = MemoryPanelParts::label(summaryText(outcome), Typography::captionSmallMedium(),
                                                  theme_.resolve(palette.textPrimary()), row);
        summary->setObjectName(QStringLiteral("OutcomeSummary"));
        texts->addWidget(summary);
        QLabel* details = MemoryPanelParts::label(detailsText(outcome), Typography::codeMicro(),
                                                  theme_.resolve(palette.textMuted()), row);
        details->setObjectName(QStringLiteral("OutcomeDetails"));
        texts->addWidget(details);
        line->addLayout(texts, 1);
        // Inserting at a running index keeps the order of outcomes_ and leaves the closing stretch
        // last: three runs take places 0, 1 and 2, and the stretch moves to 3.
        column->insertWidget(at++, row);
    }
    // The swap comes after the loop, so the old content stays in place until the new list is
    // complete.
    MemoryPanelParts::replaceContent(*this, content_, scroll);
}

QStringList OutcomesTab::shownSummaries() const {
    QStringList texts;
    if (content_) {
        for (const QLabel* label : content_->findChildren<QLabel*>(QStringLiteral("OutcomeSummary"))) {
            texts.append(label->text());
        }
    }
    return texts;
}

QStringList OutcomesTab::shownDetails() const {
    QStringList texts;
    if (content_) {
        for (const QLabel* label : content_->findChildren<QLabel*>(QStringLiteral("OutcomeDetails"))) {
            texts.append(label->text());
        }
    }
    return texts;
}

// Goes by the object name of the current content, not by outcomes_, so it reports what is really
// on display.
bool OutcomesTab::showsEmptyState() const {
    return content_ && content_->objectName() == QStringLiteral("EmptyState");
}

// The test of refresh_ matters as well: calling an empty std::function throws.
void OutcomesTab::requestRefresh() {
    // The list's own action: an empty tab fills only when the panel appears again.
    if (!outcomes_.isEmpty() && refresh_) {
        refresh_();
    }
}

void OutcomesTab::contextMenuEvent(QContextMenuEvent* event) {
    if (outcomes_.isEmpty()) {
        return;
    }
    // exec blocks but keeps handling events, so the list may change while the menu is open.
    // requestRefresh therefore checks for an empty list again when the action fires.
    QMenu menu;
    menu.addAction(kRefresh, this, &OutcomesTab::requestRefresh);
    menu.exec(event->globalPos());
}

} // namespace tolva

#include "moc_outcomes_tab.cpp"
