#include "ui/onboarding/clone_output_view.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace tolva {

namespace {

constexpr int kPadding = 6;
constexpr qreal kRadius = 6;

} // namespace

CloneOutputView::CloneOutputView(ThemeManager& theme, QWidget* parent)
    : QAbstractScrollArea(parent), theme_(theme) {
    setFont(Typography::systemMonospacedFont(11));
    setFixedHeight(kHeight);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    SettingsStyle::follow(*this, theme_, [this] { viewport()->update(); });
}

void CloneOutputView::append(const QString& text) {
    // A carriage return starts the line again, as in a terminal: git's progress
    // counts up in place instead of piling up thousands of lines. Pieces are read
    // as they come and shown once a frame: git writes many times a frame. Of each
    // line only the text after its last carriage return survives, so that is all
    // that is copied: a piece of progress is searched, not walked.
    QStringView rest(text);
    while (!rest.isEmpty()) {
        const qsizetype feed = rest.indexOf(u'\n');
        addToCurrentLine(feed < 0 ? rest : rest.first(feed));
        if (feed < 0) {
            break;
        }
        finishedLines_ += currentLine_;
        finishedLines_ += u'\n';
        currentLine_.truncate(0);
        restartLine_ = false;
        rest = rest.sliced(feed + 1);
    }
    changed_ = true;
    if (!flushScheduled_) {
        flushScheduled_ = true;
        QTimer::singleShot(kFrameInterval, this, &CloneOutputView::showPendingText);
    }
}

void CloneOutputView::addToCurrentLine(QStringView segment) {
    // `segment` holds no line feed. Carriage returns at its end only make the
    // next text start the line again.
    qsizetype kept = segment.size();
    while (kept > 0 && segment[kept - 1] == u'\r') {
        --kept;
    }
    const bool endsInReturn = kept < segment.size();
    const QStringView text = segment.first(kept);
    const qsizetype lastReturn = text.lastIndexOf(u'\r');
    if (lastReturn >= 0) {
        // Keeps its buffer: progress lines replace each other many times.
        currentLine_.truncate(0);
        currentLine_.append(text.sliced(lastReturn + 1));
        restartLine_ = false;
    } else if (!text.isEmpty()) {
        if (restartLine_) {
            currentLine_.truncate(0);
            restartLine_ = false;
        }
        currentLine_.append(text);
    }
    if (endsInReturn) {
        restartLine_ = true;
    }
}

void CloneOutputView::showPendingText() {
    flushScheduled_ = false;
    if (!changed_) {
        return;
    }
    changed_ = false;
    if (!finishedLines_.isEmpty()) {
        // The open line shown so far is the first of these.
        for (const QStringView line : QStringView(finishedLines_).chopped(1).tokenize(u'\n')) {
            lines_.append(line.toString());
        }
        finishedLines_.truncate(0);
        if (lines_.size() > kMaxLines) {
            lines_.remove(0, lines_.size() - kMaxLines);
        }
    }
    openLine_ = currentLine_;
    updateScrollRange();
    viewport()->update();
}

void CloneOutputView::replace(const QString& text) {
    finishedLines_.clear();
    currentLine_.clear();
    restartLine_ = false;
    lines_.clear();
    openLine_.clear();
    append(text);
    showPendingText();
}

void CloneOutputView::setFailed(bool failed) {
    if (failed_ != failed) {
        failed_ = failed;
        viewport()->update();
    }
}

QString CloneOutputView::text() {
    showPendingText();
    QString all;
    for (const QString& line : std::as_const(lines_)) {
        all += line;
        all += u'\n';
    }
    return all + openLine_;
}

void CloneOutputView::copyAll() {
    QGuiApplication::clipboard()->setText(text());
}

int CloneOutputView::lineHeight() const {
    return fontMetrics().lineSpacing();
}

int CloneOutputView::columnsPerRow() const {
    // The font is monospaced: rows wrap at a count of characters.
    const int advance = std::max(1, fontMetrics().horizontalAdvance(u'M'));
    return std::max(1, (viewport()->width() - 2 * kPadding) / advance);
}

QStringList CloneOutputView::rowsOf(const QString& line) const {
    const int columns = columnsPerRow();
    QStringList rows;
    for (qsizetype at = 0; at < line.size() || rows.isEmpty(); at += columns) {
        rows.append(line.mid(at, columns));
    }
    return rows;
}

void CloneOutputView::updateScrollRange() {
    // One step a line; at the end the newest text shows, and a reader scrolled
    // back stays where they are.
    QScrollBar* bar = verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    const int fitting = std::max(1, (viewport()->height() - 2 * kPadding) / std::max(1, lineHeight()));
    const qsizetype count = lines_.size() + (openLine_.isEmpty() ? 0 : 1);
    bar->setRange(0, int(std::max<qsizetype>(0, count - fitting)));
    bar->setPageStep(fitting);
    if (following) {
        bar->setValue(bar->maximum());
    }
}

void CloneOutputView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(viewport()->rect()), kRadius, kRadius);
    painter.fillPath(shape, SettingsStyle::resolve(&ThemePalette::bgInput, theme_));
    painter.setPen(failed_ ? SystemColor::red()
                           : SettingsStyle::resolve(&ThemePalette::textSecondary, theme_));
    painter.setFont(font());
    const QRect area = viewport()->rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    painter.setClipRect(area);
    const int height = lineHeight();
    const int ascent = fontMetrics().ascent();
    const qsizetype count = lines_.size() + (openLine_.isEmpty() ? 0 : 1);
    const auto lineAt = [&](qsizetype index) -> const QString& {
        return index < lines_.size() ? lines_.at(index) : openLine_;
    };
    const QScrollBar* bar = verticalScrollBar();
    if (bar->value() == bar->maximum()) {
        // Following: laid out upwards from the newest line.
        int baseline = area.bottom() - height + ascent + 1;
        for (qsizetype index = count - 1; index >= 0 && baseline + height > area.top(); --index) {
            const QStringList rows = rowsOf(lineAt(index));
            for (qsizetype row = rows.size() - 1; row >= 0; --row) {
                painter.drawText(QPoint(area.left(), baseline), rows.at(row));
                baseline -= height;
            }
        }
        return;
    }
    int baseline = area.top() + ascent;
    for (qsizetype index = bar->value(); index < count && baseline - ascent < area.bottom(); ++index) {
        for (const QString& row : rowsOf(lineAt(index))) {
            painter.drawText(QPoint(area.left(), baseline), row);
            baseline += height;
        }
    }
}

void CloneOutputView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void CloneOutputView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copyAll();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CloneOutputView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy"), this, &CloneOutputView::copyAll);
    menu.exec(event->globalPos());
}

} // namespace tolva

#include "moc_clone_output_view.cpp"
