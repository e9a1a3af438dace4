/*
 * Builds a dialog with a search field above a grid of symbol names, and copies the expression for
 * a clicked one. Each grid cell keeps its symbol's name under Qt::UserRole, and clicking, painting
 * and listing read it back from there. Typing runs refill(), which throws the cells away and makes
 * new ones from the filtered list. A copy sets copiedSymbol_ and repaints the cells, and a timer
 * later clears the mark by the same path. A theme change repaints the cells too, as their colours
 * are drawn into the icons.
 */
#include "ui/panels/symbol_browser_sheet.h"

#include "core/localized_text.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/scanner_panel_parts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

using namespace ScannerPanelParts;

// The platform's standard inset around a sheet's parts.
constexpr int kInset = 16;
// Side of the square icon that a cell shows; the symbol is drawn centred in it.
constexpr int kSymbolFrame = 44;
constexpr int kSymbolSize = 22;

} // namespace

// The list is built at the first call and lives as long as the program, so the returned reference
// stays valid. Its order is the order of the grid.
const QStringList& SFSymbolBrowserSheet::commonSymbols() {
    static const QStringList kSymbols = {
        u"star"_qs,
        u"heart"_qs,
        u"bell"_qs,
        u"gear"_qs,
        u"person"_qs,
        u"house"_qs,
        u"magnifyingglass"_qs,
        u"pencil"_qs,
        u"trash"_qs,
        u"folder"_qs,
        u"doc"_qs,
        u"paperplane"_qs,
        u"envelope"_qs,
        u"phone"_qs,
        u"bubble.left"_qs,
        u"camera"_qs,
        u"photo"_qs,
        u"film"_qs,
        u"music.note"_qs,
        u"play"_qs,
        u"pause"_qs,
        u"stop"_qs,
        u"forward"_qs,
        u"backward"_qs,
        u"bolt"_qs,
        u"flame"_qs,
        u"drop"_qs,
        u"leaf"_qs,
        u"globe"_qs,
        u"lock"_qs,
        u"key"_qs,
        u"shield"_qs,
        u"eye"_qs,
        u"hand.raised"_qs,
        u"checkmark"_qs,
        u"xmark"_qs,
        u"plus"_qs,
        u"minus"_qs,
        u"arrow.right"_qs,
        u"square"_qs,
        u"circle"_qs,
        u"triangle"_qs,
        u"diamond"_qs,
        u"hexagon"_qs,
        u"cpu"_qs,
        u"memorychip"_qs,
        u"wifi"_qs,
        u"antenna.radiowaves.left.and.right"_qs,
        u"iphone"_qs,
        u"ipad"_qs,
        u"macbook"_qs,
        u"applewatch"_qs,
        u"airpods"_qs,
        u"swift"_qs,
        u"terminal"_qs,
        u"hammer"_qs,
        u"wrench"_qs,
        u"paintbrush"_qs,
    };
    return kSymbols;
}

QString SFSymbolBrowserSheet::imageExpression(const QString& name) {
    return u"Image(systemName: \""_qs + name + u"\")"_qs;
}

// Walks the list in order, so the matches keep their display order: "pho" keeps phone, photo and
// iphone.
QStringList SFSymbolBrowserSheet::filteredSymbols(const QString& search) {
    if (search.isEmpty()) {
        return commonSymbols();
    }
    QStringList kept;
    for (const QString& name : commonSymbols()) {
        if (LocalizedText::caseInsensitiveContains(name, search)) {
            kept.append(name);
        }
    }
    return kept;
}

// The widgets come first, then the theme callback and the signals, then the first fill. The
// callback uses close_ and grid_ through their pointers, so both must exist before it is
// registered.
SFSymbolBrowserSheet::SFSymbolBrowserSheet(ThemeManager& theme, Clock& clock, QWidget* parent)
    : QDialog(parent), theme_(theme), clock_(clock) {
    setObjectName(QStringLiteral("SFSymbolBrowserSheet"));
    setWindowTitle(QStringLiteral("SF Symbols"));
    setMinimumSize(400, 500);
    paintPanel(theme_, *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kInset, kInset, kInset, kInset);
    QLabel* title = label(QStringLiteral("SF Symbols"), Typography::heading3(), header);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    close_ = PanelParts::iconButton(QStringLiteral("xmark"), Typography::bodySmall().pixelSize(),
                                    PanelColors(theme_).textMuted, {}, header);
    close_->setObjectName(QStringLiteral("CloseSheet"));
    headerRow->addWidget(close_);
    column->addWidget(header);

    auto* searchRow = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(kInset, 0, kInset, 0);
    search_ = new QLineEdit(searchRow);
    search_->setObjectName(QStringLiteral("SymbolSearch"));
    search_->setPlaceholderText(QStringLiteral("Search symbols…"));
    search_->setFont(Typography::bodySmall());
    searchLayout->addWidget(search_);
    column->addWidget(searchRow);

    auto* gridArea = new QWidget(this);
    auto* gridLayout = new QVBoxLayout(gridArea);
    gridLayout->setContentsMargins(kInset, kInset, kInset, kInset);
    grid_ = new QListWidget(gridArea);
    grid_->setObjectName(QStringLiteral("SymbolGrid"));
    grid_->setViewMode(QListView::IconMode);
    // Lays the cells out again when the sheet is resized, so the number of columns follows the
    // width.
    grid_->setResizeMode(QListView::Adjust);
    // Icon mode would otherwise let the user drag cells out of their places.
    grid_->setMovement(QListView::Static);
    grid_->setIconSize(QSize(kSymbolFrame, kSymbolFrame));
    // Cells at least 56 wide with 8 between them.
    grid_->setGridSize(QSize(64, kSymbolFrame + 3 + Typography::micro().pixelSize() + 10));
    grid_->setWordWrap(false);
    grid_->setTextElideMode(Qt::ElideRight);
    // Lets the view measure one item for all of them, which holds because each cell has the same
    // icon size and one line of text.
    grid_->setUniformItemSizes(true);
    grid_->setFrameShape(QFrame::NoFrame);
    // Clicks are still reported with selection off; the feedback for a click is the tint of the
    // copied symbol.
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setFont(Typography::micro());
    // An unfilled viewport lets the panel's own background show between the cells.
    grid_->viewport()->setAutoFillBackground(false);
    gridLayout->addWidget(grid_);
    column->addWidget(gridArea, 1);

    followTheme(theme_, this, [this, title] {
        const PanelColors colors(theme_);
        setTextColor(*title, colors.textPrimary);
        close_->setIcon(QIcon(
            symbolOrGlyph(QStringLiteral("xmark"), Typography::bodySmall().pixelSize(), colors.textMuted)));
        // The tint is part of each cell's pixmap, so a new theme reaches the cells only by drawing
        // them again.
        for (int i = 0; i < grid_->count(); ++i) {
            paintCell(*grid_->item(i));
        }
    });

    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    // refill() takes no argument and reads the text from the field itself, so typing and the first
    // fill share one path.
    connect(search_, &QLineEdit::textChanged, this, &SFSymbolBrowserSheet::refill);
    connect(grid_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* cell) { copySymbol(cell->data(Qt::UserRole).toString()); });
    // textChanged comes only with a change, so the first fill is called by hand; the field is
    // still empty and all symbols appear.
    refill();
}

// The members, copiedTimer_ among them, are destroyed before the QWidget base deletes the child
// widgets, so grid_ still exists when the timer goes.
SFSymbolBrowserSheet::~SFSymbolBrowserSheet() = default;

void SFSymbolBrowserSheet::copySymbol(const QString& name) {
    // Replaces whatever the clipboard held; a failed write is not reported.
    QGuiApplication::clipboard()->setText(imageExpression(name), QClipboard::Clipboard);
    setCopied(name);
    // Assigning the new timer destroys the one before it. With a duration of 1500, copies at 0 and
    // 1000 leave the second mark in place until 2500, not 1500.
    copiedTimer_ = clock_.schedule(kCopiedMarkDuration, [this] { setCopied(std::nullopt); });
}

// Repaints each shown cell, so the old mark goes and the new one appears without tracking which
// cell had it. An empty optional removes the mark.
void SFSymbolBrowserSheet::setCopied(std::optional<QString> name) {
    copiedSymbol_ = std::move(name);
    for (int i = 0; i < grid_->count(); ++i) {
        paintCell(*grid_->item(i));
    }
}

// Deletes the old items, so no pointer to a cell may be kept across a call. copiedSymbol_ is left
// alone: a copied symbol that is filtered out and comes back before the timer ends is marked
// again.
void SFSymbolBrowserSheet::refill() {
    grid_->clear();
    for (const QString& name : filteredSymbols(search_->text())) {
        // Passing the grid as parent appends the item and makes the grid its owner.
        auto* cell = new QListWidgetItem(name, grid_);
        cell->setData(Qt::UserRole, name);
        // A long name such as antenna.radiowaves.left.and.right is elided in the cell; the tooltip
        // gives it whole.
        cell->setToolTip(name);
        cell->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        paintCell(*cell);
    }
}

QStringList SFSymbolBrowserSheet::shownSymbols() const {
    QStringList shown;
    for (int i = 0; i < grid_->count(); ++i) {
        shown.append(grid_->item(i)->data(Qt::UserRole).toString());
    }
    return shown;
}

void SFSymbolBrowserSheet::paintCell(QListWidgetItem& cell) const {
    const PanelColors colors(theme_);
    const QString name = cell.data(Qt::UserRole).toString();
    // An empty optional equals no name, so without a recent copy each cell takes the normal
    // colour.
    const QColor tint = copiedSymbol_ == name ? colors.green : colors.textPrimary;
    // Symbols differ in width and height, so each is centred on a transparent square to line up in
    // the grid. A symbol 22 wide starts at (44 - 22) / 2 = 11, one 30 wide at 7.
    QPixmap frame(kSymbolFrame, kSymbolFrame);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    const QPixmap symbol = symbolOrGlyph(name, kSymbolSize, tint);
    painter.drawPixmap((kSymbolFrame - symbol.width()) / 2, (kSymbolFrame - symbol.height()) / 2, symbol);
    // Painting has to end before the icon takes the pixmap, since the two then share its data.
    painter.end();
    cell.setIcon(QIcon(frame));
    cell.setForeground(colors.textMuted);
}

} // namespace tolva

#include "moc_symbol_browser_sheet.cpp"
