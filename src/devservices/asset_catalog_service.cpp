/*
 * Finds asset catalogs below a folder, lists the typed sets inside one of them, and renders a
 * picture into a fixed set of icon files. Choosing a folder walks it and parses its first catalog
 * in one worker job, while choosing a catalog only parses that one. Both kinds of load share an
 * items generation, so the latest choice decides which items are shown, and a count of running
 * loads drives the loading flag. Icon generation is separate and synchronous: it decodes, draws
 * and encodes in memory, then checks the target folder and replaces the files one by one.
 */
#include "devservices/asset_catalog_service.h"

#include "core/worker_task.h"
#include "tools/exec/sorted_walk.h"

#include <QBuffer>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {

namespace {

using Type = AssetCatalogItem::AssetType;

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Expects the extension in lower case and without its dot, since the comparison is exact. It never
// yields `unknown`; an unlisted extension gives nullopt and parseCatalog leaves the entry out.
std::optional<Type> typeOfExtension(const QString& extension) {
    static const std::pair<const char16_t*, Type> kTypes[] = {
        {u"imageset", Type::imageSet}, {u"colorset", Type::colorSet},   {u"appiconset", Type::appIcon},
        {u"dataset", Type::dataSet},   {u"symbolset", Type::symbolSet},
    };
    for (const auto& [name, type] : kTypes) {
        if (extension == QStringView(name)) {
            return type;
        }
    }
    return std::nullopt;
}

// The folder exists as a real folder of this user's, reachable by nobody else.
bool isPrivateFolder(const QString& path) {
    struct stat status{};
    // lstat does not follow links, so a symbolic link to a folder fails the S_ISDIR test. The mask
    // covers group and others: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and does not.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return false;
    }
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

} // namespace

QString AssetCatalogItem::rawValue(AssetType type) {
    switch (type) {
    case AssetType::imageSet:
        return QStringLiteral("imageSet");
    case AssetType::colorSet:
        return QStringLiteral("colorSet");
    case AssetType::appIcon:
        return QStringLiteral("appIcon");
    case AssetType::dataSet:
        return QStringLiteral("dataSet");
    case AssetType::symbolSet:
        return QStringLiteral("symbolSet");
    case AssetType::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

// Searches through rawValue, so the spellings live in one place. The match is case-sensitive, and
// "unknown" is a valid input, distinct from the nullopt given for an unrecognised string.
std::optional<AssetCatalogItem::AssetType> AssetCatalogItem::fromRaw(const QString& raw) {
    for (const AssetType type : {AssetType::imageSet, AssetType::colorSet, AssetType::appIcon,
                                 AssetType::dataSet, AssetType::symbolSet, AssetType::unknown}) {
        if (rawValue(type) == raw) {
            return type;
        }
    }
    return std::nullopt;
}

QColor AssetCatalogItem::color(AssetType type) {
    switch (type) {
    case AssetType::imageSet:
        return QColor::fromRgbF(0.85f, 0.30f, 0.90f);
    case AssetType::colorSet:
        return QColor::fromRgbF(0.30f, 0.80f, 0.50f);
    case AssetType::appIcon:
        return QColor::fromRgbF(0.30f, 0.60f, 1.00f);
    case AssetType::dataSet:
        return QColor::fromRgbF(0.60f, 0.60f, 0.70f);
    case AssetType::symbolSet:
        return QColor::fromRgbF(1.0f, 0.6f, 0.2f);
    case AssetType::unknown:
        break;
    }
    return QColor::fromRgbF(0.50f, 0.50f, 0.60f);
}

// Sizes are pixels with the scale already applied: 83.5 at 2x is 167.
const QList<AppIconSize>& AssetCatalogService::iconSizes() {
    static const QList<AppIconSize> kSizes{
        {"Icon-20@2x", 40}, {"Icon-20@3x", 60},  {"Icon-29@2x", 58},    {"Icon-29@3x", 87},
        {"Icon-40@2x", 80}, {"Icon-40@3x", 120}, {"Icon-60@2x", 120},   {"Icon-60@3x", 180},
        {"Icon-76", 76},    {"Icon-76@2x", 152}, {"Icon-83.5@2x", 167}, {"Icon-1024", 1024},
    };
    return kSizes;
}

AssetCatalogService::AssetCatalogService(QString iconsFolder,
                                         std::function<void(const QString&)> revealFolder, QObject* parent)
    : QObject(parent), iconsFolder_(std::move(iconsFolder)), revealFolder_(std::move(revealFolder)) {}

QStringList AssetCatalogService::findCatalogs(const QString& root) {
    static const QStringList kPruned{QStringLiteral(".build"), QStringLiteral("node_modules"),
                                     QStringLiteral("DerivedData"), QStringLiteral(".git")};
    QStringList catalogs;
    SortedWalk::walk(root, [&](const SortedWalk::Entry& entry) {
        if (entry.relativePath.endsWith(u".xcassets")) {
            catalogs.append(joined(root, entry.relativePath));
        }
        // For a top-level entry lastIndexOf gives -1, so the slice starts at 0 and keeps the whole
        // name; "App/.build" gives ".build". A catalog is recorded above and then entered like
        // other folders, so one nested inside it is listed too.
        const QString last = entry.relativePath.sliced(entry.relativePath.lastIndexOf(u'/') + 1);
        return kPruned.contains(last) ? SortedWalk::Step::skipContents : SortedWalk::Step::descend;
    });
    return catalogs;
}

QList<AssetCatalogItem> AssetCatalogService::parseCatalog(const QString& catalogPath) {
    const QFileInfo info(catalogPath);
    if (!info.isDir()) {
        return {};
    }
    QStringList names =
        QDir(catalogPath)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // This order shows through in the result: the stable sort below keeps it for names that
    // compare equal, such as those of Icon.colorset and icon.imageset.
    sortInStandardOrder(names);
    QList<AssetCatalogItem> items;
    for (const QString& name : names) {
        // Splitting at the last dot keeps earlier ones in the name: "Icon.v2.imageset" becomes
        // name "Icon.v2" of type imageSet. Entries such as Contents.json fall out at the type
        // lookup.
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0) {
            continue;
        }
        const std::optional<Type> type = typeOfExtension(name.sliced(dot + 1).toLower());
        if (!type) {
            continue;
        }
        const QString path = joined(catalogPath, name);
        items.append(AssetCatalogItem{.id = path, .name = name.left(dot), .path = path, .type = *type});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(), [&collator](const auto& a, const auto& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return items;
}

void AssetCatalogService::setLoading(bool loading) {
    if (loading != isLoading_) {
        isLoading_ = loading;
        Q_EMIT isLoadingChanged();
    }
}

void AssetCatalogService::setDirectory(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    // Taking a new number of both kinds also outdates a catalog parse still running for the
    // previous folder.
    const quint64 directoryGeneration = ++directoryGeneration_;
    const quint64 itemsGeneration = ++itemsGeneration_;
    ++runningLoads_;
    setLoading(true);
    // The lambda captures nothing and receives everything as parameters. Those are copied into the
    // coroutine frame, whereas captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<AssetCatalogService> self, quint64 directoryGeneration, quint64 itemsGeneration,
       QString path) -> QCoro::Task<> {
        struct Found {
            QStringList catalogs;
            QList<AssetCatalogItem> items;
        };
        QCoro::Task<Found> walk = runOnWorker([path] {
            Found result{findCatalogs(path), {}};
            if (!result.catalogs.isEmpty()) {
                // Parsing the first catalog in the same job lets the catalogs, the selection and
                // the items be published in one go.
                result.items = parseCatalog(result.catalogs.first());
            }
            return result;
        });
        Found found = co_await walk;
        if (!self) {
            co_return;
        }
        if (directoryGeneration == self->directoryGeneration_) {
            self->catalogs_ = std::move(found.catalogs);
            // A slot on this signal may call selectCatalog. The items generation is compared only
            // after the emit, so such a choice is respected as well.
            Q_EMIT self->catalogsChanged();
            // A catalog picked meanwhile stays picked.
            if (itemsGeneration == self->itemsGeneration_) {
                self->selectedCatalog_ = self->catalogs_.isEmpty() ? QString() : self->catalogs_.first();
                Q_EMIT self->selectedCatalogChanged();
                self->items_ = std::move(found.items);
                Q_EMIT self->itemsChanged();
            }
        }
        // Runs for outdated loads too, because each start added one to runningLoads_; skipping it
        // would leave the loading flag up for good.
        self->loadEnded();
    }(QPointer<AssetCatalogService>(this), directoryGeneration, itemsGeneration, path);
}

// The selection changes at once, while the old items stay until the parse ends. A path that is not
// a folder, the empty one included, parses to an empty list and so clears the items.
void AssetCatalogService::selectCatalog(const QString& catalogPath) {
    const quint64 itemsGeneration = ++itemsGeneration_;
    selectedCatalog_ = catalogPath;
    Q_EMIT selectedCatalogChanged();
    ++runningLoads_;
    setLoading(true);
    [](QPointer<AssetCatalogService> self, quint64 itemsGeneration, QString catalogPath) -> QCoro::Task<> {
        QCoro::Task<QList<AssetCatalogItem>> parse =
            runOnWorker([catalogPath] { return parseCatalog(catalogPath); });
        QList<AssetCatalogItem> items = co_await parse;
        if (!self) {
            co_return;
        }
        // Items only for the catalog now selected.
        if (itemsGeneration == self->itemsGeneration_) {
            self->items_ = std::move(items);
            Q_EMIT self->itemsChanged();
        }
        self->loadEnded();
    }(QPointer<AssetCatalogService>(this), itemsGeneration, catalogPath);
}

void AssetCatalogService::loadEnded() {
    // With a folder load and a catalog parse overlapping, the count goes 2, 1, 0 and the flag
    // falls only at the last step, whichever finishes first.
    if (--runningLoads_ == 0) {
        setLoading(false);
    }
}

// An existing folder is only checked, never altered: one with mode 0755 is refused, not tightened.
bool AssetCatalogService::prepareIconsFolder() const {
    if (iconsFolder_.isEmpty()) {
        return false;
    }
    const QByteArray native = QFile::encodeName(iconsFolder_);
    struct stat status{};
    if (::lstat(native.constData(), &status) != 0) {
        const QFileInfo info(iconsFolder_);
        QDir().mkpath(info.path());
        // The last folder is made with mkdir so that it has mode 0700 from the start; its parents
        // get default permissions from mkpath. A failed mkpath needs no check of its own, since
        // mkdir then fails as well.
        if (::mkdir(native.constData(), 0700) != 0) {
            return false;
        }
    }
    return isPrivateFolder(iconsFolder_);
}

int AssetCatalogService::generateAppIcons(const QString& imagePath) {
    QImageReader reader(imagePath);
    // Applies the orientation stored in the picture's metadata, so a rotated photo is drawn
    // upright.
    reader.setAutoTransform(true);
    const QImage source = reader.read();
    if (source.isNull()) {
        return 0;
    }
    // Every size is drawn before the folder is touched, so a picture that fails
    // half-way leaves the folder as it was.
    QList<std::pair<QString, QByteArray>> files;
    for (const AppIconSize& row : iconSizes()) {
        QImage canvas(row.size, row.size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            // The block ends the painter before the canvas is saved. The target rectangle ignores
            // the aspect ratio, so a 200 by 100 picture is squeezed to fill a square.
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(0, 0, row.size, row.size), source);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (canvas.save(&buffer, "PNG")) {
            files.append({QString::fromLatin1(row.name) + u".png"_qs, png});
        }
    }
    // The order matters: with nothing to write, the folder is not even created.
    if (files.isEmpty() || !prepareIconsFolder()) {
        return 0;
    }
    int written = 0;
    for (const auto& [name, png] : files) {
        const QString path = joined(iconsFolder_, name);
        // QSaveFile writes through a link to its target: a link (or anything but a
        // plain file) under the name goes first, and the new file is renamed into
        // place. Nobody else can plant one meanwhile in a folder that is ours alone.
        struct stat status{};
        // A missing file makes lstat fail and goes straight on to writing, and a plain file is
        // left for the rename to replace. If the obstacle cannot be unlinked, as with a directory,
        // only this size is skipped.
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode) &&
            ::unlink(QFile::encodeName(path).constData()) != 0) {
            continue;
        }
        QSaveFile file(path);
        // Until commit renames the finished file into place, an earlier icon of that name stays
        // intact. A short write or failed commit just leaves this size out of the count.
        if (file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.commit()) {
            ++written;
        }
    }
    // The callback may be empty, and calling an empty std::function throws.
    if (written > 0 && revealFolder_) {
        revealFolder_(iconsFolder_);
    }
    return written;
}

} // namespace tolva

#include "moc_asset_catalog_service.cpp"
