#include "tools/exec/file_stretch_scan.h"
#include "tools/exec/stretch_scan_memo.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tolva {
namespace {

class FileStretchScanTest : public testing::Test {
protected:
    // The verdict of one pass over `bytes` after `before`, and its line feeds.
    static std::pair<qsizetype, bool> onePass(const QByteArray& before, const QByteArray& bytes) {
        Utf8Validator validator;
        validator.feed(before + bytes);
        validator.finish();
        return {std::count(bytes.cbegin(), bytes.cend(), '\n'), validator.isValid()};
    }

    // The scan of `bytes`, stored after `before`, in pieces of `pieceBytes`.
    std::expected<FileStretchScan, QString> scan(const QByteArray& before, const QByteArray& bytes,
                                                 qint64 pieceBytes) {
        QFile file(directory.filePath(QStringLiteral("stretch.txt")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(before + bytes);
        file.close();
        const int descriptor = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        Utf8Validator head;
        head.feed(before);
        auto scanned =
            scanFileStretch(descriptor, before.size(), before.size() + bytes.size(), head, pieceBytes);
        ::close(descriptor);
        return scanned;
    }

    // The count and the verdict of the stretch read to its end.
    std::pair<qsizetype, bool> scanned(const QByteArray& before, const QByteArray& bytes, qint64 pieceBytes) {
        auto scanned = scan(before, bytes, pieceBytes);
        if (!scanned) {
            ADD_FAILURE() << scanned.error().toStdString();
            return {-1, false};
        }
        scanned->tail.finish();
        return {scanned->lineFeeds, scanned->utf8 && scanned->tail.isValid()};
    }

    QTemporaryDir directory;
};

// The pieces cut characters of two, three and four bytes at every place, and
// the stretch may start inside a character: the verdict and the count are those
// of one pass, for valid text and for each way of breaking it.
TEST_F(FileStretchScanTest, PiecesGiveTheVerdictOfOnePassWhereverTheyCut) {
    QByteArray text;
    for (int i = 0; i < 40; ++i) {
        text += i % 5 == 0 ? "\n" : "";
        text += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    }
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", text},
        {"", text + "\x80"},                        // a lone continuation byte
        {"", text + "\xF0\x9F\x98\x80\x80" + text}, // one continuation byte too many
        {"", text + "\xC0\x80" + text},             // an overlong form
        {"", text + "\xED\xA0\x80" + text},         // a surrogate
        {"", text + "\xF0\x9F\x98"},                // the last character cut off
        {"x\xF0\x9F", "\x98\x80" + text},           // starting inside a character
        {"x\xF0\x9F", "\x41" + text},               // ... that the stretch breaks
        {"\xFF", text},                             // already broken before
    };
    for (const auto& [before, bytes] : cases) {
        const auto expected = onePass(before, bytes);
        for (const qint64 pieceBytes : {1, 2, 3, 4, 5, 7, 64, 1 << 20}) {
            EXPECT_EQ(scanned(before, bytes, pieceBytes), expected)
                << "pieces of " << pieceBytes << " after " << before.toHex().toStdString() << ", ending "
                << bytes.right(6).toHex().toStdString();
        }
    }
}

// A stretch that ends inside a character leaves it open for what is read
// after it, however small its last pieces.
TEST_F(FileStretchScanTest, AStretchEndingInsideACharacterLeavesItOpen) {
    for (const qint64 pieceBytes : {1, 2, 3, 5, 1 << 20}) {
        auto scanned = scan("", "ab\n\xF0\x9F\x98", pieceBytes);
        ASSERT_TRUE(scanned.has_value());
        EXPECT_TRUE(scanned->utf8) << pieceBytes;
        scanned->tail.feed("\x80");
        scanned->tail.finish();
        EXPECT_TRUE(scanned->tail.isValid()) << pieceBytes;
    }
}

TEST_F(FileStretchScanTest, AFileShorterThanTheStretchIsAnError) {
    const QString path = directory.filePath(QStringLiteral("short.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345\n");
    file.close();
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const auto scan = scanFileStretch(descriptor, 0, 100, {}, 4);
    ::close(descriptor);
    EXPECT_FALSE(scan.has_value());
}

// A kept scan speaks only for the same stretch of the file as it was: any
// change of what identifies the file, or of the stretch, misses; a file
// changed within the last clock tick is not kept at all.
TEST(StretchScanMemo, AScanIsFoundOnlyForTheUnchangedFileAndStretch) {
    const struct timespec now{.tv_sec = 1'000'000, .tv_nsec = 0};
    struct stat settled{};
    settled.st_dev = 1;
    settled.st_ino = 2;
    settled.st_size = 3 << 20;
    settled.st_mtim = {.tv_sec = now.tv_sec - 60, .tv_nsec = 5};
    settled.st_ctim = {.tv_sec = now.tv_sec - 60, .tv_nsec = 7};
    StretchScanMemo memo;
    memo.keep(settled, 4096, settled.st_size, FileStretchScan{.lineFeeds = 42}, now);
    ASSERT_EQ(memo.find(settled, 4096, settled.st_size).value_or(FileStretchScan{}).lineFeeds, 42);

    const auto changed = [&](auto change) {
        struct stat other = settled;
        change(other);
        return other;
    };
    const struct stat others[] = {
        changed([](struct stat& s) { s.st_ino = 9; }),
        changed([](struct stat& s) { s.st_dev = 9; }),
        changed([](struct stat& s) { s.st_size += 1; }),
        changed([](struct stat& s) { s.st_mtim.tv_nsec += 1; }),
        changed([](struct stat& s) { s.st_ctim.tv_nsec += 1; }),
    };
    for (const struct stat& other : others) {
        EXPECT_FALSE(memo.find(other, 4096, other.st_size).has_value());
    }
    EXPECT_FALSE(memo.find(settled, 8192, settled.st_size).has_value());

    struct stat fresh = changed([&](struct stat& s) {
        s.st_ino = 3;
        s.st_ctim = {.tv_sec = now.tv_sec, .tv_nsec = 0};
    });
    memo.keep(fresh, 0, fresh.st_size, FileStretchScan{.lineFeeds = 1}, now);
    EXPECT_FALSE(memo.find(fresh, 0, fresh.st_size).has_value());
}

} // namespace
} // namespace tolva
