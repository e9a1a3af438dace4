/*
 * Shows the asset sets of one catalog as a grid of tiles, narrowed by a kind chip and a text
 * field, and passes a chosen picture on for icon generation. The data belongs to an
 * AssetCatalogService member; the panel itself holds just the folder, the kind filter and the
 * widgets. User input changes either the service or the filter, and both paths end in follow(),
 * which reads the service again and redraws chips, menu, page and tiles. The constructor sets no
 * directory: that happens in showEvent() or setWorkingDirectory().
 */
#include "ui/panels/asset_manager_panel.h"

#include "ui/kit/icon_map.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/scanner_panel_parts.h"
#include "ui/panels/symbol_browser_sheet.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

using Type = AssetCatalogItem::AssetType;
using namespace ScannerPanelParts;

// Stands in when the constructor gets no chooser. A cancelled dialog gives an empty string, which
// openIconGenerator() takes as a cancel.
QString chooseWithDialog(QWidget* parent) {
    // The dialog's message is its title here.
    return QFileDialog::getOpenFileName(parent, QString::fromUtf8(AssetManagerPanel::kChooseImageMessage), {},
                                        QStringLiteral("PNG (*.png);;JPEG (*.jpg *.jpeg)"));
}

// Paints the symbol centred on a rounded square of the same colour at a tenth of its strength. The
// 60 pixel side matches the grid's icon size; a symbol 22 wide lands at x = (60 - 22) / 2 = 19.
QIcon tileIcon(Type type) {
    QColor color = AssetCatalogItem::color(type);
    QPixmap square(60, 60);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    fill.setAlphaF(0.1F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, 60, 60), 6, 6);
    const QPixmap symbol = IconMap::tinted(AssetManagerPanel::icon(type), 22, color);
    painter.drawPixmap((60 - symbol.width()) / 2, (60 - symbol.height()) / 2, symbol);
    // The painter has to let go of the pixmap before the icon takes its copy.
    painter.end();
    return QIcon(square);
}

} // namespace

// The switch has no default label, so a compiler can warn here when a new kind is added.
QString AssetManagerPanel::icon(Type type) {
    switch (type) {
    case Type::imageSet:
        return QStringLiteral("photo");
    case Type::colorSet:
        return QStringLiteral("paintpalette");
    case Type::appIcon:
        return QStringLiteral("app.badge");
    case Type::dataSet:
        return QStringLiteral("doc");
    case Type::symbolSet:
        return QStringLiteral("star.square");
    case Type::unknown:
        break;
    }
    return QStringLiteral("questionmark.square");
}

// Builds the path without creating the folder.
QString AssetManagerPanel::defaultIconsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Tolva/AppIcons"_qs;
}

AssetManagerPanel::AssetManagerPanel(ThemeManager& theme, QString workingDirectory, QString iconsFolder,
                                     std::function<void(const QString&)> revealFolder,
                                     ImageChooser chooseImage, Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), service_(std::move(iconsFolder), std::move(revealFolder)),
      workingDirectory_(std::move(workingDirectory)),
      chooseImage_(chooseImage ? std::move(chooseImage) : ImageChooser(&chooseWithDialog)), clock_(clock) {
    // An empty chooser was replaced by the file dialog in the initializer list, so
    // openIconGenerator() can call chooseImage_ without a check; calling an empty std::function
    // would throw.
    setObjectName(QStringLiteral("AssetManagerPanel"));
    paintPanel(theme_, *this);
    const QPalette appearance = theme_.appearance();
    const QColor muted = theme_.palette().textMuted().resolved(appearance);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QHBoxLayout* row = headerRow(*column);
    QWidget* header = row->parentWidget();
    QLabel* title = label(QStringLiteral("Assets"), Typography::captionSmallSemibold(), header);
    setTextColor(*title, theme_.palette().textSecondary().resolved(appearance));
    row->addWidget(title);
    catalogMenu_ = new QToolButton(header);
    catalogMenu_->setObjectName(QStringLiteral("CatalogMenu"));
    catalogMenu_->setAutoRaise(true);
    catalogMenu_->setPopupMode(QToolButton::InstantPopup);
    catalogMenu_->setFont(Typography::captionSmall());
    // setMenu() takes no ownership, so the button is made the menu's parent to have it deleted
    // along with it. follow() fills the menu.
    catalogMenu_->setMenu(new QMenu(catalogMenu_));
    setTextColor(*catalogMenu_, muted);
    row->addWidget(catalogMenu_);
    row->addStretch(1);
    symbolBrowserButton_ =
        symbolButton(QStringLiteral("star.square"), QStringLiteral("SF Symbol Browser"), muted, header);
    symbolBrowserButton_->setObjectName(QStringLiteral("SymbolBrowser"));
    row->addWidget(symbolBrowserButton_);
    iconButton_ = symbolButton(QStringLiteral("app.badge"), QStringLiteral("Generate App Icons from image"),
                               muted, header);
    iconButton_->setObjectName(QStringLiteral("GenerateIcons"));
    row->addWidget(iconButton_);
    // filter_ is set by this call. The connect further down and filteredItems() use it unchecked,
    // so the field must be made before either runs.
    column->addWidget(
        ScannerPanelParts::filterField(theme_, QStringLiteral("Filter assets…"), filter_, this));

    auto* chipRow = new QWidget(this);
    auto* chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(8, 0, 8, 6);
    chips->setSpacing(4);
    // The order must match the kinds array in follow(), which marks the chips by index. Symbol
    // sets and unknown sets have no chip and so appear just under All.
    const std::pair<const char*, std::optional<Type>> kChips[] = {{"All", std::nullopt},
                                                                  {"Images", Type::imageSet},
                                                                  {"Colors", Type::colorSet},
                                                                  {"App Icons", Type::appIcon},
                                                                  {"Data", Type::dataSet}};
    for (const auto& [text, type] : kChips) {
        auto* chip = new QPushButton(QString::fromUtf8(text), chipRow);
        chip->setFlat(true);
        chip->setFont(Typography::micro());
        ScaleButtonStyle::apply(*chip);
        // The init capture copies the kind into the handler, as a structured binding cannot be
        // captured by its plain name before C++20.
        connect(chip, &QPushButton::clicked, this, [this, type = type] { setFilterType(type); });
        chips->addWidget(chip);
        chips_.append(chip);
    }
    chips->addStretch(1);
    column->addWidget(chipRow);
    column->addWidget(rule(theme_, this));

    // The pages go in by the order of ContentState, because follow() uses those values as page
    // indexes: spinner 0, empty text 1, grid 2.
    states_ = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(states_);
    auto* spinnerBox = new QVBoxLayout(spinnerPage);
    spinnerBox->addStretch(1);
    spinnerBox->addWidget(new Spinner(Spinner::kSmallSide, spinnerPage), 0, Qt::AlignCenter);
    spinnerBox->addStretch(1);
    states_->addWidget(spinnerPage);
    QLabel* emptyText = nullptr;
    QWidget* emptyPage =
        emptyState(theme_, QStringLiteral("photo.stack"), theme_.palette().textMuted(), emptyText, states_);
    emptyText->setText(QStringLiteral("No asset catalogs found"));
    QLabel* hint =
        label(QStringLiteral("Add .xcassets to your project"), Typography::captionSmall(), emptyPage);
    hint->setAlignment(Qt::AlignCenter);
    setTextColor(*hint, muted);
    // Position 3 counts the items emptyState() has put in its layout, and the cast needs that
    // layout to be a QVBoxLayout. A change to that helper has to be matched here.
    qobject_cast<QVBoxLayout*>(emptyPage->layout())->insertWidget(3, hint);
    states_->addWidget(emptyPage);
    grid_ = new QListWidget(states_);
    grid_->setObjectName(QStringLiteral("AssetGrid"));
    grid_->setViewMode(QListView::IconMode);
    grid_->setResizeMode(QListView::Adjust);
    // Icon mode lets the user drag items about by default; Static keeps the tiles in their places.
    grid_->setMovement(QListView::Static);
    grid_->setIconSize(QSize(60, 60));
    // A cell of 88 by 100 leaves 40 pixels of height beyond the 60 pixel icon for the name.
    grid_->setGridSize(QSize(88, 100));
    grid_->setSpacing(8);
    grid_->setWordWrap(true);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFont(Typography::micro());
    states_->addWidget(grid_);
    column->addWidget(states_, 1);

    connect(iconButton_, &QToolButton::clicked, this, &AssetManagerPanel::openIconGenerator);
    connect(symbolBrowserButton_, &QToolButton::clicked, this, &AssetManagerPanel::toggleSymbolBrowser);
    connect(filter_, &QLineEdit::textChanged, this, &AssetManagerPanel::follow);
    // One load may raise several of these signals. That is harmless, since follow() rebuilds its
    // output from the current state instead of adding to it.
    for (const auto signal :
         {&AssetCatalogService::catalogsChanged, &AssetCatalogService::itemsChanged,
          &AssetCatalogService::selectedCatalogChanged, &AssetCatalogService::isLoadingChanged}) {
        connect(&service_, signal, this, &AssetManagerPanel::follow);
    }
    // Gives chips, menu and page their first look before a signal has come.
    follow();
}

void AssetManagerPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    service_.setDirectory(workingDirectory_);
}

// The folder is kept as well as passed on, because the next showEvent() sends the kept one to the
// service again; without this it would go back to the old folder.
void AssetManagerPanel::setWorkingDirectory(const QString& folder) {
    workingDirectory_ = folder;
    service_.setDirectory(folder);
}

// An empty optional lifts the limit on kind. Choosing the active kind again keeps it; it does not
// switch it off.
void AssetManagerPanel::setFilterType(const std::optional<Type>& type) {
    filterType_ = type;
    follow();
}

// An item must pass both filters. With imageSet chosen and "logo" typed, an image set AppLogo
// stays while a colour set LogoTint goes. The service's order is kept.
QList<AssetCatalogItem> AssetManagerPanel::filteredItems() const {
    const QString search = filter_->text();
    QList<AssetCatalogItem> kept;
    for (const AssetCatalogItem& item : service_.items()) {
        if ((!filterType_ || item.type == *filterType_) &&
            (search.isEmpty() || item.name.contains(search, Qt::CaseInsensitive))) {
            kept.append(item);
        }
    }
    return kept;
}

void AssetManagerPanel::openIconGenerator() {
    const QString image = chooseImage_(this);
    if (!image.isEmpty()) {
        service_.generateAppIcons(image);
    }
}

// The QPointer turns null by itself once the sheet is deleted, so a sheet the user closed by hand
// needs no report back here.
void AssetManagerPanel::toggleSymbolBrowser() {
    if (symbolBrowser_) {
        symbolBrowser_->close();
        return;
    }
    // Closing discards the sheet with its search and mark; opened again it starts afresh.
    symbolBrowser_ = new SFSymbolBrowserSheet(theme_, clock_, this);
    // Without this a closed sheet would live on, symbolBrowser_ would stay set, and the next
    // toggle would close it again instead of opening one.
    symbolBrowser_->setAttribute(Qt::WA_DeleteOnClose);
    symbolBrowser_->open();
}

SFSymbolBrowserSheet* AssetManagerPanel::symbolBrowser() const {
    return symbolBrowser_.data();
}

void AssetManagerPanel::follow() {
    catalogMenu_->setVisible(!service_.catalogs().isEmpty());
    // For /work/Media.xcassets the button reads "Media.xcassets ▾".
    catalogMenu_->setText(QFileInfo(service_.selectedCatalog()).fileName() + QStringLiteral(" ▾"));
    QMenu* menu = catalogMenu_->menu();
    menu->clear();
    for (const QString& catalog : service_.catalogs()) {
        // The handler keeps the full path, as two catalogs in different folders can share the file
        // name shown in the menu.
        menu->addAction(QFileInfo(catalog).fileName(), this,
                        [this, catalog] { service_.selectCatalog(catalog); });
    }
    const QColor accent = theme_.palette().effectiveAccent().resolved(theme_.appearance());
    const std::optional<Type> kinds[] = {std::nullopt, Type::imageSet, Type::colorSet, Type::appIcon,
                                         Type::dataSet};
    for (int i = 0; i < chips_.size(); ++i) {
        // Two empty optionals compare equal, so All is the marked chip while no kind is chosen.
        styleChip(theme_, *chips_.at(i), kinds[i] == filterType_, accent);
    }
    // Loading wins over what the list holds. The empty page depends on the unfiltered items, so a
    // filter that matches nothing leaves a blank grid and does not claim that there are no
    // catalogs.
    if (service_.isLoading()) {
        states_->setCurrentIndex(loading);
    } else if (service_.items().isEmpty()) {
        states_->setCurrentIndex(empty);
    } else {
        states_->setCurrentIndex(grid);
    }
    // Tiles are rebuilt whichever page is in front, so shownTiles() agrees with the filter even
    // then.
    grid_->clear();
    for (const AssetCatalogItem& item : filteredItems()) {
        // Naming grid_ as the parent already inserts the item and hands it over; adding it again
        // would be wrong.
        auto* tile = new QListWidgetItem(tileIcon(item.type), item.name, grid_);
        tile->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
}

int AssetManagerPanel::contentState() const {
    return states_->currentIndex();
}

// Reads the names back from the widget, not from filteredItems(), and so reports what follow()
// last drew.
QStringList AssetManagerPanel::shownTiles() const {
    QStringList tiles;
    for (int i = 0; i < grid_->count(); ++i) {
        tiles.append(grid_->item(i)->text());
    }
    return tiles;
}

} // namespace tolva

#include "moc_asset_manager_panel.cpp"
