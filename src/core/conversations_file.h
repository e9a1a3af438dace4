#pragma once

#include "core/conversation.h"
#include "core/listed_conversation.h"
#include "core/stored_conversation.h"

#include <QList>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

namespace tolva {

// The one JSON file that holds every conversation. Loading finds the
// conversations in it without decoding their messages, and keeps the file open
// so they can be decoded when they are needed. A save writes the file whole and
// atomically; a conversation whose stored form is still current is copied from
// the file it was read from, byte for byte, and only the others are encoded.
//
// A file that exists but cannot be read or decoded is logged and moved aside
// before anything can replace it, so its conversations survive for the user to
// recover. When it cannot be moved, saves refuse to overwrite it.
//
//   ConversationsFile file;
//   if (auto loaded = file.load(); loaded && *loaded) conversations = **loaded;
//   ...
//   if (auto written = file.save(conversations)) ... adopt *written ...
class ConversationsFile {
public:
    struct Failure {
        QString description;
        // The save gave way to a newer one before it was done: nothing was
        // logged and the file stays as it was.
        bool gaveWay = false;
    };
    // Asked before each piece a save writes; true drops the save there.
    using GiveWay = std::function<bool()>;

    // One conversation as a save wrote it.
    struct Written {
        // Where it lies in the file just written, which is held open; none when
        // that file could not be opened again (the old stored forms stay valid).
        std::optional<StoredSpan> span;
        // The bytes hold the conversation as it was handed over: no stand-in was
        // written for a call still running.
        bool exact = true;
    };

    // The file in the application-support folder.
    ConversationsFile();
    explicit ConversationsFile(QString path);

    static QString defaultPath();
    const QString& path() const { return path_; }

    // The stored conversations, not decoded; no value when there is no file
    // (nothing to load, not a failure). A failure has been logged already; the
    // caller keeps the list it has.
    std::expected<std::optional<QList<ListedConversation>>, Failure> load();
    // The same, every conversation decoded (with its tool calls put right); the
    // first one that does not decode fails the load.
    std::expected<std::optional<QList<Conversation>>, Failure> loadDecoded();

    // Replaces the file with `conversations`, in order; one entry per
    // conversation. When the file holds them already as they are, in that
    // order, nothing is written and each keeps its place. A call without a
    // result yet is stored with ConversationToolCalls::kRunningResult. A failure
    // has been logged already; the file on disk is then the one last written in
    // full. A first save with no load before it loads first, so an unreadable
    // file is still set aside. When `giveWay` says so partway, the save stops,
    // leaves the file as it was and fails with Failure::gaveWay.
    std::expected<QList<Written>, Failure> save(const QList<ListedConversation>& conversations,
                                                const GiveWay& giveWay = {});
    // The same for conversations that are all decoded and not stored yet.
    std::expected<QList<Written>, Failure> saveDecoded(const QList<Conversation>& conversations);

    // The same JSON array written atomically to another file (an export): the
    // stored forms still current copied as they are, the others encoded. Nothing
    // is logged and the new file is not held.
    static std::expected<void, QString> writeCopy(const QString& path,
                                                  const QList<ListedConversation>& conversations);

private:
    // Logs a load failure and protects the file.
    Failure failLoad(const QString& description);
    // False while an unreadable file is still in the way.
    bool setAsideUnreadable();
    // Replaces the file atomically: the text goes to a temporary file beside it
    // that then takes its place, so a reader never sees half a file.
    std::expected<QList<Written>, Failure> write(const QList<ListedConversation>& conversations,
                                                 const GiveWay& giveWay);
    // Whether the file at path_ holds `conversations` already, each as it is
    // and in its place: writing it again would give the same conversations.
    bool holdsAsTheyAre(const QList<ListedConversation>& conversations) const;

    QString path_;
    bool loaded_ = false;
    // The file last read or written at path_, and how many conversations it holds.
    std::shared_ptr<const HeldFile> held_;
    qsizetype heldCount_ = 0;
    // Why the file at path_ is unreadable while it is still there to protect.
    std::optional<QString> unreadable_;
};

} // namespace tolva
