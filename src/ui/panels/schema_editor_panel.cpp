/*
 * Shows the entities a schema service finds as a column of selectable cards, in a stack that
 * switches between a spinner, an empty message and the cards. Showing the panel, pressing Refresh
 * or changing the folder passes the folder to the service. The service's two signals both lead to
 * follow(), which picks the page and rebuilds the cards from the current list. The panel, not the
 * card, remembers the selected id, so a selection outlives the cards that display it.
 */
#include "ui/panels/schema_editor_panel.h"

#include "ui/kit/icon_map.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/scanner_panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

using Source = SchemaEntity::SchemaSource;
using namespace ScannerPanelParts;

const QColor kBlue = QColor::fromRgbF(0.3F, 0.6F, 1.0F);

} // namespace

// Builds the rows once from the entity, so a changed entity needs a new card. Label colours and
// icons are resolved against the theme here, while paintEvent asks the theme again at each paint.
EntityCard::EntityCard(ThemeManager& theme, SchemaEntity entity, QWidget* parent)
    : QWidget(parent), theme_(theme), entity_(std::move(entity)) {
    setObjectName(QStringLiteral("EntityCard"));
    const QPalette appearance = theme_.appearance();
    const ThemePalette palette = theme_.palette();
    const QColor primary = palette.textPrimary().resolved(appearance);
    const QColor muted = palette.textMuted().resolved(appearance);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    const bool swift = entity_.source == Source::swiftData;
    auto* symbol = new QLabel(this);
    symbol->setPixmap(IconMap::tinted(swift ? QStringLiteral("swift") : QStringLiteral("cylinder"),
                                      Typography::bodySmall().pixelSize(),
                                      swift ? QColor::fromRgbF(1.0F, 0.45F, 0.25F) : kBlue));
    title->addWidget(symbol);
    QLabel* name = label(entity_.name, Typography::bodySmallSemibold(), this);
    setTextColor(*name, primary);
    title->addWidget(name);
    QLabel* badge =
        label(swift ? QStringLiteral("@Model") : QStringLiteral("Core Data"), Typography::micro(), this);
    badge->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; padding: 1px 4px; }")
            .arg(muted.name(QColor::HexArgb),
                 palette.bgElevated().resolved(appearance).name(QColor::HexArgb)));
    title->addWidget(badge);
    title->addStretch(1);
    column->addLayout(title);
    // Adds one indented row and records its text in rowTexts_. It captures the constructor's
    // locals by reference, so it must not outlive the constructor. An optional attribute "title"
    // of type "String" is recorded as "title String?", a to-many relationship "stops" to "Stop" as
    // "stops → Stop (to-many)".
    const auto addRow = [&](const QPixmap& mark, const QString& rowName, const QString& detail,
                            const QFont& font) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(10, 0, 0, 0);
        row->setSpacing(6);
        auto* markLabel = new QLabel(this);
        markLabel->setFixedWidth(12);
        markLabel->setPixmap(mark);
        row->addWidget(markLabel);
        QLabel* nameLabel = label(rowName, Typography::captionSmallMedium(), this);
        setTextColor(*nameLabel, primary);
        row->addWidget(nameLabel);
        QLabel* detailLabel = label(detail, font, this);
        setTextColor(*detailLabel, muted);
        row->addWidget(detailLabel);
        row->addStretch(1);
        column->addLayout(row);
        rowTexts_.append(rowName + u' ' + detail);
    };
    QPixmap dot(5, 5);
    dot.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the rows, since a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.3F, 0.8F, 0.5F));
        painter.drawEllipse(0, 0, 5, 5);
    }
    for (const SchemaAttribute& attribute : entity_.attributes) {
        addRow(dot, attribute.name, attribute.type + (attribute.isOptional ? u"?"_qs : QString()),
               Typography::codeMicro());
    }
    for (const SchemaRelationship& relationship : entity_.relationships) {
        addRow(IconMap::tinted(relationship.isToMany ? QStringLiteral("arrow.right.arrow.left")
                                                     : QStringLiteral("arrow.right"),
                               8, kBlue),
               relationship.name,
               u"→ "_qs + relationship.destination + (relationship.isToMany ? u" (to-many)"_qs : QString()),
               Typography::micro());
    }
}

void EntityCard::setSelected(bool selected) {
    if (selected != selected_) {
        selected_ = selected;
        update();
    }
}

// Reports a left click on press, not on release. The base class still handles the event after the
// signal, so a slot connected to clicked() must not delete the card directly.
void EntityCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Q_EMIT clicked();
    }
    QWidget::mousePressEvent(event);
}

void EntityCard::paintEvent(QPaintEvent* event) {
    (void)event;
    const QPalette appearance = theme_.appearance();
    const ThemePalette palette = theme_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset of 0.75 is half the 1.5 wide outline of a selected card, so that stroke covers 0
    // to 1.5 from the edge and is not clipped. The 0.5 wide outline uses the same path and covers
    // 0.5 to 1.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    painter.fillPath(shape, palette.bgElevated().opacity(selected_ ? 0.8F : 0.4F).resolved(appearance));
    painter.setPen(selected_ ? QPen(palette.effectiveAccent().opacity(0.5F).resolved(appearance), 1.5)
                             : QPen(palette.borderSubtle().resolved(appearance), 0.5));
    painter.drawPath(shape);
}

// Only stores the folder: the service first receives it in showEvent, or in setWorkingDirectory if
// that is called earlier.
SchemaEditorPanel::SchemaEditorPanel(ThemeManager& theme, QString workingDirectory, QWidget* parent)
    : QWidget(parent), theme_(theme), workingDirectory_(std::move(workingDirectory)) {
    setObjectName(QStringLiteral("SchemaEditorPanel"));
    paintPanel(theme_, *this);
    const QPalette appearance = theme_.appearance();
    const QColor muted = theme_.palette().textMuted().resolved(appearance);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* row = headerRow(*column);
    QWidget* header = row->parentWidget();
    QLabel* title = label(QStringLiteral("Data Schema"), Typography::captionSmallSemibold(), header);
    setTextColor(*title, theme_.palette().textSecondary().resolved(appearance));
    row->addWidget(title);
    row->addStretch(1);
    refresh_ = symbolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), muted, header);
    refresh_->setObjectName(QStringLiteral("Refresh"));
    row->addWidget(refresh_);
    column->addWidget(rule(theme_, this));

    // The pages must be added in the order of ContentState (spinner 0, empty message 1, cards 2),
    // because follow() uses those values as stack indexes.
    states_ = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(states_);
    auto* spinnerBox = new QVBoxLayout(spinnerPage);
    spinnerBox->addStretch(1);
    spinnerBox->addWidget(new Spinner(Spinner::kSmallSide, spinnerPage), 0, Qt::AlignCenter);
    spinnerBox->addStretch(1);
    states_->addWidget(spinnerPage);
    QLabel* emptyText = nullptr;
    QWidget* emptyPage = emptyState(theme_, QStringLiteral("cylinder.split.1x2"),
                                    theme_.palette().textMuted(), emptyText, states_);
    emptyText->setText(QStringLiteral("No data models found"));
    QLabel* hint =
        label(QStringLiteral("Add @Model classes or .xcdatamodeld"), Typography::captionSmall(), emptyPage);
    hint->setAlignment(Qt::AlignCenter);
    setTextColor(*hint, muted);
    // Index 3 counts the items emptyState has put in its layout, so a change to that helper can
    // move the hint.
    qobject_cast<QVBoxLayout*>(emptyPage->layout())->insertWidget(3, hint);
    states_->addWidget(emptyPage);
    auto* scroll = new QScrollArea(states_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* cards = new QWidget(scroll);
    cardColumn_ = new QVBoxLayout(cards);
    cardColumn_->setContentsMargins(8, 8, 8, 8);
    cardColumn_->setSpacing(6);
    cardColumn_->addStretch(1);
    scroll->setWidget(cards);
    states_->addWidget(scroll);
    column->addWidget(states_, 1);

    connect(refresh_, &QToolButton::clicked, this, [this] { service_.setDirectory(workingDirectory_); });
    connect(&service_, &SchemaService::entitiesChanged, this, &SchemaEditorPanel::follow);
    connect(&service_, &SchemaService::isLoadingChanged, this, &SchemaEditorPanel::follow);
    follow();
}

void SchemaEditorPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    service_.setDirectory(workingDirectory_);
}

void SchemaEditorPanel::setWorkingDirectory(const QString& folder) {
    workingDirectory_ = folder;
    service_.setDirectory(folder);
}

void SchemaEditorPanel::select(const QString& id) {
    selectedEntity_ = id;
    for (EntityCard* card : cards_) {
        card->setSelected(card->entity().id == id);
    }
}

// Brings the page and the cards in line with the service. While it is loading, the old cards stay
// in place behind the spinner and are replaced only by a later call. Each such call rebuilds
// everything from entities(), so it does not matter which signal caused it or whether both did.
void SchemaEditorPanel::follow() {
    if (service_.isLoading()) {
        states_->setCurrentIndex(loading);
        return;
    }
    states_->setCurrentIndex(service_.entities().isEmpty() ? empty : list);
    // Deleting a card also removes it from the layout. The list must be cleared right after, as
    // its pointers no longer lead to live cards.
    for (EntityCard* card : cards_) {
        delete card;
    }
    cards_.clear();
    for (const SchemaEntity& entity : service_.entities()) {
        auto* card = new EntityCard(theme_, entity, cardColumn_->parentWidget());
        // An unset selectedEntity_ equals no id, so nothing is marked before the first click. An
        // id absent from the new list stays stored and marks its card again if the entity comes
        // back.
        card->setSelected(selectedEntity_ == entity.id);
        connect(card, &EntityCard::clicked, this, [this, id = entity.id] { select(id); });
        // The column ends in a stretch that keeps the cards at the top. With two cards the count
        // is 3 and the index 2, so the new card goes after them and before the stretch.
        cardColumn_->insertWidget(cardColumn_->count() - 1, card);
        cards_.append(card);
    }
}

int SchemaEditorPanel::contentState() const {
    return states_->currentIndex();
}

} // namespace tolva

#include "moc_schema_editor_panel.cpp"
