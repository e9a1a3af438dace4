// A held file's range lent as mapped bytes, and the guard that keeps a file cut
// short under the mapping from ending the process.
#include "os/held_file.h"
#include "support/temporary_home.h"

#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace tolva {
namespace {

const long kPage = ::sysconf(_SC_PAGESIZE);

// Several pages of bytes that differ from page to page, none of them zero.
QByteArray pagesOfText(int pages) {
    QByteArray bytes(qsizetype(pages * kPage), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char('a' + (i / 7 + i / kPage) % 26);
    }
    return bytes;
}

// How many of the bytes are zero, counted on a thread of its own: a fault there
// is not on the thread the range was lent to.
qsizetype zerosCountedOnAnotherThread(QByteArrayView bytes) {
    qsizetype zeros = 0;
    std::thread([&] { zeros = std::count(bytes.begin(), bytes.end(), '\0'); }).join();
    return zeros;
}

TEST(HeldFile, LendsARangeAsItsBytesWhereverItLies) {
    test::TemporaryHome home;
    const QByteArray text = pagesOfText(5);
    const auto held = HeldFile::open(home.write(QStringLiteral("held.bin"), text));
    ASSERT_TRUE(held.has_value());
    const struct {
        qint64 offset;
        qint64 length;
    } ranges[] = {
        {0, text.size()}, {kPage, kPage}, {kPage - 3, 2 * kPage + 5}, {text.size() - 1, 1}, {17, 0}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(std::to_string(range.offset) + "+" + std::to_string(range.length));
        QByteArray seen("<not lent>");
        const auto lent = (*held)->lend(range.offset, range.length,
                                        [&](QByteArrayView bytes) { seen = bytes.toByteArray(); });
        ASSERT_TRUE(lent.has_value()) << lent.error().toStdString();
        EXPECT_EQ(seen, text.mid(range.offset, range.length));
    }
    bool called = false;
    EXPECT_FALSE((*held)->lend(text.size() - 1, 2, [&](QByteArrayView) { called = true; }).has_value());
    EXPECT_FALSE((*held)->lend(-1, 1, [&](QByteArrayView) { called = true; }).has_value());
    EXPECT_FALSE(called);
}

// The file changed in place by another writer while its bytes are lent: cut
// short (the pages past its new end would raise a bus error), emptied or made
// longer. The borrower reads on to the end on another thread, the process
// lives, and the lending fails as a read of a changed file does.
TEST(HeldFile, ALendingFailsWhenTheFileChangesInPlaceUnderIt) {
    test::TemporaryHome home;
    const QByteArray text = pagesOfText(6);
    const struct {
        const char* name;
        std::function<void(int descriptor)> change;
        // Whether pages of the range lie past the file's end after the change.
        bool cut;
    } changes[] = {
        {"cut short", [](int descriptor) { ASSERT_EQ(::ftruncate(descriptor, 2 * kPage + 9), 0); }, true},
        {"emptied", [](int descriptor) { ASSERT_EQ(::ftruncate(descriptor, 0), 0); }, true},
        {"made longer", [](int descriptor) { ASSERT_EQ(::pwrite(descriptor, "more", 4, 6 * kPage), 4); },
         false},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        const QString path = home.write(QStringLiteral("held.bin"), text);
        const auto held = HeldFile::open(path);
        ASSERT_TRUE(held.has_value());
        const int writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        std::optional<qsizetype> zeros;
        const auto lent = (*held)->lend(100, text.size() - 100, [&](QByteArrayView bytes) {
            change.change(writer);
            zeros = zerosCountedOnAnotherThread(bytes);
        });
        ::close(writer);
        ASSERT_TRUE(zeros.has_value());
        EXPECT_EQ(*zeros > 0, change.cut) << *zeros;
        ASSERT_FALSE(lent.has_value());
        EXPECT_TRUE(lent.error().contains(QStringLiteral("changed in place"))) << lent.error().toStdString();
    }
}

// The guard takes only the faults of the ranges it guards: one in a mapping of
// its own, with another range guarded at the same time, ends the process as it
// would without the guard.
TEST(MappedRangeGuardDeathTest, AFaultOutsideTheGuardedRangesStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TemporaryHome home;
    const QString guardedPath = home.write(QStringLiteral("guarded.bin"), pagesOfText(2));
    const QString unguardedPath = home.write(QStringLiteral("unguarded.bin"), pagesOfText(2));
    EXPECT_DEATH(
        {
            const auto guarded = HeldFile::open(guardedPath);
            (void)(*guarded)->lend(0, 2 * kPage, [&](QByteArrayView) {
                const int descriptor = ::open(QFile::encodeName(unguardedPath).constData(), O_RDWR);
                void* const pages = ::mmap(nullptr, size_t(2 * kPage), PROT_READ, MAP_SHARED, descriptor, 0);
                if (pages == MAP_FAILED || ::ftruncate(descriptor, 0) != 0) {
                    std::_Exit(0);
                }
                std::fprintf(stderr, "read %d\n", *static_cast<volatile const char*>(pages));
                std::_Exit(0);
            });
            std::_Exit(0);
        },
        "");
}

} // namespace
} // namespace tolva
