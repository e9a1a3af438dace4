// The conversations file read without decoding its messages, saved by copying
// what did not change, and searched in its stored bytes.
#include "core/conversation_coding.h"
#include "core/conversation_search.h"
#include "core/conversation_tool_calls.h"
#include "core/conversations_file.h"
#include "core/conversations_file_index.h"
#include "core/stored_form_reader.h"
#include "os/atomic_file.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temporary_home.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolva {
namespace {

using test::readAll;

// The name is joined to the directory as it stands, so it carries its extension: `minimal.json` is
// read from under `conversations/`.
QByteArray fixture(const QString& name) {
    return readAll(test::fixturePath(QStringLiteral("conversations/")) + name);
}

// The file's conversations as the index finds them, the bytes fed in pieces of
// `pieceSize`.
std::expected<QList<StoredConversation>, QString>
indexInPieces(const std::shared_ptr<const HeldFile>& file, const QByteArray& bytes, qsizetype pieceSize) {
    // The index gets the held file beside the bytes, so the spans it finds can later be decoded
    // from that file. The bytes fed must therefore be the file's own, from its first byte on.
    ConversationsFileIndex index(file);
    // The last piece is whatever is left: 10 bytes in pieces of 7 go in as 7 and 3. `pieceSize`
    // has to be above zero, or `at` would not move.
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        index.feed(QByteArrayView(bytes).sliced(at, std::min(pieceSize, bytes.size() - at)));
    }
    return index.finish();
}

// Escapes around quotes and backslashes at the ends of strings, a key written
// with an escape, and white space between everything.
const QByteArray kAwkwardFile = R"( [
  {"id" : "6B1E2C4A-0F3D-4E5B-9A7C-1D2E3F405162", "title" : "ends in \\",
   "m\u0065ssages" : [ {"id":"A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E7F","role":"user",
     "content":"say \"hi\" \\\" [ { \\","timestamp":0.25,"isBranch":false,"children":[]},
     {"id":"A0B1C2D3-E4F5-4607-8819-2A3B4C5D6E80","role":"assistant","content":"]}","timestamp":1,
     "isBranch":false,"children":[],"toolCalls":[]} ],
   "createdAt" : 0, "updatedAt" : -1, "threads" : [], "branches" : [], "viewMode" : "linear"},
  {"title":"\"quoted\"","id":"0D9C8B7A-6958-4A3B-9C2D-1E0F2A3B4C5D","messages":[],"createdAt":5,
   "updatedAt":6,"threads":[],"branches":[],"viewMode":"threaded","extra":{"messages":[1,2]}}
] )";

TEST(ConversationsFileIndex, FindsWhatAFullDecodeFindsWhereverThePiecesBreak) {
    test::TemporaryHome home;
    // The awkward file and the fixtures cover key order, absent optionals and escapes. The third
    // begins with a UTF-8 byte order mark, and the last holds no conversation, where only the
    // sizes are left to compare.
    const QList<QByteArray> files{
        fixture(QStringLiteral("several.json")), fixture(QStringLiteral("several-sorted-keys.json")),
        "\xEF\xBB\xBF" + fixture(QStringLiteral("null-optionals.json")), kAwkwardFile, "[]"};
    for (const QByteArray& bytes : files) {
        const auto file = HeldFile::open(home.write(QStringLiteral("conversations.json"), bytes));
        ASSERT_TRUE(file.has_value());
        // The decoder gets the text without the three bytes of the mark, while the index is fed
        // them. Offsets in a span count from the start of the file, mark included, as the decode
        // from the span below would otherwise begin three bytes off.
        auto expected = decodeConversationsJson(bytes.startsWith("\xEF") ? bytes.mid(3) : bytes);
        ASSERT_TRUE(expected.has_value()) << expected.error().description().toStdString();
        for (const qsizetype pieceSize : {qsizetype(1), qsizetype(7), bytes.size()}) {
            SCOPED_TRACE(bytes.left(40).toStdString() + " in pieces of " + std::to_string(pieceSize));
            const auto stored = indexInPieces(*file, bytes, pieceSize);
            ASSERT_TRUE(stored.has_value()) << stored.error().toStdString();
            ASSERT_EQ(stored->size(), expected->size());
            for (qsizetype i = 0; i < stored->size(); ++i) {
                Conversation whole = expected->at(i);
                // The count is compared before `repairStored` runs on the messages, so it is the
                // number of messages as they stand in the file.
                EXPECT_EQ(stored->at(i).messageCount, whole.messages.size());
                Conversation header = whole;
                header.messages.clear();
                EXPECT_EQ(stored->at(i).header, header);
                // `decodeStoredConversation` returns the messages as `repairStored` leaves them,
                // which `decodeConversationsJson` does not promise here. The expected side goes
                // through the same repair, or a file with tool calls could differ for that alone.
                ConversationToolCalls::repairStored(whole.messages);
                EXPECT_EQ(decodeStoredConversation(stored->at(i).span), whole);
            }
        }
    }
}

TEST(ConversationsFileIndex, FailsTheFileWhereAFullDecodeWould) {
    const QByteArray minimal = fixture(QStringLiteral("minimal.json"));
    // Apart from the first two, the cases are made from one good file by cutting or replacing
    // bytes, and the replacements need its compact spelling, without a space after a colon. The
    // last turns `"title":"T"` into `"title":1,"x":"T"`, which is still JSON but has a number for
    // its title. The one with `{"x":[` wraps the message list in an object, again sound JSON of
    // the wrong shape.
    const QList<QByteArray> unreadable{
        fixture(QStringLiteral("not-an-array.json")),
        "[1]",
        minimal + " x",
        minimal.left(minimal.size() - 1),
        minimal.left(minimal.size() - 1) + ",]",
        "[" + minimal.mid(1, minimal.size() - 2) + " " + minimal.mid(1),
        QByteArray(minimal).replace("\"messages\":", "\"talk\":"),
        QByteArray(minimal)
            .replace("\"messages\":[", "\"messages\":{\"x\":[")
            .replace("}],\"createdAt\"", "}]},\"createdAt\""),
        QByteArray(minimal).replace("\"viewMode\":\"linear\"", "\"viewMode\":\"Linear\""),
        QByteArray(minimal).replace("\"title\":", "\"title\":1,\"x\":"),
    };
    test::TemporaryHome home;
    for (const QByteArray& bytes : unreadable) {
        SCOPED_TRACE(bytes.toStdString());
        // This also guards the list above: a replacement that matched nothing would leave the good
        // file as it was, and the full decode would succeed and stop the test here.
        ASSERT_FALSE(decodeConversationsJson(bytes).has_value());
        const auto file = HeldFile::open(home.write(QStringLiteral("conversations.json"), bytes));
        ASSERT_TRUE(file.has_value());
        EXPECT_FALSE(ConversationsFileIndex::of(*file).has_value());
    }
    // A fault inside the messages shows when they are decoded.
    for (const QString& name :
         {QStringLiteral("missing-is-branch.json"), QStringLiteral("unknown-role.json")}) {
        const auto file = HeldFile::open(home.write(QStringLiteral("conversations.json"), fixture(name)));
        const auto stored = ConversationsFileIndex::of(*file);
        ASSERT_TRUE(stored.has_value()) << name.toStdString();
        // The index passes over the inside of the messages, so the span exists although its
        // messages cannot be decoded. The path handed in is put before the place of the fault,
        // which gives `[0].messages[0]` and then what differs between the two files.
        const auto decoded = decodeStoredConversation(stored->first().span, QStringLiteral("[0]"));
        ASSERT_FALSE(decoded.has_value());
        EXPECT_TRUE(decoded.error().startsWith(QStringLiteral("[0].messages[0]")))
            << decoded.error().toStdString();
    }
}

// Each conversation of a fixture read straight from its text, beside the
// decoder over the parsed JSON.
TEST(StoredFormReader, ReadsWhatTheDecoderReadsAndFailsWhereItFails) {
    // Sound and faulty fixtures stand together, with no mark of which is which: the decoder over
    // the parsed JSON settles what is expected, and the reader has to agree with it.
    const QStringList names{
        QStringLiteral("several.json"),           QStringLiteral("several-sorted-keys.json"),
        QStringLiteral("null-optionals.json"),    QStringLiteral("extra-key.json"),
        QStringLiteral("lower-case-uuids.json"),  QStringLiteral("empty-tool-calls.json"),
        QStringLiteral("missing-is-branch.json"), QStringLiteral("missing-children.json"),
        QStringLiteral("unknown-role.json"),      QStringLiteral("mistyped-value.json"),
        QStringLiteral("bad-uuid.json")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QJsonArray conversations = QJsonDocument::fromJson(fixture(name)).array();
        // Text that does not parse gives an empty array, and the loop below would then pass
        // without having compared anything.
        ASSERT_FALSE(conversations.isEmpty());
        for (qsizetype i = 0; i < conversations.size(); ++i) {
            const QString path = QStringLiteral("[%1]").arg(i);
            // The reader takes the text of one object, not of the list, so each conversation is
            // written out again by itself. It then has Qt's order of keys and its indentation, not
            // those of the fixture.
            const QByteArray text =
                QJsonDocument(conversations.at(i).toObject()).toJson(QJsonDocument::Indented);
            const auto expected = decodeConversation(conversations.at(i), path);
            const auto read = readStoredConversation(text, path);
            // The message is built only when the two disagree, so exactly one of them holds an
            // error. If `read` has a value the error is in `expected`, and the other way round;
            // `error()` must not be asked of the side that has a value.
            ASSERT_EQ(read.has_value(), expected.has_value())
                << (read ? expected.error().description() : read.error().description()).toStdString();
            if (expected) {
                EXPECT_EQ(*read, *expected);
            } else {
                // Only the place of the fault has to match; the wording may differ between the
                // two.
                EXPECT_EQ(read.error().path, expected.error().path);
            }
        }
    }
    // Every member the decoder keeps, the fast reader keeps: the thought
    // signatures of a message and of a call included.
    {
        // Qt's JSON values are copies once taken out, so an edit reaches the conversation only
        // when each level is put back: the call into its list, the list into its message, the
        // message into the messages, and those into the conversation.
        QJsonObject conversation =
            QJsonDocument::fromJson(fixture(QStringLiteral("several.json"))).array().at(0).toObject();
        QJsonArray messages = conversation.value(QStringLiteral("messages")).toArray();
        for (qsizetype i = 0; i < messages.size(); ++i) {
            QJsonObject message = messages.at(i).toObject();
            message.insert(QStringLiteral("thoughtSignature"), QStringLiteral("message-%1").arg(i));
            QJsonArray calls = message.value(QStringLiteral("toolCalls")).toArray();
            for (qsizetype c = 0; c < calls.size(); ++c) {
                QJsonObject call = calls.at(c).toObject();
                call.insert(QStringLiteral("thoughtSignature"), QStringLiteral("call-%1").arg(c));
                calls.replace(c, call);
            }
            // Without this test a message that had no `toolCalls` would gain an empty list, and
            // the input would no longer be the fixture with signatures added.
            if (!calls.isEmpty()) {
                message.insert(QStringLiteral("toolCalls"), calls);
            }
            messages.replace(i, message);
        }
        conversation.insert(QStringLiteral("messages"), messages);
        const auto expected = decodeConversation(conversation, QStringLiteral("[0]"));
        ASSERT_TRUE(expected.has_value());
        // Equality alone would also hold if both readers dropped the key, so the decoder's own
        // result is checked for one signature first.
        ASSERT_EQ(expected->messages.first().thoughtSignature, QStringLiteral("message-0"));
        const auto read = readStoredConversation(QJsonDocument(conversation).toJson(), QStringLiteral("[0]"));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, *expected);
    }
    // Text that is not JSON, or not one object, fails too.
    for (const QByteArray& text :
         {QByteArray("{\"id\":"), QByteArray("[]"), QByteArray("{} {}"), QByteArray("{\"id\":01}")}) {
        // The cases are a text cut off after a key, a list in place of an object, a second object
        // after the first, and a number with a leading zero, which JSON does not allow.
        EXPECT_FALSE(readStoredConversation(text).has_value()) << text.toStdString();
    }
}

// A list long enough to be read in stretches at once reads as in one go, with
// white space and escapes anywhere, and its first fault is the one reported.
TEST(StoredFormReader, ALongMessageListReadsAndFailsAsInOneGo) {
    Conversation conversation = Conversation::make(QStringLiteral("long"), Date::fromReferenceSeconds(1));
    // The contents and the arguments of the calls hold brackets, braces, commas and quotes, so a
    // place to divide the list cannot be told from those characters alone: `"[{,}]"` is text here.
    // Every seventh message has a tool call, from 0 to 4998, so messages with and without a nested
    // list are mixed throughout.
    for (int i = 0; i < 5000; ++i) {
        Message message = Message::make(
            i % 3 == 0 ? Message::Role::user : Message::Role::assistant,
            QStringLiteral("message %1 says \"[{,}]\"\n").arg(i), std::nullopt,
            i % 7 == 0
                ? std::optional(QList<ToolCall>{{QStringLiteral("c%1").arg(i), QStringLiteral("read_file"),
                                                 QStringLiteral("{\"path\":\"a,b]\"}")}})
                : std::nullopt,
            Date::fromReferenceSeconds(i));
        conversation.messages.append(message);
    }
    const QJsonObject object = encodeConversation(conversation);
    // The compact form has no white space between tokens and the indented one has it around nearly
    // all of them. Both have to give the same conversation.
    for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
        const auto read = readStoredConversation(QJsonDocument(object).toJson(format), QStringLiteral("[2]"));
        ASSERT_TRUE(read.has_value()) << read.error().description().toStdString();
        EXPECT_EQ(*read, conversation);
    }

    QJsonArray messages = object.value(QStringLiteral("messages")).toArray();
    // Changes one key of one message in `messages`, and takes the key out when the value is
    // undefined. The message is a copy and has to be put back; `object` keeps its sound list,
    // which the broken text below is made from.
    const auto change = [&](qsizetype index, const QString& key, const QJsonValue& value) {
        QJsonObject message = messages.at(index).toObject();
        if (value.isUndefined()) {
            message.remove(key);
        } else {
            message.insert(key, value);
        }
        messages.replace(index, message);
    };
    // Two faults, far apart: the reader may come upon the one at 4200 first if it reads stretches
    // side by side, but it has to report the one at 3100, as a reader going from front to back
    // would.
    change(4200, QStringLiteral("isBranch"), QJsonValue::Undefined);
    change(3100, QStringLiteral("role"), QStringLiteral("nobody"));
    QJsonObject faulty = object;
    faulty.insert(QStringLiteral("messages"), messages);
    const auto expected = decodeConversation(faulty, QStringLiteral("[2]"));
    ASSERT_FALSE(expected.has_value());
    const auto read = readStoredConversation(QJsonDocument(faulty).toJson(), QStringLiteral("[2]"));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().path, expected.error().path);
    // The index is counted from the start of the whole list, not from the start of a stretch. It
    // is spelled out here so that the check does not rest on the decoder alone.
    EXPECT_EQ(read.error().path, QStringLiteral("[2].messages[3100].role"));

    // Broken text far into the list fails it.
    QByteArray broken = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // The added text does damage wherever it lands. Between tokens it is a key out of place, and
    // inside a string its quotes break the string apart. At nine tenths of the text, thousands of
    // sound messages come before it.
    broken.insert(broken.size() * 9 / 10, "\"x\":");
    EXPECT_FALSE(readStoredConversation(broken).has_value());
}

// How a tool call ended is kept with its message and read back by both readers;
// a message from before outcomes were kept, or with one this version does not
// know, reads as none, and its views judge by the text.
TEST(StoredFormReader, ToolOutcomesReadBackAndUnknownOnesReadAsNone) {
    Conversation conversation = Conversation::make(QStringLiteral("Outcomes"), Date::fromReferenceSeconds(1));
    // One message for each row of the table, in the table's order, with the outcome's stored name
    // as its content. A row added to the table is covered without a change here, but the positions
    // checked at the end of the test follow this order.
    for (const auto& [outcome, raw] : RawValues<ToolOutcome>::table) {
        Message message = Message::make(Message::Role::tool, QString::fromUtf16(raw.data(), raw.size()),
                                        QStringLiteral("c"), {}, Date::fromReferenceSeconds(2));
        message.toolOutcome = outcome;
        conversation.messages.append(message);
    }
    conversation.messages.append(Message::make(Message::Role::tool, QStringLiteral("old"),
                                               QStringLiteral("c"), {}, Date::fromReferenceSeconds(3)));
    const QByteArray encoded = encodeConversationsJson({conversation});
    // The message without an outcome was encoded too, so a count equal to the table's size shows
    // that an absent outcome writes no key. A null written for it would make the count one higher.
    EXPECT_EQ(encoded.count("\"toolOutcome\""), qsizetype(std::size(RawValues<ToolOutcome>::table)));
    const auto decoded = decodeConversationsJson(encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->first(), conversation);
    const QJsonArray array = QJsonDocument::fromJson(encoded).array();
    const auto read = readStoredConversation(QJsonDocument(array.first().toObject()).toJson());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, conversation);

    QByteArray later = encoded;
    // `postponed` stands for a name that is not in the table. The rest of the text is unchanged,
    // so any other difference after decoding would come from how the unknown name is handled.
    later.replace("\"toolOutcome\":\"denied\"", "\"toolOutcome\":\"postponed\"");
    const auto laterDecoded = decodeConversationsJson(later);
    ASSERT_TRUE(laterDecoded.has_value());
    const auto laterRead = readStoredConversation(
        QJsonDocument(QJsonDocument::fromJson(later).array().first().toObject()).toJson());
    ASSERT_TRUE(laterRead.has_value());
    for (const Conversation& c : {laterDecoded->first(), *laterRead}) {
        // Message 3 is the one whose `denied` was replaced. Its neighbour at 2 keeps its outcome,
        // so one unknown name costs neither the conversation nor the outcomes of other messages.
        EXPECT_EQ(c.messages.at(3).toolOutcome, std::nullopt);
        EXPECT_EQ(c.messages.at(2).toolOutcome, ToolOutcome::refused);
        EXPECT_EQ(c.messages.last().toolOutcome, std::nullopt);
    }
}

TEST(ConversationsFile, ASaveCopiesTheUnchangedConversationsAndEncodesOnlyTheChangedOnes) {
    test::TemporaryHome home;
    // Sorted keys, as no version of this program writes them: a conversation
    // copied keeps them, one encoded again does not.
    const QByteArray original = fixture(QStringLiteral("several-sorted-keys.json"));
    ConversationsFile file(home.write(QStringLiteral("conversations.json"), original));
    auto loaded = file.load();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    QList<ListedConversation> list = **loaded;
    ASSERT_EQ(list.size(), 3);
    // Both spans hold offsets into the file as it was loaded. They are kept to cut the expected
    // pieces out of `original` further down.
    const StoredSpan first = *list[0].stored();
    const StoredSpan third = *list[2].stored();

    Conversation changed = *list[1].load();
    changed.messages.append(Message::make(Message::Role::user, QStringLiteral("One more"), {}, {},
                                          Date::fromReferenceSeconds(1)));
    // The decoded conversation is handed back whole, so this entry has to be encoded anew, its
    // sorted keys giving way to the encoder's order.
    list[1].assign(changed);
    // A new title alone: the messages stay as they are stored, undecoded.
    list[2].setTitle(QStringLiteral("Renamed"));
    ASSERT_FALSE(list[2].isDecoded());

    const auto written = file.save(list);
    ASSERT_TRUE(written.has_value());
    const QByteArray saved = readAll(file.path());
    const QByteArray firstBytes = original.mid(first.offset, first.length);
    Conversation renamedHeader = list[2].header();
    // `messagesOffset` counts from the start of the file, not from the start of the conversation,
    // so it can be used on `original` directly.
    const QByteArray thirdMessages = original.mid(third.messagesOffset, third.messagesLength);
    // The three entries take three ways: the first is copied byte for byte, the second encoded in
    // full, and the third given a new header around its old message bytes. They are joined by bare
    // commas, so white space between conversations in the old file is not carried over.
    EXPECT_EQ(saved, "[" + firstBytes + "," + encodeStoredConversation(changed).text + "," +
                         encodeStoredConversation(renamedHeader, thirdMessages).text + "]");

    // Where the save says each one went, the new file holds it.
    ASSERT_EQ(written->size(), 3);
    QList<Conversation> expected{*list[0].load(), changed, *list[2].load()};
    // The expected value comes from the list under test, so the new title is checked by itself: a
    // rename that was lost would otherwise agree with its own mistake.
    EXPECT_EQ(expected[2].title, QStringLiteral("Renamed"));
    for (qsizetype i = 0; i < 3; ++i) {
        ASSERT_TRUE(written->at(i).span.has_value());
        EXPECT_TRUE(written->at(i).exact);
        EXPECT_EQ(decodeStoredConversation(*written->at(i).span), expected[i]);
    }
    // A new object on the same path has nothing from the earlier load or save, so this shows what
    // the file itself holds.
    const auto reloaded = ConversationsFile(file.path()).loadDecoded();
    ASSERT_TRUE(reloaded.has_value() && reloaded->has_value());
    EXPECT_EQ(**reloaded, expected);
}

// A save of what the file holds already, each conversation in its place, leaves
// the file alone; a new order, one fewer, or a file put at the path by someone
// else is written.
TEST(ConversationsFile, ASaveOfWhatTheFileHoldsAsItIsWritesNothing) {
    test::TemporaryHome home;
    const QByteArray original = fixture(QStringLiteral("several-sorted-keys.json"));
    ConversationsFile file(home.write(QStringLiteral("conversations.json"), original));
    // A file put in place of another has its own inode number, so an unchanged number shows that
    // no new file was put there. Comparing the contents could not tell that from a rewrite with
    // the same bytes.
    const auto inode = [&] {
        struct stat status{};
        return ::stat(QFile::encodeName(file.path()).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    auto loaded = file.load();
    ASSERT_TRUE(loaded.has_value() && loaded->has_value());
    const QList<ListedConversation> list = **loaded;
    const ino_t before = inode();

    const auto kept = file.save(list);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(inode(), before);
    ASSERT_EQ(kept->size(), 3);
    // A save that writes nothing still answers with a span for each conversation, and the caller
    // can use it as after a real write.
    for (qsizetype i = 0; i < 3; ++i) {
        ASSERT_TRUE(kept->at(i).span.has_value());
        EXPECT_EQ(decodeStoredConversation(*kept->at(i).span), *list[i].load());
    }

    // The first list has the same three in another order, the second has two. By the second save
    // the file holds the first list, so the entries, loaded from the original, have to be found
    // through a file replaced since.
    const QList<ListedConversation> changes[] = {{list[1], list[0], list[2]}, {list[0], list[1]}};
    for (const QList<ListedConversation>& changed : changes) {
        ASSERT_TRUE(file.save(changed).has_value());
        const auto reloaded = ConversationsFile(file.path()).loadDecoded();
        ASSERT_TRUE(reloaded.has_value() && reloaded->has_value());
        ASSERT_EQ((*reloaded)->size(), changed.size());
        EXPECT_EQ((*reloaded)->first().id, changed.first().id());
    }

    // The list as the last save left it, and another file put in its place.
    auto current = file.load();
    ASSERT_TRUE(current.has_value() && current->has_value());
    ASSERT_TRUE(AtomicFile::write(file.path(), original).has_value());
    ASSERT_TRUE(file.save(**current).has_value());
    const auto reloaded = ConversationsFile(file.path()).loadDecoded();
    ASSERT_TRUE(reloaded.has_value() && reloaded->has_value());
    // The foreign file holds three conversations, so a size of 3 would mean that the save trusted
    // what it remembered and left that file in place.
    EXPECT_EQ((*reloaded)->size(), 2);
}

TEST(HeldFile, ReadsTheFileItOpenedAfterAReplacementAndRefusesOneChangedInPlace) {
    test::TemporaryHome home;
    const QString path = home.write(QStringLiteral("held.json"), "first version");
    const auto held = HeldFile::open(path);
    ASSERT_TRUE(held.has_value());
    ASSERT_TRUE(AtomicFile::write(path, "second").has_value());
    // `first ` takes 6 bytes and `version` 7, so the range ends exactly at the end of the 13
    // bytes. The new file at the path has only 6 bytes and could not give it. A range one byte
    // longer fails instead of returning less.
    EXPECT_EQ((*held)->read(6, 7).value_or(QByteArray()), "version");
    EXPECT_FALSE((*held)->read(6, 8).has_value());

    const auto second = HeldFile::open(path);
    ASSERT_TRUE(second.has_value());
    QFile inPlace(path);
    // Opening for reading and writing neither empties the file nor makes a new one, so the bytes
    // change in the very file that is held.
    ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite));
    inPlace.write("SECOND, longer");
    inPlace.close();
    // The range asked for still exists, as the file grew from 6 to 14 bytes. The read has to fail
    // because the file changed, not because bytes are missing.
    EXPECT_FALSE((*second)->read(0, 6).has_value());
}

// A long conversation decoded from the file held open, not from the path: the
// file put in its place by an atomic save leaves it readable, one cut short in
// place while the messages are decoded from its pages fails the decode (the
// process lives), and so does every later decode of that file.
TEST(StoredConversationDecoding, DecodesFromTheHeldFileAndFailsOneCutShortUnderTheDecode) {
    Conversation conversation = Conversation::make(QStringLiteral("long"), Date::fromReferenceSeconds(1));
    for (int i = 0; i < 3000; ++i) {
        conversation.messages.append(
            Message::make(i % 2 == 0 ? Message::Role::user : Message::Role::assistant,
                          QStringLiteral("message %1\n \"quoted\"").arg(i), std::nullopt, std::nullopt,
                          Date::fromReferenceSeconds(i)));
    }
    test::TemporaryHome home;
    const QString path =
        home.write(QStringLiteral("conversations.json"), encodeConversationsJson({conversation}));
    const auto file = HeldFile::open(path);
    ASSERT_TRUE(file.has_value());
    const auto stored = ConversationsFileIndex::of(*file);
    ASSERT_TRUE(stored.has_value() && stored->size() == 1);
    const StoredSpan& span = stored->first().span;

    // The path now leads to an empty list, so a decode that went back to the path could not give
    // the conversation.
    ASSERT_TRUE(AtomicFile::write(path, encodeConversationsJson({})).has_value());
    EXPECT_EQ(decodeStoredConversation(span), conversation);

    const auto cut =
        HeldFile::open(home.write(QStringLiteral("cut.json"), encodeConversationsJson({conversation})));
    ASSERT_TRUE(cut.has_value());
    // The second file was written from the same conversation, so the offset and length found in
    // the first fit it, and it needs no index of its own.
    const StoredSpan cutSpan{.file = *cut, .offset = span.offset, .length = span.length};
    std::optional<Decoded<Conversation>> decoded;
    // The file is cut inside the callback, before the lent bytes are read, so the view still
    // covers the full length while the file has lost more than half of it. What `lend` returns
    // afterwards tells whether the bytes stayed good; the outcome of the reader inside does not.
    const auto lent = (*cut)->lend(cutSpan.offset, cutSpan.length, [&](QByteArrayView bytes) {
        QFile writer((*cut)->path());
        ASSERT_TRUE(writer.open(QIODevice::ReadWrite));
        ASSERT_TRUE(writer.resize(cutSpan.length / 2));
        decoded = readStoredConversation(bytes);
    });
    // A failed assertion in the callback leaves only the callback. `decoded` is set in its last
    // statement, so a value here shows that the cut was made and the read came to an end.
    ASSERT_TRUE(decoded.has_value());
    ASSERT_FALSE(lent.has_value());
    const auto again = decodeStoredConversation(cutSpan);
    ASSERT_FALSE(again.has_value());
    for (const QString& error : {lent.error(), again.error()}) {
        EXPECT_TRUE(error.contains(QStringLiteral("changed in place"))) << error.toStdString();
    }
}

TEST(ConversationSearch, FindsTheTextInStoredBytesAsInDecodedMessages) {
    test::TemporaryHome home;
    Conversation conversation =
        Conversation::make(QStringLiteral("Release notes"), Date::fromReferenceSeconds(0));
    conversation.messages = {
        Message::make(Message::Role::user, QStringLiteral("Why does the Build \"fail\"\non CI?"), {}, {},
                      Date::fromReferenceSeconds(1)),
        Message::make(Message::Role::assistant, QStringLiteral(u"Die Größe der Datei — ÄRGER"), {},
                      QList<ToolCall>{
                          {QStringLiteral("call_zebra"), QStringLiteral("read_file"), QStringLiteral("{}")}},
                      Date::fromReferenceSeconds(2)),
    };
    const QString path =
        home.write(QStringLiteral("conversations.json"), encodeConversationsJson({conversation}));
    auto stored = ConversationsFile(path).load();
    ASSERT_TRUE(stored.has_value() && stored->has_value());
    // The same conversation twice, once as bytes in the file and once as messages in memory. Each
    // case below has to give one answer for both.
    const ListedConversation undecoded = (*stored)->first();
    const ListedConversation decoded(conversation);

    struct Case {
        QString text;
        bool found;
    };
    // Case is ignored, also beyond ASCII, but `SS` does not match `ß`. Quotes and line breaks are
    // stored as escapes, yet are searched as the characters they mean: a quote, a line break and
    // `on` are found although the file has `\"\non`. The empty text finds nothing, although it is
    // contained in every string.
    const QList<Case> cases{
        {QStringLiteral("build"), true},
        {QStringLiteral("BUILD \"FAIL\""), true},
        {QStringLiteral("\"\non"), true},
        {QStringLiteral("release"), true},
        {QStringLiteral(u"ärger"), true},
        {QStringLiteral(u"GRÖSSE"), false},
        {QStringLiteral(u"größe der"), true},
        // Keys, identifiers and tool calls are not searched.
        {QStringLiteral("content"), false},
        {QStringLiteral("zebra"), false},
        {QStringLiteral("isBranch"), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const ConversationSearch search(c.text);
        EXPECT_EQ(search.mentions(undecoded), c.found);
        EXPECT_EQ(search.mentions(decoded), c.found);
    }
    // The searches must not have decoded the messages on the way, or the cases above would have
    // compared decoded messages with decoded messages.
    EXPECT_FALSE(undecoded.isDecoded());
}

} // namespace
} // namespace tolva
