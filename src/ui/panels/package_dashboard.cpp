/*
 * Displays the dependencies and targets of a Swift package and lets the user resolve, update or
 * refresh it. The package service holds the data: the buttons call it directly, and its
 * stateChanged signal leads to follow, which picks one of three stacked pages and rebuilds the
 * rows. Theme changes and tab switches end in follow too, so it is the one place where service
 * state becomes widgets. The folder reaches the service when the view is shown or when
 * setWorkingDirectory is called. The query functions find labels by object name, so those names
 * are part of the contract between the building code and the reading code.
 */
#include "ui/panels/package_dashboard.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

using Type = SPMTarget::TargetType;
using PanelParts::label;

// The values are page indexes of states_, so they must match the order in which the constructor
// adds the pages.
enum DashboardPage { loading = 0, notice = 1, list = 2 };

// The rounded card of a row.
void styleCard(QWidget& card, const PanelColors& colors, bool outlined) {
    // The elevated colour at 40 % opacity lets the panel background show through.
    QColor fill = colors.bgElevated;
    fill.setAlphaF(0.4F);
    // A plain QWidget does not paint a style sheet background unless this attribute is set.
    card.setAttribute(Qt::WA_StyledBackground);
    // The #name selector limits the style to the card itself, so its labels get no background or
    // border of their own. The object name must therefore be set before styleCard is called.
    // HexArgb is needed because the default colour name drops the alpha.
    card.setStyleSheet(
        QStringLiteral("#%1 { background: %2; border-radius: 6px; %3 }")
            .arg(card.objectName(), fill.name(QColor::HexArgb),
                 outlined ? QStringLiteral("border: 0.5px solid %1;").arg(colors.borderSubtle.name())
                          : QString()));
}

} // namespace

// The argument is moved into dependency_, so the body must read the member and not the emptied
// parameter.
SPMDependencyRow::SPMDependencyRow(ThemeManager& theme, SPMDependency dependency, QWidget* parent)
    : QWidget(parent), dependency_(std::move(dependency)) {
    setObjectName(QStringLiteral("SPMDependencyRow"));
    const PanelColors colors(theme);
    styleCard(*this, colors, true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(PanelParts::symbol(QStringLiteral("shippingbox.fill"), Typography::bodySmall().pixelSize(),
                                      colors.accent, this),
                   0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(label(dependency_.name, Typography::bodySmallSemibold(), colors.textPrimary, this));
    auto* versions = new QHBoxLayout;
    versions->setSpacing(8);
    // The "Pinned" label exists only when a version has been resolved. versionText relies on that
    // and treats a missing label as not pinned.
    if (dependency_.resolvedVersion) {
        QLabel* pinned =
            label(u'v' + *dependency_.resolvedVersion, Typography::codeMicro(), colors.green, this);
        pinned->setObjectName(QStringLiteral("Pinned"));
        versions->addWidget(pinned);
    }
    // This label is made for every row, and versionText uses it without a null check, so it must
    // stay unconditional and keep its name.
    QLabel* asked =
        label(QStringLiteral("≥ ") + dependency_.version, Typography::codeMicro(), colors.textMuted, this);
    asked->setObjectName(QStringLiteral("Declared"));
    versions->addWidget(asked);
    versions->addStretch(1);
    texts->addLayout(versions);
    QLabel* url = label(dependency_.url, Typography::micro(), colors.textMuted, this);
    url->setObjectName(QStringLiteral("Url"));
    // One line: a long URL is cut, never wrapped.
    url->setWordWrap(false);
    url->setMinimumWidth(0);
    // Ignored makes the layout disregard the label's width hint. Otherwise a long URL would set
    // the minimum width of the row and force the list to scroll sideways.
    url->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(url);
    row->addLayout(texts, 1);
    // showsUpdateBadge tests whether this label exists, not whether it is visible, so an
    // up-to-date dependency must get no badge at all instead of a hidden one.
    if (dependency_.isOutdated) {
        QLabel* badge =
            label(QStringLiteral("Update available"), Typography::micro(), SystemColor::orange(), this);
        badge->setObjectName(QStringLiteral("UpdateBadge"));
        badge->setContentsMargins(4, 1, 4, 1);
        QColor fill = SystemColor::orange();
        fill.setAlphaF(0.12F);
        badge->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border-radius: 7px; }").arg(fill.name(QColor::HexArgb)));
        row->addWidget(badge);
    }
}

// Joins the labels as shown. With nothing resolved and a declared version of 1.2.0 the result is
// just "≥ 1.2.0".
QString SPMDependencyRow::versionText() const {
    const auto* pinned = findChild<QLabel*>(QStringLiteral("Pinned"));
    const QString declared = findChild<QLabel*>(QStringLiteral("Declared"))->text();
    return pinned ? pinned->text() + u' ' + declared : declared;
}

bool SPMDependencyRow::showsUpdateBadge() const {
    return findChild<QLabel*>(QStringLiteral("UpdateBadge")) != nullptr;
}

// Builds the fixed frame once: the header, a rule and the three pages. Colours are passed as empty
// QColor values here and filled in by applyTheme. The folder is only remembered at this point; the
// service gets it in showEvent.
SPMDashboardView::SPMDashboardView(ThemeManager& theme, QString workingDirectory, Clock& clock,
                                   QWidget* parent)
    : QWidget(parent), theme_(theme), service_(clock), workingDirectory_(std::move(workingDirectory)) {
    setObjectName(QStringLiteral("SPMDashboardView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    rule_ = PanelParts::rule(QColor(), this);
    column->addWidget(rule_);

    states_ = new QStackedWidget(this);
    // First page, index loading: a centred spinner.
    auto* waiting = new QWidget(states_);
    auto* center = new QVBoxLayout(waiting);
    center->addWidget(new Spinner(Spinner::kSmallSide * 2, waiting), 0, Qt::AlignCenter);
    states_->addWidget(waiting);
    // Second page, index notice. Errors and both empty states share it, and follow changes its
    // text and icon.
    auto* message = new QWidget(states_);
    auto* messageColumn = new QVBoxLayout(message);
    messageColumn->setSpacing(12);
    messageColumn->addStretch(1);
    noticeIcon_ = new QLabel(message);
    noticeIcon_->setAlignment(Qt::AlignCenter);
    messageColumn->addWidget(noticeIcon_);
    noticeText_ = label({}, Typography::bodySmallMedium(), QColor(), message);
    noticeText_->setObjectName(QStringLiteral("Notice"));
    noticeText_->setAlignment(Qt::AlignCenter);
    messageColumn->addWidget(noticeText_);
    messageColumn->addStretch(1);
    states_->addWidget(message);
    // Third page, index list. The call also sets rows_, the layout that follow clears and fills.
    QScrollArea* scroll = PanelParts::scrolledColumn(rows_, {8, 8, 8, 8}, 6, states_);
    states_->addWidget(scroll);
    column->addWidget(states_, 1);

    // Connected last because applyTheme and follow touch the header, the rule, the notice and
    // rows_, all of which must exist by then.
    followTheme(theme_, this, [this] { applyTheme(); });
    connect(&service_, &PackageService::stateChanged, this, &SPMDashboardView::follow);
}

QString SPMDashboardView::rawValue(SPMTab tab) {
    return tab == SPMTab::targets ? QStringLiteral("Targets") : QStringLiteral("Dependencies");
}

// Each enumerator returns from the switch. The line after it covers a value outside the enum,
// which gets the same symbol as a regular target.
QString SPMDashboardView::icon(Type type) {
    switch (type) {
    case Type::regular:
        return QStringLiteral("shippingbox");
    case Type::test:
        return QStringLiteral("checkmark.diamond");
    case Type::executable:
        return QStringLiteral("terminal");
    case Type::plugin:
        return QStringLiteral("puzzlepiece");
    case Type::system:
        return QStringLiteral("gearshape");
    case Type::binary:
        return QStringLiteral("doc.zipper");
    case Type::macro:
        return QStringLiteral("number.square");
    }
    return QStringLiteral("shippingbox");
}

QWidget* SPMDashboardView::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    // The segments must stand in the order of SPMTab, since the index is cast straight to the
    // enum: 0 is dependencies and 1 is targets.
    picker_ = new SegmentedControl({rawValue(SPMTab::dependencies), rawValue(SPMTab::targets)}, header);
    picker_->setObjectName(QStringLiteral("TabPicker"));
    picker_->setMaximumWidth(220);
    picker_->setCurrentIndex(0);
    // Connected only after the first index is set, so that call cannot reach follow, which needs
    // rows_ and states_; the constructor creates both after the header.
    connect(picker_, &SegmentedControl::activated, this,
            [this](int index) { setSelectedTab(static_cast<SPMTab>(index)); });
    row->addWidget(picker_);
    version_ = label({}, Typography::micro(), QColor(), header);
    version_->setObjectName(QStringLiteral("SwiftVersion"));
    row->addWidget(version_);
    row->addStretch(1);
    resolve_ = new QToolButton(header);
    update_ = new QToolButton(header);
    refresh_ = new QToolButton(header);
    // The buttons get only behaviour and tooltips here. Their icons are tinted pixmaps that depend
    // on the theme, so applyTheme sets them.
    const std::pair<QToolButton*, QString> buttons[] = {{resolve_, QStringLiteral("Resolve packages")},
                                                        {update_, QStringLiteral("Update packages")},
                                                        {refresh_, QStringLiteral("Refresh")}};
    for (const auto& [button, help] : buttons) {
        button->setAutoRaise(true);
        button->setToolTip(help);
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button);
    }
    // Nothing is updated here on a click; the view changes once the service emits stateChanged.
    connect(resolve_, &QAbstractButton::clicked, &service_, &PackageService::resolve);
    connect(update_, &QAbstractButton::clicked, &service_, &PackageService::update);
    connect(refresh_, &QAbstractButton::clicked, &service_, &PackageService::refresh);
    return header;
}

void SPMDashboardView::applyTheme() {
    const PanelColors colors(theme_);
    PanelParts::setBackground(*this, colors.bgDark);
    PanelParts::setTextColor(*this, colors.textPrimary);
    PanelParts::setBackground(*rule_, colors.borderSubtle);
    picker_->setAccentColor(colors.accent);
    PanelParts::setTextColor(*version_, colors.textMuted);
    PanelParts::setTextColor(*noticeText_, colors.textSecondary);
    const int size = Typography::captionSmall().pixelSize();
    resolve_->setIcon(
        QIcon(IconMap::tinted(QStringLiteral("arrow.triangle.2.circlepath"), size, colors.textMuted)));
    update_->setIcon(QIcon(IconMap::tinted(QStringLiteral("arrow.up.circle"), size, colors.textMuted)));
    refresh_->setIcon(QIcon(IconMap::tinted(QStringLiteral("arrow.clockwise"), size, colors.textMuted)));
    // Rows and the notice icon carry colours fixed when they were made, so they have to be built
    // again for the new theme.
    follow();
}

// Runs each time the view is shown, not just the first time, so returning to the dashboard
// refreshes the package data.
void SPMDashboardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The folder goes in before the refresh, so that the refresh is asked for the right package.
    service_.setWorkingDirectory(workingDirectory_);
    service_.refresh();
}

void SPMDashboardView::setWorkingDirectory(const QString& folder) {
    workingDirectory_ = folder;
    service_.setWorkingDirectory(folder);
    service_.refresh();
}

// Serves both clicks and calls from code, which is why it also moves the picker. It does not
// refresh the service: both tabs are drawn from data the service already holds.
void SPMDashboardView::setSelectedTab(SPMTab tab) {
    selected_ = tab;
    picker_->setCurrentIndex(static_cast<int>(tab));
    follow();
}

// Chooses the page in a fixed order: loading, then an error, then an empty tab, then the list.
// Each earlier case returns, so a later one is reached only when the earlier ones do not apply.
void SPMDashboardView::follow() {
    const PanelColors colors(theme_);
    version_->setText(service_.swiftVersion());
    version_->setVisible(!service_.swiftVersion().isEmpty());
    // Cleared before any early return, so dependencyRows and targetRows give empty lists while the
    // spinner or a notice is up.
    PanelParts::clear(*rows_);
    const auto showNotice = [&](const QString& text, bool withIcon) {
        noticeText_->setText(text);
        noticeIcon_->setVisible(withIcon);
        noticeIcon_->setPixmap(IconMap::tinted(QStringLiteral("shippingbox"), 36, colors.textMuted));
        states_->setCurrentIndex(notice);
    };
    // Checked before the error, so a message that is still set does not cover the spinner during a
    // new run.
    if (service_.isLoading()) {
        states_->setCurrentIndex(loading);
        return;
    }
    if (const std::optional<QString>& message = service_.errorMessage()) {
        showNotice(*message, true);
        return;
    }
    QWidget* body = rows_->parentWidget();
    if (selected_ == SPMTab::dependencies) {
        if (service_.dependencies().isEmpty()) {
            showNotice(QStringLiteral("No dependencies"), true);
            return;
        }
        for (const SPMDependency& dependency : service_.dependencies()) {
            rows_->addWidget(new SPMDependencyRow(theme_, dependency, body));
        }
    } else {
        if (service_.targets().isEmpty()) {
            // Unlike the other notices, this one is shown without the icon.
            showNotice(QStringLiteral("No targets found"), false);
            return;
        }
        for (const SPMTarget& target : service_.targets()) {
            auto* card = new QWidget(body);
            card->setObjectName(QStringLiteral("TargetRow"));
            styleCard(*card, colors, false);
            auto* line = new QHBoxLayout(card);
            line->setContentsMargins(10, 10, 10, 10);
            line->setSpacing(8);
            QLabel* glyph = PanelParts::symbol(icon(target.type), Typography::bodySmall().pixelSize(),
                                               colors.accent, card);
            glyph->setObjectName(QStringLiteral("TargetIcon"));
            // A pixmap does not reveal which symbol it was made from, so the name is kept as a
            // property for targetRows to read.
            glyph->setProperty("symbol", icon(target.type));
            // Symbols differ in width; a fixed column of 20 keeps the target names aligned from
            // row to row.
            glyph->setFixedWidth(20);
            line->addWidget(glyph);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(1);
            QLabel* name = label(target.name, Typography::bodySmallMedium(), colors.textPrimary, card);
            name->setObjectName(QStringLiteral("TargetName"));
            texts->addWidget(name);
            QLabel* kind =
                label(SPMTarget::rawValue(target.type), Typography::micro(), colors.textMuted, card);
            kind->setObjectName(QStringLiteral("TargetKind"));
            texts->addWidget(kind);
            line->addLayout(texts, 1);
            rows_->addWidget(card);
        }
    }
    // Switched last, when all rows are in place.
    states_->setCurrentIndex(list);
}

QString SPMDashboardView::shownState() const {
    switch (states_->currentIndex()) {
    case loading:
        return QStringLiteral("loading");
    case notice:
        // The notice page alone does not say why it is up, so the service is asked: with an error
        // set it is "message", otherwise the tab had nothing to list.
        return service_.errorMessage() ? QStringLiteral("message") : QStringLiteral("empty");
    default:
        return QStringLiteral("list");
    }
}

QString SPMDashboardView::shownText() const {
    return states_->currentIndex() == notice ? noticeText_->text() : QString();
}

// rows_ is nested in another layout, and parentWidget climbs to the widget that holds them both,
// which is the parent of every row.
QList<SPMDependencyRow*> SPMDashboardView::dependencyRows() const {
    return rows_->parentWidget()->findChildren<SPMDependencyRow*>();
}

// Each string has three parts: the name, the kind and the symbol name. A regular target's entry
// therefore ends in "shippingbox".
QStringList SPMDashboardView::targetRows() const {
    QStringList rows;
    for (QWidget* card : rows_->parentWidget()->findChildren<QWidget*>(QStringLiteral("TargetRow"))) {
        rows.append(card->findChild<QLabel*>(QStringLiteral("TargetName"))->text() + u' ' +
                    card->findChild<QLabel*>(QStringLiteral("TargetKind"))->text() + u' ' +
                    card->findChild<QLabel*>(QStringLiteral("TargetIcon"))->property("symbol").toString());
    }
    return rows;
}

} // namespace tolva

#include "moc_package_dashboard.cpp"
