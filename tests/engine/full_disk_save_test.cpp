// The conversations saved into a data folder on a full disk: the save fails with
// the system's own reason, the stored file stays whole, and once there is room
// again the next save succeeds.
#include "chat_view_model_harness.h"
#include "engine/chat_view_model.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/small_tmpfs.h"

#include <QFile>
#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using testing::HasSubstr;
using testing::Not;

// $XDG_DATA_HOME for the life of the object, put back afterwards.
class DataHome {
public:
    explicit DataHome(const QString& path) : saved_(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", path.toUtf8());
    }
    ~DataHome() { qputenv("XDG_DATA_HOME", saved_); }

private:
    QByteArray saved_;
};

// One stored conversation with a long message, in the stored form, and one
// without messages, which is not kept: the start's save writes the file again.
QByteArray longConversation(qsizetype characters) {
    return R"([{"id":"6B1E2C4A-0F3D-4E5B-9A7C-1D2E3F405162","title":"Long","messages":[{"id":"A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F","role":"user","content":")" +
           QByteArray(characters, 'x') +
           R"(","timestamp":0.25,"isBranch":false,"children":[]}],"createdAt":0,"updatedAt":0,"threads":[],"branches":[],"viewMode":"linear"},)"
           R"({"id":"7C2F3D5B-1A4E-4F6C-8B8D-2E3F40516273","title":"Empty","messages":[],"createdAt":0,"updatedAt":0,"threads":[],"branches":[],"viewMode":"linear"}])";
}

TEST(FullDiskSave, TheSaveErrorReadsNoSpaceLeftOnDeviceAndTheNextSaveSucceedsOnceThereIsRoom) {
    const test::SmallTmpfs disk(2 * 1024 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.reason().toStdString();
    }
    test::ViewModelHarness harness;
    const DataHome data(disk.path());
    harness.conversationsPath = ConversationsFile::defaultPath();
    ASSERT_TRUE(harness.conversationsPath.startsWith(disk.path()));
    const QByteArray stored = longConversation(700 * 1024);
    test::writeFile(harness.conversationsPath, stored);
    // What is left is less than the next whole file.
    const QString filler = disk.path() + QStringLiteral("/filler");
    test::writeFile(filler, QByteArray(1200 * 1024, 'f'));

    test::LogCapture log;
    ChatViewModel& vm = harness.start();
    harness.settle();
    EXPECT_THAT(log.text("com.tolva.app.persistence"), HasSubstr("Failed to save conversations: "));
    EXPECT_THAT(log.text("com.tolva.app.persistence"), HasSubstr("No space left on device"));
    EXPECT_THAT(log.text(), Not(HasSubstr("Unknown error")));
    EXPECT_EQ(test::readAll(harness.conversationsPath), stored);

    ASSERT_TRUE(QFile::remove(filler));
    QSignalSpy saves(&vm, &ChatViewModel::conversationsSaveFinished);
    vm.createNewConversation();
    harness.settle();
    ASSERT_FALSE(saves.isEmpty());
    EXPECT_TRUE(saves.last().at(0).toBool());
    const auto saved = harness.storedConversations();
    ASSERT_TRUE(saved) << saved.error().description().toStdString();
    ASSERT_EQ(saved->size(), 1);
    EXPECT_EQ(*saved, test::keptConversations(vm));
}

} // namespace
} // namespace tolva
