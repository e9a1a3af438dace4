/*
 * Sends documentation queries to a search service and shows its state on one of four stacked
 * pages: results, a message, recent searches or a welcome text. Queries typed in the field, picked
 * from the topic chips or picked from the recent list all end in the service's search(), after
 * which follow() reads the service back and chooses the page. follow() runs again when the service
 * reports a finished search, so the widgets hold copies of the service's state and don't decide on
 * their own. A click on a result passes through openResult(), which checks the address before the
 * opener gets it. Row hover effects and theme colours are handled apart from this flow.
 */
#include "ui/panels/documentation_search_panel.h"

#include "ui/kit/reveal_animator.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/transition.h"
#include "ui/kit/typography.h"
#include "ui/panels/scanner_panel_parts.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

using DocType = AppleDocResult::DocType;
using namespace ScannerPanelParts;

QColor rgb(double red, double green, double blue) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

// Drops the success flag that openUrl() returns, so a failed launch goes unreported. The panel
// falls back on this function when its caller supplies no opener.
void openWithDesktop(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

// A plain-text label whose text may be cut at the right edge rather than widen the panel.
QLabel* oneLine(const QString& text, const QFont& font, QWidget* parent) {
    QLabel* shown = label(text, font, parent);
    // Ignored makes the layout disregard the label's size hint. With the default policy a long
    // title would set a minimum width for the whole row.
    shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    shown->setMinimumWidth(0);
    return shown;
}

} // namespace

QString DocResultRow::icon(DocType type) {
    switch (type) {
    case DocType::classDoc:
        return QStringLiteral("c.square.fill");
    case DocType::structDoc:
        return QStringLiteral("s.square.fill");
    case DocType::protocolDoc:
        return QStringLiteral("p.square.fill");
    case DocType::enumDoc:
        return QStringLiteral("e.square.fill");
    case DocType::function:
        return QStringLiteral("f.square.fill");
    case DocType::property:
        return QStringLiteral("v.square.fill");
    case DocType::framework:
        return QStringLiteral("shippingbox.fill");
    case DocType::article:
        return QStringLiteral("doc.text.fill");
    case DocType::sampleCode:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case DocType::unknown:
        break;
    }
    // Reached by unknown and by a value without a case. The switch has no default label, so a
    // compiler can still warn when a new enumerator is left out.
    return QStringLiteral("questionmark.square.fill");
}

// One colour per kind, used both for the row's icon and for its badge. A new enumerator needs a
// case here as well as in icon(), or it gets the grey below.
QColor DocResultRow::color(DocType type) {
    switch (type) {
    case DocType::classDoc:
        return rgb(0.6, 0.4, 0.9);
    case DocType::structDoc:
        return rgb(0.3, 0.7, 1.0);
    case DocType::protocolDoc:
        return rgb(1.0, 0.6, 0.2);
    case DocType::enumDoc:
        return rgb(0.3, 0.8, 0.5);
    case DocType::function:
        return rgb(0.9, 0.4, 0.5);
    case DocType::property:
        return rgb(0.5, 0.7, 0.9);
    case DocType::framework:
        return rgb(0.8, 0.7, 0.3);
    case DocType::article:
        return rgb(0.6, 0.6, 0.7);
    case DocType::sampleCode:
        return rgb(0.4, 0.8, 0.7);
    case DocType::unknown:
        break;
    }
    return rgb(0.5, 0.5, 0.6);
}

// The parameter is moved into result_ before the body runs, so everything below must read result_
// and not result. The colours that depend on the theme are set in the followTheme() callback at
// the end; the kind colour is the same in all themes.
DocResultRow::DocResultRow(ThemeManager& theme, AppleDocResult result, QWidget* parent)
    : QWidget(parent), theme_(theme), result_(std::move(result)) {
    setObjectName(QStringLiteral("DocResultRow"));
    setCursor(Qt::PointingHandCursor);
    const QColor kind = color(result_.type);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto* kindIcon = new QLabel(this);
    // A fixed width keeps the titles of neighbouring rows aligned even when their symbols differ
    // in width.
    kindIcon->setFixedWidth(24);
    kindIcon->setAlignment(Qt::AlignCenter);
    kindIcon->setPixmap(symbolOrGlyph(icon(result_.type), 16, kind));
    row->addWidget(kindIcon);

    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    QLabel* title = oneLine(result_.title, Typography::bodySmallMedium(), this);
    title->setObjectName(QStringLiteral("DocResultTitle"));
    // The title takes the spare width through its stretch of 1, while the badge with stretch 0
    // keeps its natural size. A long title is therefore cut before the badge is.
    titleRow->addWidget(title, 1);
    QLabel* badge = label(AppleDocResult::rawValue(result_.type), Typography::micro(), this);
    QColor badgeFill = kind;
    badgeFill.setAlphaF(0.12F);
    // HexArgb carries the alpha into the style sheet. Plain name() would drop it, and the badge
    // text would vanish against a fill of the same solid colour.
    badge->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; padding: 1px 4px; }")
            .arg(kind.name(QColor::HexArgb), badgeFill.name(QColor::HexArgb)));
    titleRow->addWidget(badge, 0);
    text->addLayout(titleRow);
    // Without a summary no label is made and summary_ stays null, which is why the theme callback
    // tests it.
    if (!result_.summary.isEmpty()) {
        summary_ = label(result_.summary, Typography::captionSmall(), this);
        summary_->setObjectName(QStringLiteral("DocResultSummary"));
        summary_->setWordWrap(true);
        summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Two lines at most; the rest is cut.
        summary_->setMaximumHeight(2 * summary_->fontMetrics().lineSpacing());
        // Top alignment makes the height limit cut from the bottom. A QLabel centres its text
        // vertically by default, so a long summary would lose its first lines too.
        summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->addWidget(summary_);
    }
    row->addLayout(text, 1);
    openMark_ = new QLabel(this);
    openMark_->setFixedSize(10, 10);
    QSizePolicy keepsRoom = openMark_->sizePolicy();
    // The hidden mark keeps its 10 by 10 space, so the title and summary don't shift or wrap anew
    // when the pointer enters the row.
    keepsRoom.setRetainSizeWhenHidden(true);
    openMark_->setSizePolicy(keepsRoom);
    openMark_->hide();
    row->addWidget(openMark_);
    // The highlight and the mark follow the pointer over an eighth of a second.
    hoverFade_ = new Transition(kHoverFade, Transition::Curve::easeInOut, this);
    // Each animation step schedules a repaint, and paintEvent() reads the current value from
    // hoverFade_. The empty qOverload picks the update() that takes no arguments.
    connect(hoverFade_, &Transition::valueChanged, this, qOverload<>(&QWidget::update));
    markMotion_ = new RevealAnimator(*openMark_, Transition::Curve::easeInOut, kHoverFade, kHoverFade, {});

    followTheme(theme_, this, [this, title] {
        const PanelColors colors(theme_);
        setTextColor(*title, colors.textPrimary);
        if (summary_) {
            setTextColor(*summary_, colors.textMuted);
        }
        // Passing the present state starts no animation; it redraws the mark in the new theme's
        // colour and repaints the background.
        setHovered(hovered_);
    });
}

bool DocResultRow::isOpenMarkShown() const {
    // isHidden() reports the mark's own flag. isVisible() would also be false whenever the row or
    // one of its parents is not on screen.
    return !openMark_->isHidden();
}

void DocResultRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void DocResultRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void DocResultRow::mousePressEvent(QMouseEvent* event) {
    // Another button pressed while the left one is held resets the flag, so that gesture no longer
    // counts as a click. Accepting the event keeps it from reaching the parent widget.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void DocResultRow::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the left button pressed and released inside the row. Qt sends the release here
    // even when the pointer has left, so dragging off the row before letting go cancels it.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // The signal goes out last, after pressed_ is reset, so no member is touched once the
    // connected slots have run.
    if (click) {
        Q_EMIT clicked();
    }
}

void DocResultRow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    const PanelColors colors(theme_);
    QColor fill = colors.bgElevated;
    // Opacity runs from 0.3 at rest to 0.5 when hovered; halfway through the fade, at 0.5, it is
    // 0.3 + 0.2 * 0.5 = 0.4.
    fill.setAlphaF(static_cast<float>(0.3 + 0.2 * hoverFade_->value()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.borderSubtle, 0.5));
    painter.setBrush(fill);
    // The inset is half the 0.5 pen width, which keeps the whole stroke inside the widget. In a
    // row 200 wide the outline is centred on 0.25 and 199.75 and covers 0 to 200.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
}

// The mark's pixmap is rebuilt on each call so that it follows the theme, but the animations start
// on a real change of state alone. A repeated call with the same value doesn't restart them.
void DocResultRow::setHovered(bool hovered) {
    const bool changed = hovered != hovered_;
    hovered_ = hovered;
    openMark_->setPixmap(
        symbolOrGlyph(QStringLiteral("arrow.up.forward"), 10, PanelColors(theme_).textMuted));
    if (changed) {
        markMotion_->setShown(hovered);
        hoverFade_->animateTo(hovered ? 1 : 0);
    }
    update();
}

const QStringList& AppleDocSearchPanel::topics() {
    static const QStringList kTopics = {QStringLiteral("SwiftUI"), QStringLiteral("UIKit"),
                                        QStringLiteral("Foundation"), QStringLiteral("Combine"),
                                        QStringLiteral("SwiftData")};
    return kTopics;
}

// service_ is built from root_, so root_ must be declared before it in the class: members are
// initialised in declaration order, not in the order of this list. An empty openUrl is replaced by
// the desktop opener, so openUrl_ can be called without a test.
AppleDocSearchPanel::AppleDocSearchPanel(ThemeManager& theme, QUrl root, UrlOpener openUrl, QWidget* parent)
    : QWidget(parent), theme_(theme), root_(std::move(root)),
      openUrl_(openUrl ? std::move(openUrl) : UrlOpener(&openWithDesktop)), service_(root_) {
    setObjectName(QStringLiteral("AppleDocSearchPanel"));
    paintPanel(theme_, *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 8, 10, 8);
    headerRow->setSpacing(8);
    QLabel* title = label(QStringLiteral("Documentation"), Typography::captionSmallSemibold(), header);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    spinner_ = new Spinner(Spinner::kSmallSide, header);
    headerRow->addWidget(spinner_);
    column->addWidget(header);

    QWidget* search = filterField(theme_, QStringLiteral("Search Apple docs…"), field_, this);
    field_->setObjectName(QStringLiteral("DocSearchField"));
    // The clear button sits inside the box that filterField() builds, found by its object name.
    // The result is used at once, so the name here and the one set there must stay the same.
    auto* box = search->findChild<QWidget*>(QStringLiteral("FilterBox"));
    clear_ = symbolButton(QStringLiteral("xmark.circle.fill"), {}, PanelColors(theme_).textMuted, box);
    clear_->setObjectName(QStringLiteral("DocSearchClear"));
    box->layout()->addWidget(clear_);
    column->addWidget(search);
    column->addWidget(rule(theme_, this));

    states_ = new QStackedWidget(this);
    // Pages are numbered in the order they are added: results 0, message 1, recent searches 2,
    // welcome 3. follow() selects them by enumerator, so inserting or moving a page means changing
    // those values too.
    states_->addWidget(PanelParts::scrolledColumn(resultRows_, QMargins(8, 8, 8, 8), 4, states_));
    states_->addWidget(emptyState(theme_, QStringLiteral("magnifyingglass"), theme_.palette().textMuted(),
                                  noResultsText_, states_));
    noResultsText_->setFont(Typography::bodySmall());

    auto* recentPage = new QWidget(states_);
    auto* recentColumn = new QVBoxLayout(recentPage);
    recentColumn->setContentsMargins(0, 0, 0, 0);
    recentColumn->setSpacing(6);
    QLabel* recentTitle = label(QStringLiteral("Recent"), Typography::captionSmallSemibold(), recentPage);
    recentTitle->setContentsMargins(10, 10, 10, 0);
    recentColumn->addWidget(recentTitle);
    recentRows_ = new QVBoxLayout;
    recentRows_->setSpacing(6);
    recentColumn->addLayout(recentRows_);
    recentColumn->addStretch(1);
    states_->addWidget(recentPage);

    QLabel* welcomeTitle = nullptr;
    QWidget* welcomePage =
        emptyState(theme_, QStringLiteral("book.fill"), theme_.palette().textMuted(), welcomeTitle, states_);
    welcomeTitle->setText(QStringLiteral("Apple Documentation"));
    welcomeTitle->setFont(Typography::bodySmallSemibold());
    QLabel* hint =
        label(QStringLiteral("Search Apple developer documentation\nfor APIs, guides, and sample code"),
              Typography::captionSmall(), welcomePage);
    hint->setObjectName(QStringLiteral("WelcomeHint"));
    hint->setAlignment(Qt::AlignCenter);
    // Position 3 counts the items that emptyState() has already put in its layout, so a change to
    // that layout can move the hint.
    qobject_cast<QVBoxLayout*>(welcomePage->layout())->insertWidget(3, hint);
    states_->addWidget(welcomePage);
    column->addWidget(states_, 1);
    column->addWidget(rule(theme_, this));

    auto* topicBar = new QScrollArea(this);
    topicBar->setObjectName(QStringLiteral("TopicBar"));
    topicBar->setFrameShape(QFrame::NoFrame);
    topicBar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topicBar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip grows to the width of the viewport, and in a narrower panel the chips run out of
    // view. Without the scroll area their combined width would become the panel's minimum width.
    topicBar->setWidgetResizable(true);
    auto* topicStrip = new QWidget(topicBar);
    auto* topicRow = new QHBoxLayout(topicStrip);
    topicRow->setContentsMargins(8, 6, 8, 6);
    topicRow->setSpacing(4);
    for (const QString& topic : topics()) {
        auto* button = new QPushButton(topic, topicStrip);
        button->setFlat(true);
        button->setFont(Typography::micro());
        button->setCursor(Qt::PointingHandCursor);
        ScaleButtonStyle::apply(*button);
        // The topic is captured by value, so the handler doesn't depend on the loop's reference.
        connect(button, &QPushButton::clicked, this, [this, topic] { searchFor(topic); });
        topicRow->addWidget(button);
        topicButtons_.append(button);
    }
    topicRow->addStretch(1);
    topicBar->setWidget(topicStrip);
    // Measured after the chips are added, since the height comes from their size hints.
    topicBar->setFixedHeight(topicStrip->sizeHint().height());
    column->addWidget(topicBar);

    followTheme(theme_, this, [this, title, recentTitle, hint, topicBar] {
        const PanelColors colors(theme_);
        setTextColor(*title, colors.textSecondary);
        setTextColor(*recentTitle, colors.textSecondary);
        setTextColor(*hint, colors.textMuted);
        // Runs after the empty state's own styling, which gives its text the secondary colour.
        setTextColor(*noResultsText_, colors.textMuted);
        spinner_->setColor(colors.textMuted);
        PanelParts::setBackground(*topicBar, colors.bgCard);
        topicBar->viewport()->setAutoFillBackground(false);
        topicBar->widget()->setAutoFillBackground(false);
        for (QAbstractButton* button : std::as_const(topicButtons_)) {
            styleChip(theme_, *button, false, colors.textMuted);
            // A chip starts a search and holds no selected state, so it must not stay down after a
            // click.
            button->setCheckable(false);
        }
        // Recent entries get their colours when they are created. Emptying the remembered list
        // makes showRecentSearches() see a difference and rebuild them; if the service has no
        // recent searches either, the lists match and there is nothing to recolour. Result rows
        // follow the theme themselves.
        shownRecentSearches_.clear();
        showRecentSearches();
    });

    connect(field_, &QLineEdit::returnPressed, this, &AppleDocSearchPanel::submit);
    // textChanged also fires for setText(), so the clear button appears when a topic or a recent
    // search fills the field, not just on typing.
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { clear_->setVisible(!text.isEmpty()); });
    connect(clear_, &QToolButton::clicked, this, &AppleDocSearchPanel::clear);
    connect(&service_, &AppleDocSearchService::searchFinished, this, &AppleDocSearchPanel::follow);
    // The field starts empty and has sent no textChanged yet, so the button must be hidden by
    // hand.
    clear_->setVisible(false);
    follow();
}

void AppleDocSearchPanel::submit() {
    service_.search(field_->text());
    // Reading the state straight after the call lets a running search show its spinner without
    // waiting for searchFinished.
    follow();
}

void AppleDocSearchPanel::searchFor(const QString& query) {
    // Puts the query in the field so that it matches the results shown. setText() doesn't emit
    // returnPressed, so submit() doesn't start a second search.
    field_->setText(query);
    service_.search(query);
    follow();
}

void AppleDocSearchPanel::clear() {
    field_->clear();
    // With the results emptied, follow() moves on to an error message, the recent searches or the
    // welcome page, in that order, unless a search is still running.
    service_.setResults({});
    follow();
}

bool AppleDocSearchPanel::openResult(const AppleDocResult& result) {
    // The address comes from the site: only a web page on the site's own host
    // may reach the browser, never a local file, a script or another host.
    const QUrl url(result.url, QUrl::StrictMode);
    const bool web = url.scheme() == u"https" || url.scheme() == u"http";
    // The host must equal the root's host exactly, so a subdomain of it is refused. The test for
    // an empty host matters when root_ has none: two empty hosts would otherwise compare equal and
    // pass. QUrl lowercases scheme and host, so capitals make no difference. A refused address
    // returns false and opens nothing.
    if (!url.isValid() || !web || url.host().isEmpty() || url.host() != root_.host()) {
        return false;
    }
    openUrl_(url);
    return true;
}

void AppleDocSearchPanel::follow() {
    spinner_->setVisible(service_.isSearching());
    // The order of the branches is the priority. Results win over an error message, and a running
    // search shows the list page even while it is empty, so the welcome page doesn't flash up in
    // between.
    if (!service_.results().isEmpty() || service_.isSearching()) {
        states_->setCurrentIndex(resultList);
    } else if (service_.errorMessage()) {
        noResultsText_->setText(*service_.errorMessage());
        states_->setCurrentIndex(noResults);
    } else if (!service_.recentSearches().isEmpty()) {
        states_->setCurrentIndex(recentSearches);
    } else {
        states_->setCurrentIndex(welcome);
    }
    // Both lists are brought up to date whichever page is showing. Each call returns early when
    // its content is unchanged, so calling follow() often is cheap.
    showResults();
    showRecentSearches();
}

void AppleDocSearchPanel::showResults() {
    QList<QUuid> ids;
    for (const AppleDocResult& result : service_.results()) {
        ids.append(result.id);
    }
    // Compares ids in order, so the same results in another order cause a rebuild. Equal ids keep
    // the existing rows along with their hover state, which also means that changed text under an
    // old id would not be shown.
    if (ids == shownResults_) {
        return;
    }
    shownResults_ = ids;
    PanelParts::clear(*resultRows_);
    for (const AppleDocResult& result : service_.results()) {
        auto* row = new DocResultRow(theme_, result, resultRows_->parentWidget());
        connect(row, &DocResultRow::clicked, this, [this, row] { openResult(row->result()); });
        resultRows_->addWidget(row);
    }
}

void AppleDocSearchPanel::showRecentSearches() {
    if (service_.recentSearches() == shownRecentSearches_) {
        return;
    }
    shownRecentSearches_ = service_.recentSearches();
    PanelParts::clear(*recentRows_);
    const PanelColors colors(theme_);
    // recentRows_ is a nested layout; parentWidget() climbs to the widget that holds the outer
    // one, so the entries get the page as their parent.
    QWidget* page = recentRows_->parentWidget();
    for (const QString& query : shownRecentSearches_) {
        QToolButton* entry = PanelParts::textButton(query, Typography::bodySmall(), colors.textPrimary, page);
        entry->setObjectName(QStringLiteral("RecentSearch"));
        entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        entry->setIcon(QIcon(symbolOrGlyph(QStringLiteral("clock"), Typography::captionSmall().pixelSize(),
                                           colors.textMuted)));
        entry->setContentsMargins(10, 6, 10, 6);
        // The query is copied into the handler because shownRecentSearches_ is replaced whenever
        // the recent list changes.
        connect(entry, &QToolButton::clicked, this, [this, query] { searchFor(query); });
        recentRows_->addWidget(entry, 0, Qt::AlignLeft);
    }
}

int AppleDocSearchPanel::contentState() const {
    return states_->currentIndex();
}

QList<DocResultRow*> AppleDocSearchPanel::rows() const {
    QList<DocResultRow*> shown;
    for (int i = 0; i < resultRows_->count(); ++i) {
        // A layout item that is a spacer or a nested layout has no widget; the cast then yields
        // null and the item is skipped. The rows come back from top to bottom.
        if (auto* row = qobject_cast<DocResultRow*>(resultRows_->itemAt(i)->widget())) {
            shown.append(row);
        }
    }
    return shown;
}

QList<QAbstractButton*> AppleDocSearchPanel::recentButtons() const {
    QList<QAbstractButton*> shown;
    for (int i = 0; i < recentRows_->count(); ++i) {
        if (auto* button = qobject_cast<QAbstractButton*>(recentRows_->itemAt(i)->widget())) {
            shown.append(button);
        }
    }
    return shown;
}

} // namespace tolva

#include "moc_documentation_search_panel.cpp"
