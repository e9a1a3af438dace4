// A judged place handed to a program by its descriptor: the program reads what
// was judged whatever the path became, and what it printed is named as the
// call named it.
#include "support/qt_printers.h"
#include "tools/exec/handed_place.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/process_runner.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(HandedPlace, AChildReadsThePlaceThatWasHeldWhateverItsPathBecame) {
    const QTemporaryDir root;
    const QString folder = QFileInfo(root.path()).canonicalFilePath();
    write(folder + QStringLiteral("/d/a.txt"), "judged\n");
    write(folder + QStringLiteral("/elsewhere/a.txt"), "elsewhere\n");
    const std::expected<OpenedPlace, QString> place = JudgedPlaces::find({}, folder + QStringLiteral("/d"));
    ASSERT_TRUE(place.has_value()) << place.error().toStdString();
    const std::expected<HandedPlace, QString> handed = HandedPlace::open(*place);
    ASSERT_TRUE(handed.has_value()) << handed.error().toStdString();
    EXPECT_TRUE(handed->isFolder());
    // The folder moved away and a link to another put in its place.
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral("/d"), folder + QStringLiteral("/moved")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/elsewhere"), folder + QStringLiteral("/d")));
    const ProcessRunner runner = ProcessRunner().handing({handed->descriptor()});
    const QString read = QCoro::waitFor(runner.runProcess(
        QStringLiteral("/usr/bin/cat"), {handed->name() + QStringLiteral("/a.txt")}, std::nullopt));
    EXPECT_EQ(read, QStringLiteral("judged\n"));
    // A child not handed it cannot reach it by that name.
    const QString unhanded = QCoro::waitFor(ProcessRunner().runProcess(
        QStringLiteral("/usr/bin/cat"), {handed->name() + QStringLiteral("/a.txt")}, std::nullopt));
    EXPECT_FALSE(unhanded.contains(QStringLiteral("judged"))) << unhanded.toStdString();
    // A link where the place was judged is no place to hand.
    const std::expected<OpenedPlace, QString> link = JudgedPlaces::hold(
        OpenedPlace{.path = folder + QStringLiteral("/d"), .real = folder + QStringLiteral("/d")},
        QStringLiteral("/"));
    ASSERT_TRUE(link.has_value());
    EXPECT_FALSE(HandedPlace::open(*link).has_value());
}

TEST(HandedPlace, NamesPrintedAreRestoredWhereAProgramPrintsThemAndNowhereElse) {
    const QList<std::pair<QString, QString>> names{
        {QStringLiteral("/proc/self/fd/1"), QStringLiteral("/p/one")},
        {QStringLiteral("/proc/self/fd/12"), QStringLiteral("/p/twelve")}};
    const struct {
        const char* text;
        const char* restored;
    } cases[] = {
        {"/proc/self/fd/12/src/a.c:3:int x;", "/p/twelve/src/a.c:3:int x;"},
        {"/proc/self/fd/1:2:y\n/proc/self/fd/12", "/p/one:2:y\n/p/twelve"},
        {"grep: /proc/self/fd/12/x: Permission denied", "grep: /p/twelve/x: Permission denied"},
        {"Only in /proc/self/fd/1: b", "Only in /p/one: b"},
        {"/proc/self/fd/123/a:1:z", "/proc/self/fd/123/a:1:z"},
        {"a:1:see/proc/self/fd/1/", "a:1:see/proc/self/fd/1/"},
        {"nothing handed here", "nothing handed here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(restoredNames(QString::fromUtf8(c.text), names), QString::fromUtf8(c.restored));
    }
}

} // namespace
} // namespace tolva
