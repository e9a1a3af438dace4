#pragma once

#include "devservices/asset_catalog_service.h"
#include "os/clock.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tolva {

class SFSymbolBrowserSheet;
class ThemeManager;

// The asset manager: the project's catalogs, the chosen one's sets as tiles
// filtered by kind and name, and the app-icon generator. It owns its service
// and loads the chat's folder each time it comes on screen and whenever the
// folder changes.
class AssetManagerPanel final : public QWidget {
    Q_OBJECT
public:
    // 0 loading, 1 empty, 2 grid.
    enum ContentState { loading = 0, empty = 1, grid = 2 };
    // Asks for the picture; empty when the user cancels.
    using ImageChooser = std::function<QString(QWidget* parent)>;

    static constexpr const char* kChooseImageMessage =
        "Select a 1024×1024 source image for App Icon generation";

    // `iconsFolder` and `revealFolder` are the service's; `chooseImage` the file
    // dialog; `clock` runs the symbol browser's copied mark.
    AssetManagerPanel(ThemeManager& theme, QString workingDirectory, QString iconsFolder,
                      std::function<void(const QString&)> revealFolder, ImageChooser chooseImage = {},
                      Clock& clock = Clock::system(), QWidget* parent = nullptr);

    static QString icon(AssetCatalogItem::AssetType type);
    // The private cache folder the icon set goes to.
    static QString defaultIconsFolder();

    AssetCatalogService& service() { return service_; }
    void setWorkingDirectory(const QString& folder);
    void setFilterType(const std::optional<AssetCatalogItem::AssetType>& type);
    QList<AssetCatalogItem> filteredItems() const;
    void openIconGenerator();
    // Opens the symbol browser sheet, or closes it when it is open.
    void toggleSymbolBrowser();
    // The open sheet; null while it is closed.
    SFSymbolBrowserSheet* symbolBrowser() const;

    // For tests.
    QLineEdit& filterField() const { return *filter_; }
    QToolButton& catalogMenu() const { return *catalogMenu_; }
    QToolButton& iconButton() const { return *iconButton_; }
    QToolButton& symbolBrowserButton() const { return *symbolBrowserButton_; }
    QList<QPushButton*> chips() const { return chips_; }
    int contentState() const;
    QStringList shownTiles() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();

    ThemeManager& theme_;
    AssetCatalogService service_;
    QString workingDirectory_;
    ImageChooser chooseImage_;
    Clock& clock_;
    QPointer<SFSymbolBrowserSheet> symbolBrowser_;
    std::optional<AssetCatalogItem::AssetType> filterType_;
    QToolButton* catalogMenu_ = nullptr;
    QToolButton* iconButton_ = nullptr;
    QToolButton* symbolBrowserButton_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QList<QPushButton*> chips_;
    QStackedWidget* states_ = nullptr;
    QListWidget* grid_ = nullptr;
};

} // namespace tolva
