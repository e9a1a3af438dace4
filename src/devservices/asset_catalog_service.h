#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tolva {

// One top-level entry of an asset catalog.
struct AssetCatalogItem {
    enum class AssetType { imageSet, colorSet, appIcon, dataSet, symbolSet, unknown };

    // The path, as `path`.
    QString id;
    // The entry's name less its extension.
    QString name;
    QString path;
    AssetType type = AssetType::unknown;

    static QString rawValue(AssetType type);
    static std::optional<AssetType> fromRaw(const QString& raw);
    static QColor color(AssetType type);
    bool operator==(const AssetCatalogItem&) const = default;
};

// One file of the app-icon set.
struct AppIconSize {
    const char* name;
    int size;
};

// The asset manager's model: the project's asset catalogs, the items of the one
// chosen, and the app-icon set made from a picture. Loads run off the GUI thread;
// of overlapping ones only the newest publishes. Used on the GUI thread.
class AssetCatalogService : public QObject {
    Q_OBJECT
public:
    static const QList<AppIconSize>& iconSizes();

    // `iconsFolder` receives the icon set (a private folder of the user's);
    // `revealFolder` shows it once a file was written.
    AssetCatalogService(QString iconsFolder, std::function<void(const QString& folder)> revealFolder,
                        QObject* parent = nullptr);

    // Every .xcassets entry below `root` in walk order (.build, node_modules,
    // DerivedData and .git not entered; catalogs themselves are); empty when the
    // root cannot be walked.
    static QStringList findCatalogs(const QString& root);
    // The catalog's image, colour, icon, data and symbol sets, by name ignoring
    // case, equal names in listing order.
    static QList<AssetCatalogItem> parseCatalog(const QString& catalogPath);

    const QStringList& catalogs() const { return catalogs_; }
    const QList<AssetCatalogItem>& items() const { return items_; }
    const QString& selectedCatalog() const { return selectedCatalog_; }
    bool isLoading() const { return isLoading_; }
    const QString& iconsFolder() const { return iconsFolder_; }

    void setDirectory(const QString& path);
    void selectCatalog(const QString& catalogPath);
    // Stretches the picture at `imagePath` into every size of the icon set. The
    // number of files written; the folder is revealed only when one was.
    int generateAppIcons(const QString& imagePath);

Q_SIGNALS:
    void catalogsChanged();
    void itemsChanged();
    void selectedCatalogChanged();
    void isLoadingChanged();

private:
    void setLoading(bool loading);
    void loadEnded();
    bool prepareIconsFolder() const;

    QString iconsFolder_;
    std::function<void(const QString&)> revealFolder_;
    QStringList catalogs_;
    QList<AssetCatalogItem> items_;
    QString selectedCatalog_;
    bool isLoading_ = false;
    // Only the newest folder load publishes the catalogs, and only the newest load
    // of either kind the items; the flag falls when no load runs.
    quint64 directoryGeneration_ = 0;
    quint64 itemsGeneration_ = 0;
    int runningLoads_ = 0;
};

} // namespace tolva
