/*
 * Shows one stored memory as a rounded card with its text, age, use count, tags, and pin and
 * delete buttons. Static helpers turn the entry's fields into texts, symbols and colours, and the
 * constructor uses them to build the labels once. Only the content changes afterwards:
 * setExpanded() swaps its text and height, and a left click on the card toggles it. The buttons
 * just run the callbacks passed in, and the importance dot is painted by hand beside the content
 * label.
 */
#include "ui/panels/memory_entry_row.h"

#include "core/graphemes.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace tolva {

namespace {

// The diameter of the importance dot. The constructor's left margin and paintEvent() both use it,
// so the text keeps clear of the dot if it changes.
constexpr int kDot = 6;

QFont textStyleFont(TextStyle style) {
    return MessageRowStyle::systemFont(pixelSize(style), QFont::Normal);
}

// The largest unit the span fills at least once, the way a person says an age.
std::pair<double, URelativeDateTimeUnit> ageInUnits(double seconds) {
    // The sign is dropped here and put back by relativeAge(), so past and future spans share the
    // same limits.
    const double span = std::abs(seconds);
    constexpr double kMinute = 60, kHour = 3600, kDay = 86400, kWeek = 7 * kDay, kMonth = 30 * kDay,
                     kYear = 365 * kDay;
    // Rounds down, so 5400 seconds is 1 hour. Each branch below starts at the length of its own
    // unit, so only seconds can come out as 0. With 30-day months and a 365-day year, 360 days
    // gives 12 months.
    const auto in = [&](double unit, URelativeDateTimeUnit name) {
        return std::pair{std::floor(span / unit), name};
    };
    if (span < kMinute) {
        return in(1, UDAT_REL_UNIT_SECOND);
    }
    if (span < kHour) {
        return in(kMinute, UDAT_REL_UNIT_MINUTE);
    }
    if (span < kDay) {
        return in(kHour, UDAT_REL_UNIT_HOUR);
    }
    if (span < kWeek) {
        return in(kDay, UDAT_REL_UNIT_DAY);
    }
    if (span < kMonth) {
        return in(kWeek, UDAT_REL_UNIT_WEEK);
    }
    if (span < kYear) {
        return in(kMonth, UDAT_REL_UNIT_MONTH);
    }
    return in(kYear, UDAT_REL_UNIT_YEAR);
}

} // namespace

QString MemoryEntryRow::contentText(const QString& content, bool expanded) {
    // The expanded text is capped as well, only at a different limit, so a very long memory is not
    // shown in full.
    return Graphemes::prefix(content, expanded ? kExpandedCharacters : kCollapsedCharacters);
}

// No value means that no label is made at all, which is the case for a count of zero or less. A
// count of 3 gives "×3".
std::optional<QString> MemoryEntryRow::accessText(qint64 accessCount) {
    if (accessCount < 1) {
        return std::nullopt;
    }
    return QStringLiteral("\u00D7") + QString::number(accessCount);
}

std::optional<QString> MemoryEntryRow::tagsText(const QStringList& tags) {
    if (tags.isEmpty()) {
        return std::nullopt;
    }
    // Shows at most the first three tags: a, b, c, d becomes "a, b, c". With fewer, mid() returns
    // what there is.
    return tags.mid(0, 3).join(QStringLiteral(", "));
}

QColor MemoryEntryRow::dotColor(MemoryImportance importance) {
    switch (importance) {
    case MemoryImportance::low:
        return SystemColor::gray();
    case MemoryImportance::normal:
        return SystemColor::blue();
    case MemoryImportance::high:
        return SystemColor::red();
    case MemoryImportance::pinned:
        // Pinned leaves the switch and takes the final return, which also serves as the fallback
        // for an unknown value.
        break;
    }
    return SystemColor::orange();
}

QString MemoryEntryRow::pinSymbol(MemoryImportance importance) {
    return importance == MemoryImportance::pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin");
}

// The sign tells ICU the direction: negative is past. At -7200 seconds, ageInUnits() gives 2 hours
// and the call receives -2, which in English short style reads like "2 hr. ago". Any ICU error
// yields an empty string.
QString MemoryEntryRow::relativeAge(Date then, Date now) {
    const double seconds = then.secondsSince(now);
    UErrorCode status = U_ZERO_ERROR;
    // Takes Qt's default locale instead of ICU's own, so the age follows a language set through
    // QLocale::setDefault().
    const icu::Locale locale(QLocale().name().toUtf8().constData());
    // A null number format lets ICU create the default one for the locale.
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    if (U_FAILURE(status)) {
        return {};
    }
    const auto [amount, unit] = ageInUnits(seconds);
    icu::UnicodeString text;
    formatter.formatNumeric(seconds < 0 ? -amount : amount, unit, text, status);
    if (U_FAILURE(status)) {
        return {};
    }
    // The length is given because the ICU buffer need not be null-terminated; the characters are
    // copied before text is destroyed.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The age is worked out once from now and does not advance while the row lives. After the move
// only entry_ holds the data, so the body must not read entry.
MemoryEntryRow::MemoryEntryRow(AdvancedMemoryEntry entry, ThemeManager& theme, Date now,
                               std::function<void()> onPin, std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), theme_(theme) {
    setObjectName(QStringLiteral("MemoryEntryRow"));
    setCursor(Qt::PointingHandCursor);
    const ThemePalette palette = theme_.palette();
    auto* line = new QHBoxLayout(this);
    // The left margin is 8 + 6 + 6 = 20: the gap before the dot, the dot, and the gap after it.
    // The first 8 must match the x position in paintEvent().
    line->setContentsMargins(8 + kDot + 6, 8, 8, 8);
    line->setSpacing(6);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    // Created empty; the setExpanded() call at the end of the constructor fills it.
    content_ = MessageRowStyle::label(QString(), textStyleFont(TextStyle::caption), this, true);
    MessageRowStyle::setForeground(*content_, theme_.resolve(palette.textPrimary()));
    text->addWidget(content_);

    auto* details = new QHBoxLayout;
    details->setSpacing(6);
    const QFont small = textStyleFont(TextStyle::caption2);
    const QColor muted = theme_.resolve(palette.textMuted());
    age_ = MessageRowStyle::label(relativeAge(entry_.timestamp, now), small, this);
    MessageRowStyle::setForeground(*age_, muted);
    details->addWidget(age_);
    if (const auto uses = accessText(entry_.accessCount)) {
        access_ = MessageRowStyle::label(*uses, small, this);
        MessageRowStyle::setForeground(*access_, muted);
        details->addWidget(access_);
    }
    if (const auto tags = tagsText(entry_.tags)) {
        tags_ = MessageRowStyle::label(*tags, small, this);
        MessageRowStyle::setForeground(*tags_, theme_.resolve(palette.effectiveAccent().opacity(0.7F)));
        details->addWidget(tags_);
    }
    details->addStretch(1);
    text->addLayout(details);
    line->addLayout(text, 1);

    const double symbolSize = pixelSize(TextStyle::caption2);
    const bool pinned = entry_.importance == MemoryImportance::pinned;
    pin_ = new MessageRowButton(pinSymbol(entry_.importance), symbolSize, QString(), small, 0, this);
    pin_->setContentColor(theme_.resolve(pinned ? palette.effectiveAccent() : palette.textMuted()));
    pin_->setToolTip(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    QColor red = SystemColor::red();
    red.setAlphaF(0.6F);
    delete_ = new MessageRowButton(QStringLiteral("trash"), symbolSize, QString(), small, 0, this);
    delete_->setContentColor(red);
    delete_->setToolTip(QStringLiteral("Delete"));
    // Calling an empty std::function throws, hence the check. The row does not alter its own
    // importance after a click, so showing a new pin state takes a row built from the updated
    // entry.
    connect(pin_, &QAbstractButton::clicked, this, [action = std::move(onPin)] {
        if (action)
            action();
    });
    connect(delete_, &QAbstractButton::clicked, this, [action = std::move(onDelete)] {
        if (action)
            action();
    });
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(pin_);
    buttons->addWidget(delete_);
    line->addLayout(buttons);
    // Keeps the buttons beside the first line when the expanded text makes the row taller.
    line->setAlignment(buttons, Qt::AlignTop);
    setExpanded(false);
}

void MemoryEntryRow::setExpanded(bool expanded) {
    expanded_ = expanded;
    content_->setText(contentText(entry_.content, expanded_));
    if (expanded_) {
        // Lifts the height limit left by the collapsed state; without this the longer text would
        // be clipped to the old height.
        content_->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        MessageRowStyle::setMaximumLines(*content_, kCollapsedLines);
    }
    // Tells the layout around the row that its size hint changed, so the row can grow or shrink.
    updateGeometry();
}

void MemoryEntryRow::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the row, so pressing and then dragging off cancels the toggle.
    // Clicks on the pin and delete buttons are handled by the buttons and do not reach this.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        setExpanded(!expanded_);
    }
    QWidget::mouseReleaseEvent(event);
}

void MemoryEntryRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    MessageRowStyle::paintRoundedRect(painter, QRectF(rect()), 6,
                                      theme_.resolve(theme_.palette().bgCard().opacity(0.3F)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor(entry_.importance));
    // Placed relative to the label, so the dot stays at the first line however tall the text gets.
    // A label starting at y = 8 puts the dot from 13 to 19.
    const double top = content_->geometry().top() + 5;
    painter.drawEllipse(QRectF(8, top, kDot, kDot));
}

} // namespace tolva

#include "moc_memory_entry_row.cpp"
