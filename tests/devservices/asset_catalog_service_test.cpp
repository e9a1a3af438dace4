// The asset catalog service: which catalogs a project has, what a catalog lists,
// and the app-icon set written from a real PNG, checked by pngcheck and identify.

#include "devservices/asset_catalog_service.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::waitUntil;
using Type = AssetCatalogItem::AssetType;

// Creates a folder, or an empty file together with its parent folders. A failed assertion leaves
// only this helper, not the test that called it.
void touch(const QString& path, bool folder) {
    if (folder) {
        ASSERT_TRUE(QDir().mkpath(path));
        return;
    }
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Blocks until the program ends or the time bound passes, and returns its standard output. The
// exit code is handed over only if the caller passes a place for it.
QString run(const QString& program, const QStringList& arguments, int* status = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(test::hangBoundMs());
    if (status) {
        *status = process.exitCode();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

class AssetCatalogServiceTest : public ::testing::Test {
protected:
    // Declared before the service, whose initializer uses dir and whose callback appends to
    // revealed. Members are destroyed in reverse order, so the service goes first and both outlive
    // it.
    QTemporaryDir dir;
    QStringList revealed;
    AssetCatalogService service{dir.filePath(u"cache/Tolva/AppIcons"_qs),
                                [this](const QString& folder) { revealed.append(folder); }};

    QString path(const QString& relative) const { return dir.filePath(relative); }
    // Waits for the listing as well, so a test can read catalogs and items straight after it.
    void load(const QString& folder) {
        service.setDirectory(folder);
        ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    }
};

TEST_F(AssetCatalogServiceTest, FindsCatalogsOutsidePrunedFoldersAndListsTheirSetsByName) {
    // Each of these folders holds a catalog that would be found if the search went into it, so an
    // empty result shows that all four are skipped.
    for (const char* pruned : {"node_modules", "DerivedData", ".build", ".git"}) {
        touch(path(QStringLiteral("P/%1/Hidden.xcassets").arg(QLatin1String(pruned))), true);
    }
    load(path(u"P"_qs));
    EXPECT_TRUE(service.catalogs().isEmpty());
    EXPECT_TRUE(service.selectedCatalog().isEmpty());

    // The entries cover the rules for a listing: extensions count in whatever case, as in
    // Logo.ImageSet, a set inside Group is not listed, and neither are the plain files.
    const struct {
        const char* entry;
        bool folder;
    } entries[] = {
        {"App/A.xcassets/b.imageset", true},
        {"App/A.xcassets/A.imageset", true},
        {"App/A.xcassets/a.colorset", true},
        {"App/A.xcassets/Logo.ImageSet", true},
        {"App/A.xcassets/Palette.COLORSET", true},
        {"App/A.xcassets/AppIcon.appiconset", true},
        {"App/A.xcassets/Group/Inner.imageset", true},
        {"App/A.xcassets/Contents.json", false},
        {"App/A.xcassets/stray", false},
        {"App/B.xcassets/Data.dataset", true},
        {"App/Notes.xcassets", false},
        {"App/node_modules/C.xcassets", true},
    };
    for (const auto& e : entries) {
        touch(path(u"Q/"_qs + QString::fromUtf8(e.entry)), e.folder);
    }
    load(path(u"Q"_qs));
    const QString app = path(u"Q/App/"_qs);
    // Notes.xcassets is a plain file and is still offered as a catalog, because the name alone
    // decides here. Selecting it later gives an empty list.
    EXPECT_EQ(service.catalogs(),
              (QStringList{app + u"A.xcassets"_qs, app + u"B.xcassets"_qs, app + u"Notes.xcassets"_qs}));
    // The first catalog found is selected without being asked for.
    EXPECT_EQ(service.selectedCatalog(), app + u"A.xcassets"_qs);
    QStringList listed;
    for (const AssetCatalogItem& item : service.items()) {
        listed.append(item.name + u':' + AssetCatalogItem::rawValue(item.type));
        EXPECT_EQ(item.id, item.path);
    }
    // The order ignores case. Sorting by character code would put AppIcon, Logo and Palette before
    // "a" and "b".
    EXPECT_EQ(listed, (QStringList{u"A:imageSet"_qs, u"a:colorSet"_qs, u"AppIcon:appIcon"_qs,
                                   u"b:imageSet"_qs, u"Logo:imageSet"_qs, u"Palette:colorSet"_qs}));

    service.selectCatalog(app + u"Notes.xcassets"_qs);
    // The selection changes at once, while the items follow when loading ends.
    EXPECT_EQ(service.selectedCatalog(), app + u"Notes.xcassets"_qs);
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    EXPECT_TRUE(service.items().isEmpty());
    service.selectCatalog(app + u"B.xcassets"_qs);
    // An empty folder must change nothing: B.xcassets stays selected, and its one data set is
    // still listed.
    service.setDirectory({});
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    ASSERT_EQ(service.items().size(), 1);
    EXPECT_EQ(service.items().at(0).type, Type::dataSet);
    // Raw values are matched exactly, unlike the folder extensions above: "imageSet" is the valid
    // spelling.
    EXPECT_EQ(AssetCatalogItem::fromRaw(u"ImageSet"_qs), std::nullopt);
}

TEST_F(AssetCatalogServiceTest, MakesTheTwelveIconsStretchedAndReplacesAPlantedLinkWithoutFollowingIt) {
    const QString magick = QStandardPaths::findExecutable(u"convert"_qs);
    const QString pngcheck = QStandardPaths::findExecutable(u"pngcheck"_qs);
    // identify, used further down, is part of ImageMagick and so has no check of its own.
    if (magick.isEmpty() || pngcheck.isEmpty()) {
        GTEST_SKIP() << "ImageMagick or pngcheck is not installed";
    }
    // Left half red, right half blue, 512 by 256.
    const QString source = path(u"source.png"_qs);
    int status = -1;
    // +append puts the two squares side by side, which makes a picture twice as wide as it is
    // high.
    run(magick,
        {u"-size"_qs, u"256x256"_qs, u"xc:red"_qs, u"-size"_qs, u"256x256"_qs, u"xc:blue"_qs, u"+append"_qs,
         source},
        &status);
    ASSERT_EQ(status, 0);

    const QString icons = service.iconsFolder();
    ASSERT_TRUE(QDir().mkpath(icons));
    // mkpath leaves the mode to the process's umask. Setting it to the owner alone gives the 0700
    // that is checked again after the run.
    QFile::setPermissions(icons, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString target = path(u"precious.txt"_qs);
    touch(target, false);
    // If the icon were written through this link, precious.txt would no longer be empty. The link
    // itself has to be replaced by a regular file.
    ASSERT_TRUE(QFile::link(target, icons + u"/Icon-1024.png"_qs));
    touch(icons + u"/unrelated.txt"_qs, false);

    EXPECT_EQ(service.generateAppIcons(source), 12);
    EXPECT_EQ(revealed, QStringList{icons});
    EXPECT_EQ(QFileInfo(target).size(), 0);
    EXPECT_FALSE(QFileInfo(icons + u"/Icon-1024.png"_qs).isSymLink());
    // Only the icons are replaced; the folder is not emptied first.
    EXPECT_TRUE(QFile::exists(icons + u"/unrelated.txt"_qs));
    for (const AppIconSize& row : AssetCatalogService::iconSizes()) {
        const QString file = icons + u'/' + QString::fromLatin1(row.name) + u".png"_qs;
        run(pngcheck, {u"-q"_qs, file}, &status);
        EXPECT_EQ(status, 0) << row.name;
        // Both place markers take the same number, so a row of size 1024 must be reported as
        // 1024x1024.
        EXPECT_EQ(run(QStandardPaths::findExecutable(u"identify"_qs), {u"-format"_qs, u"%wx%h"_qs, file}),
                  QStringLiteral("%1x%1").arg(row.size))
            << row.name;
    }
    const QImage big(icons + u"/Icon-1024.png"_qs);
    // The 512 by 256 source is stretched to the square, twice as wide and four times as high. The
    // samples lie two pixels in from the edges, 1023 - 2 = 1021, where padding to keep the
    // proportions would show some other colour.
    EXPECT_EQ(big.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(big.pixelColor(2, 1021), QColor(Qt::red));
    EXPECT_EQ(big.pixelColor(1021, 2), QColor(Qt::blue));
    EXPECT_EQ(big.pixelColor(1021, 1021), QColor(Qt::blue));
    EXPECT_EQ(test::fileMode(icons) & 0777, 0700u);

    // Not a picture: nothing written, nothing shown.
    touch(path(u"fresh/not-an-image.png"_qs), false);
    AssetCatalogService fresh(path(u"fresh/AppIcons"_qs),
                              [this](const QString& folder) { revealed.append(folder); });
    EXPECT_EQ(fresh.generateAppIcons(path(u"fresh/not-an-image.png"_qs)), 0);
    // The folder must not exist even empty, so the picture has to be read before the folder is
    // made.
    EXPECT_FALSE(QFile::exists(path(u"fresh/AppIcons"_qs)));
    // The one entry comes from the successful run above; the failed one must not reveal a folder.
    EXPECT_EQ(revealed.size(), 1);
}

TEST_F(AssetCatalogServiceTest, AnIconsFolderThatIsALinkOrSharedGetsNothing) {
    const QString icons = service.iconsFolder();
    ASSERT_TRUE(QDir().mkpath(path(u"elsewhere"_qs)));
    // Only the parent is created, so that the link can take the name of the icons folder itself.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(icons).path()));
    ASSERT_TRUE(QFile::link(path(u"elsewhere"_qs), icons));
    // A valid picture, so that the folder is the only reason left for getting 0 icons.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(path(u"p.png"_qs)));
    EXPECT_EQ(service.generateAppIcons(path(u"p.png"_qs)), 0);
    // A link in place of a single icon is replaced, but a link in place of the whole folder stops
    // the run, and nothing may arrive where it points.
    EXPECT_TRUE(QDir(path(u"elsewhere"_qs)).isEmpty());
    EXPECT_TRUE(revealed.isEmpty());
}

} // namespace
} // namespace tolva
