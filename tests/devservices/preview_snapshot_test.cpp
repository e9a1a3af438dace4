// Finding the preview source file and the newest snapshot image: extensions,
// equal dates, the search order of the derived-data folders, and files that
// cannot be images.

#include "devservices/preview_build_service.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/qt_printers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolva {
namespace {

using test::waitUntil;

const QString kPreviews = QStringLiteral("/Build/Intermediates.noindex/Previews");

using test::writeFile;

// An image `width` pixels wide, so a test can tell which one was loaded, dated
// `minutes` after a fixed moment.
void image(const QString& path, int width, int minutes, const char* format) {
    QDir().mkpath(QFileInfo(path).path());
    QImage picture(width, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path, format));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addSecs(minutes * 60),
                                 QFileDevice::FileModificationTime));
}

std::optional<int> snapshotWidth(const QString& folder, const QStringList& userRoots) {
    const std::optional<QImage> found = PreviewBuildService::findPreviewSnapshot(folder, userRoots);
    return found ? std::optional<int>(found->width()) : std::nullopt;
}

TEST(PreviewSnapshot, TakesTheNewestPngOrJpgOfTheFirstFolderThatHasOne) {
    QTemporaryDir dir;
    const QString project = dir.filePath(u"Weather"_qs);
    const QString own = project + u"/DerivedData"_qs;
    const QString user = dir.filePath(u"user"_qs);
    EXPECT_EQ(snapshotWidth(project, {user}), std::nullopt);

    // Upper-case extensions do not count, however new; a folder of another
    // project does not either.
    image(own + u"/Weather-abc"_qs + kPreviews + u"/a/Snapshot.PNG"_qs, 11, 50, "PNG");
    image(own + u"/Other-abc"_qs + kPreviews + u"/new.png"_qs, 12, 60, "PNG");
    image(own + u"/Weather-abc"_qs + kPreviews + u"/b/preview.jpg"_qs, 13, 10, "JPG");
    EXPECT_EQ(snapshotWidth(project, {user}), 13);

    // Equal dates: the one walked first stays.
    image(own + u"/Weather-abc"_qs + kPreviews + u"/b/c/second.png"_qs, 14, 20, "PNG");
    image(own + u"/Weather-abc"_qs + kPreviews + u"/b/b.png"_qs, 15, 20, "PNG");
    EXPECT_EQ(snapshotWidth(project, {user}), 15);

    // The project's own folder wins over a newer image in the user's.
    image(user + u"/Weather-xyz"_qs + kPreviews + u"/newest.png"_qs, 16, 90, "PNG");
    EXPECT_EQ(snapshotWidth(project, {user}), 15);
    EXPECT_EQ(snapshotWidth(dir.filePath(u"Weather/"_qs), {user}), 15) << "a trailing slash";
    ASSERT_TRUE(QDir(own).removeRecursively());
    EXPECT_EQ(snapshotWidth(project, {user}), 16);

    // A prefix is enough: WeatherKit is searched for Weather, and its newest file
    // not loading sends the search on to the next folder.
    writeFile(user + u"/WeatherKit-1"_qs + kPreviews + u"/broken.png"_qs, "not an image");
    image(user + u"/WeatherKit-1"_qs + kPreviews + u"/old.png"_qs, 17, 0, "PNG");
    EXPECT_EQ(snapshotWidth(project, {user}), 16);
    ASSERT_TRUE(QDir(user + u"/Weather-xyz"_qs).removeRecursively());
    EXPECT_EQ(snapshotWidth(project, {user}), std::nullopt);
    image(user + u"/WeatherKit-2"_qs + kPreviews + u"/kit.png"_qs, 18, 0, "PNG");
    EXPECT_EQ(snapshotWidth(project, {user}), 18);
}

TEST(PreviewSnapshot, AFifoOrFolderNamedLikeAnImageIsNoCandidate) {
    QTemporaryDir dir;
    const QString previews = dir.filePath(u"Weather/DerivedData/Weather-1"_qs) + kPreviews;
    image(previews + u"/real.png"_qs, 21, 0, "PNG");
    QDir().mkpath(previews + u"/folder.png"_qs);
    ASSERT_EQ(::mkfifo(QFile::encodeName(previews + u"/pipe.png"_qs).constData(), 0600), 0);
    EXPECT_EQ(snapshotWidth(dir.filePath(u"Weather"_qs), {}), 21);
}

TEST(PreviewFileScan, FindsTheFirstDeclaringFileOutsideThePrunedFolders) {
    QTemporaryDir dir;
    const QString root = dir.path();
    EXPECT_EQ(PreviewBuildService::findPreviewFile(root), std::nullopt);
    for (const char* pruned : {".build", "node_modules", ".git", "DerivedData"}) {
        writeFile(root + u'/' + QString::fromUtf8(pruned) + u"/A.swift"_qs, "#Preview {}\n");
    }
    writeFile(root + u"/Sources/App/Model.swift"_qs, "struct Model {}\n");
    writeFile(root + u"/Sources/App/Notes.txt"_qs, "#Preview\n");
    writeFile(root + u"/Sources/App/Bad.swift"_qs, "#Preview \xff\n");
    EXPECT_EQ(PreviewBuildService::findPreviewFile(root), std::nullopt);

    writeFile(root + u"/Sources/App/ZView.swift"_qs, "struct Z_Previews: PreviewProvider {}\n");
    EXPECT_EQ(PreviewBuildService::findPreviewFile(root), u"Sources/App/ZView.swift"_qs);
    writeFile(root + u"/Sources/App/ContentView.swift"_qs, "// #Preview is only mentioned here\n");
    EXPECT_EQ(PreviewBuildService::findPreviewFile(root), u"Sources/App/ContentView.swift"_qs);
}

TEST(PreviewFileScan, AScanThatFindsNothingOrHasNoFolderKeepsTheFileNamedBefore) {
    QTemporaryDir dir;
    writeFile(dir.filePath(u"A/Sources/App/ContentView.swift"_qs), "#Preview {}\n");
    QDir().mkpath(dir.filePath(u"B"_qs));
    PreviewBuildService service({}, Clock::system());
    service.scanForPreviewFiles(dir.filePath(u"A"_qs));
    ASSERT_TRUE(waitUntil([&] { return !service.lastPreviewFile().isEmpty(); }));
    EXPECT_EQ(service.lastPreviewFile(), u"Sources/App/ContentView.swift"_qs);

    service.scanForPreviewFiles({});
    EXPECT_FALSE(service.isScanning());
    // A scan that finds nothing: whether it is still running when the call
    // returns depends on how fast the walk is, so only its end is waited for.
    service.scanForPreviewFiles(dir.filePath(u"B"_qs));
    ASSERT_TRUE(waitUntil([&] { return !service.isScanning(); }));
    EXPECT_EQ(service.lastPreviewFile(), u"Sources/App/ContentView.swift"_qs);
}

} // namespace
} // namespace tolva
