/*
 * Checks how attached files become part of a user message. The first tests call `fold` and
 * `section` directly on files written to a temporary folder: readable text is quoted inside a
 * fence, while other paths are named with or without a reason. The last test sends through the
 * view model and follows the same text from the pending list into the stored message and then into
 * the request.
 */
#include "agent_scenario.h"
#include "engine/message_attachments.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolva {
namespace {

using testing::HasSubstr;
using testing::Not;

class MessageAttachmentsTest : public testing::Test {
protected:
    // The `QFile` is destroyed on return, which flushes and closes it, so the bytes are on disk
    // before the code under test opens the path. The returned name includes the folder.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QTemporaryDir folder;
};

TEST_F(MessageAttachmentsTest, TextTravelsAsTextAndEverythingElseByItsPath) {
    const QString notes = write(QStringLiteral("notes.md"), "# Plan\nstep one");
    // The explicit length keeps the bytes after the NUL. Without it the array would end at "PK",
    // which is plain text, and the binary case would not be tested.
    const QString binary = write(QStringLiteral("blob.bin"), QByteArray("PK\0\3\4", 5));
    // A lone 0xE9 is "é" in Latin-1 but an incomplete sequence in UTF-8, so this file is expected
    // by its path alone.
    const QString latin1 = write(QStringLiteral("old.txt"), "caf\xE9");
    const QString missing = folder.filePath(QStringLiteral("gone.txt"));

    // `notes` is passed first and last, which is what the count of "# Plan" below relies on.
    const QString folded =
        MessageAttachments::fold(QStringLiteral("Look"), {notes, binary, latin1, missing, notes});
    EXPECT_TRUE(folded.startsWith(QStringLiteral("Look\n\n")));
    EXPECT_THAT(
        folded.toStdString(),
        HasSubstr(
            QStringLiteral("[Attached file: %1]\n```\n# Plan\nstep one\n```").arg(notes).toStdString()));
    EXPECT_THAT(folded.toStdString(),
                HasSubstr(QStringLiteral("[Attached file: %1]").arg(binary).toStdString()));
    // Not a byte of the binary file; the folder's random name may hold the same letters.
    EXPECT_THAT(QString(folded).remove(folder.path()).toStdString(), Not(HasSubstr("PK")));
    EXPECT_THAT(folded.toStdString(),
                HasSubstr(QStringLiteral("[Attached file: %1]").arg(latin1).toStdString()));
    EXPECT_THAT(
        folded.toStdString(),
        HasSubstr(QStringLiteral("[Attached file: %1 (could not be read)]").arg(missing).toStdString()));
    EXPECT_EQ(folded.count(QStringLiteral("# Plan")), 1) << "a file attached twice goes once";
    EXPECT_EQ(MessageAttachments::fold(QStringLiteral("Look"), {}), QStringLiteral("Look"));
}

TEST_F(MessageAttachmentsTest, FoldersAndFifosAreNeverOpenedForReading) {
    const QString fifo = folder.filePath(QStringLiteral("pipe"));
    // Asserted, because without the FIFO the loop below would be testing a missing path instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Reading a FIFO without a writer would block the send for ever.
    for (const QString& path : {folder.path(), fifo}) {
        EXPECT_EQ(MessageAttachments::section(path),
                  QStringLiteral("[Attached path: %1 (not a regular file; not read)]").arg(path));
    }
}

TEST_F(MessageAttachmentsTest, LongFilesAreCutAtTheCapOnACharacterBoundary) {
    // "é" is two bytes; the cap falls inside one of them.
    QByteArray bytes(MessageAttachments::kMaxTextBytes - 1, 'a');
    // The first byte of "é" is the last one inside the cap and its second byte is the first one
    // outside, so a cut by bytes alone would leave half a character.
    bytes.append("\xC3\xA9 tail");
    const QString section = MessageAttachments::section(write(QStringLiteral("big.log"), bytes));
    EXPECT_THAT(section.toStdString(), HasSubstr("[Cut off after the first 256 KB.]"));
    EXPECT_THAT(section.toStdString(), Not(HasSubstr("tail")));
    // The kept text is one byte shorter than the cap: the whole "é" is dropped, and the closing
    // fence follows on a new line.
    EXPECT_TRUE(
        section.contains(QString(MessageAttachments::kMaxTextBytes - 1, u'a') + QStringLiteral("\n```\n")));
    EXPECT_FALSE(section.contains(QChar(0xE9)));

    // A file of exactly the cap's size is complete, so the cut-off note must not appear. This
    // guards the comparison at the boundary.
    const QString exact = MessageAttachments::section(
        write(QStringLiteral("exact.txt"), QByteArray(MessageAttachments::kMaxTextBytes, 'b')));
    EXPECT_THAT(exact.toStdString(), Not(HasSubstr("Cut off")));
}

TEST_F(MessageAttachmentsTest, AFenceInTheFileCannotCloseTheSection) {
    const QString section = MessageAttachments::section(write(QStringLiteral("a.md"), "```\ncode\n````\n"));
    // The longest run of backticks in the file is four, so the fence has five. The file already
    // ends in a newline, and no blank line is expected before the closing fence.
    EXPECT_THAT(section.toStdString(), HasSubstr("\n`````\n```\ncode\n````\n`````"));
}

class SendingAttachments : public test::AgentScenario {};

TEST_F(SendingAttachments, TheUserMessageCarriesThemAndTheyClearAfterTheSend) {
    QTemporaryDir folder;
    QFile text(folder.filePath(QStringLiteral("todo.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("buy milk");
    text.close();
    const QString image = folder.filePath(QStringLiteral("shot.png"));
    QFile png(image);
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    // The length of 10 covers the eight signature bytes and the two NULs, which a plain C string
    // would lose.
    png.write(QByteArray("\x89PNG\r\n\x1A\n\0\0", 10));
    png.close();

    start();
    QSignalSpy cleared(&vm(), &ChatViewModel::pendingAttachmentsChanged);
    vm().setPendingAttachments({text.fileName(), image});
    script(test::SseScript::answer(QStringLiteral("Noted.")));
    send(QStringLiteral("Read these"));

    ASSERT_FALSE(messages().isEmpty());
    const QString content = messages().first().content;
    EXPECT_TRUE(content.startsWith(QStringLiteral("Read these\n\n")));
    EXPECT_THAT(content.toStdString(), HasSubstr("buy milk"));
    EXPECT_THAT(content.toStdString(),
                HasSubstr(QStringLiteral("[Attached file: %1]").arg(image).toStdString()));
    EXPECT_TRUE(vm().pendingAttachments().isEmpty());
    // One signal comes from setting the two attachments and one from clearing them on the send.
    EXPECT_EQ(cleared.size(), 2);
    // The last sent text stays as typed, without the folded files that the stored message carries.
    EXPECT_EQ(vm().lastSentText(), QStringLiteral("Read these"));
    ASSERT_TRUE(finishRuns());
    const QJsonArray sent = requestMessages(0);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_THAT(sent.last()[QStringLiteral("content")].toString().toStdString(), HasSubstr("buy milk"));
}

} // namespace
} // namespace tolva
