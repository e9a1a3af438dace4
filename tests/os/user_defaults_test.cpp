/*
 * Checks the settings store on a JSON file in a temporary home: typed reads, changes and their
 * signal, and what happens to a file the store cannot read. Most tests write through one store and
 * then look at the result through that store, a second one on the same path, or the files in the
 * home. A second store sees only what has reached the file, so the first is flushed or destroyed
 * before it is opened.
 */
#include "os/user_defaults.h"
#include "support/log_capture.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::HasSubstr;

// The marker keeps a file that cannot be opened from comparing equal to an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class UserDefaultsTest : public ::testing::Test {
protected:
    test::TemporaryHome home;
    // Built from `home`, which therefore has to be declared first.
    QString path = home.file(QStringLiteral("defaults.json"));
};

TEST_F(UserDefaultsTest, ValuesKeepTheirJsonType) {
    UserDefaults defaults(path);
    // The text "false" and the value false are stored under different keys to show that a read
    // never turns one into the other.
    defaults.set(QStringLiteral("flag"), QStringLiteral("false"));
    defaults.set(QStringLiteral("real"), false);
    defaults.set(QStringLiteral("steps"), 200);
    defaults.set(QStringLiteral("ratio"), 0.5);

    EXPECT_EQ(defaults.boolean(QStringLiteral("flag")), std::nullopt);
    EXPECT_EQ(defaults.string(QStringLiteral("flag")), QStringLiteral("false"));
    EXPECT_EQ(defaults.boolean(QStringLiteral("real")), false);
    EXPECT_EQ(defaults.integer(QStringLiteral("steps")), 200);
    // 0.5 is not rounded to a whole number; the read gives nothing, while number() still returns
    // it.
    EXPECT_EQ(defaults.integer(QStringLiteral("ratio")), std::nullopt);
    EXPECT_EQ(defaults.number(QStringLiteral("ratio")), 0.5);
    EXPECT_EQ(defaults.string(QStringLiteral("missing")), std::nullopt);
    EXPECT_FALSE(defaults.contains(QStringLiteral("missing")));
}

TEST_F(UserDefaultsTest, StringListsAndDataAreStrict) {
    UserDefaults defaults(path);
    defaults.setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b")});
    // One element that is no string makes the whole list unreadable as a string list, rather than
    // giving a shorter one.
    defaults.set(QStringLiteral("mixed"), QJsonArray{QStringLiteral("a"), 1});
    // The length is passed because the first byte is zero; without it the array would end there
    // and be empty.
    const QByteArray bytes("\x00\x01\xff", 3);
    defaults.setData(QStringLiteral("blob"), bytes);

    EXPECT_EQ(defaults.stringList(QStringLiteral("list")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(defaults.stringList(QStringLiteral("mixed")), std::nullopt);
    EXPECT_EQ(defaults.data(QStringLiteral("blob")), bytes);
    EXPECT_EQ(defaults.data(QStringLiteral("list")), std::nullopt);
}

TEST_F(UserDefaultsTest, ValuesSurviveAReopen) {
    {
        // No flush is called here: the end of the scope destroys the store, and that has to put
        // the changes in the file.
        UserDefaults defaults(path);
        defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("anthropic"));
        defaults.set(QStringLiteral("HasCompletedOnboarding"), true);
        defaults.set(QStringLiteral("gone"), 1);
        defaults.remove(QStringLiteral("gone"));
    }
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.string(QStringLiteral("CurrentAIProvider")), QStringLiteral("anthropic"));
    EXPECT_EQ(reopened.boolean(QStringLiteral("HasCompletedOnboarding")), true);
    EXPECT_FALSE(reopened.contains(QStringLiteral("gone")));
}

TEST_F(UserDefaultsTest, ChangeSignalFiresOncePerRealChange) {
    UserDefaults defaults(path);
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);

    defaults.set(QStringLiteral("a"), 1);
    defaults.set(QStringLiteral("a"), 1);
    defaults.set(QStringLiteral("a"), 2);
    defaults.remove(QStringLiteral("a"));
    defaults.remove(QStringLiteral("a"));
    defaults.set(QStringLiteral("b"), QStringLiteral("x"));

    // The first set, the change to 2, the first remove and the set of "b" each signal once.
    // Setting 1 again and removing a missing key change nothing and stay silent, so six calls give
    // four signals.
    ASSERT_EQ(spy.count(), 4);
    const QStringList keys{spy[0][0].toString(), spy[1][0].toString(), spy[2][0].toString(),
                           spy[3][0].toString()};
    EXPECT_EQ(keys, (QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("a"),
                                 QStringLiteral("b")}));
}

TEST_F(UserDefaultsTest, UnreadableFileIsMovedAsideNotOverwritten) {
    home.write(QStringLiteral("defaults.json"), "{not json");
    UserDefaults defaults(path);
    EXPECT_FALSE(defaults.contains(QStringLiteral("anything")));
    defaults.set(QStringLiteral("a"), 1);

    // The pattern leaves the end of the name open, as it differs from run to run.
    const QStringList aside = QDir(home.path()).entryList({QStringLiteral("defaults.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile moved(home.file(aside.first()));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("{not json"));
    // The set above may still be waiting for its delayed write, and the new store on the next line
    // reads only the file.
    defaults.flush();
    EXPECT_EQ(UserDefaults(path).integer(QStringLiteral("a")), 1);
}

TEST_F(UserDefaultsTest, AFileThatCannotBeOpenedIsMovedAsideBeforeTheFirstWrite) {
    // A folder where the file should be cannot be read, by root either.
    home.write(QStringLiteral("defaults.json/kept.txt"), "mine");
    // The capture exists before the store does, so messages from the store's construction are in
    // the checked text too.
    test::LogCapture log;
    UserDefaults defaults(path);
    defaults.set(QStringLiteral("a"), 1);
    defaults.flush();

    const QStringList aside = QDir(home.path()).entryList({QStringLiteral("defaults.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    // The folder was moved as a whole, with its content untouched.
    EXPECT_EQ(readFile(home.file(aside.first() + QStringLiteral("/kept.txt"))), QByteArray("mine"));
    EXPECT_EQ(UserDefaults(path).integer(QStringLiteral("a")), 1);
    EXPECT_THAT(log.text(), HasSubstr("Moved unreadable file"));
}

TEST_F(UserDefaultsTest, AnUnreadableFileThatCannotBeMovedAsideIsNeverOverwritten) {
    // No name beside this one has room for the ".unreadable-<time>" suffix.
    const QString name = QString(240, u'd') + QStringLiteral(".json");
    // The name has 245 characters and ".unreadable-" alone adds 12. That makes 257, over the 255
    // bytes that common Linux file systems allow for a name.
    const QString longPath = home.write(name, "{not json");
    test::LogCapture log;
    UserDefaults defaults(longPath);
    defaults.set(QStringLiteral("a"), 1);
    defaults.flush();

    // Even an explicit flush leaves the old bytes in place.
    EXPECT_EQ(readFile(longPath), QByteArray("{not json"));
    EXPECT_EQ(defaults.integer(QStringLiteral("a")), 1)
        << "the change still holds while the application runs";
    EXPECT_THAT(log.text(), HasSubstr("cannot be read and could not be moved aside; it is not overwritten"));

    // Once the file is gone there is nothing left to protect.
    ASSERT_TRUE(QFile::remove(longPath));
    // This change leads to a write of the whole store, so "a", which was held back in memory until
    // now, reaches the file together with "b".
    defaults.set(QStringLiteral("b"), 2);
    defaults.flush();
    EXPECT_EQ(UserDefaults(longPath).integer(QStringLiteral("a")), 1);
    EXPECT_EQ(UserDefaults(longPath).integer(QStringLiteral("b")), 2);
}

} // namespace
} // namespace tolva
