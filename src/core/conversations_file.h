#pragma once

#include "core/conversation.h"

#include <QList>
#include <QString>
#include <expected>
#include <optional>

namespace tolva {

// The one JSON file that holds every conversation, read once at start-up and
// rewritten whole and atomically on each save.
//
// A file that exists but cannot be read or decoded is logged and moved aside
// before anything can replace it, so its conversations survive for the user to
// recover. When it cannot be moved, saves refuse to overwrite it.
//
//   ConversationsFile file;
//   if (auto loaded = file.load(); loaded && *loaded) conversations = **loaded;
//   ...
//   file.save(conversations);
class ConversationsFile {
public:
    struct Failure {
        QString description;
    };

    // The file in the application-support folder.
    ConversationsFile();
    explicit ConversationsFile(QString path);

    static QString defaultPath();
    const QString& path() const { return path_; }

    // The stored conversations; no value when there is no file (nothing to load,
    // not a failure). A failure has been logged already; the caller keeps the
    // list it has. Tool calls stored as still running come back answered as
    // interrupted (ConversationToolCalls::repairStored).
    std::expected<std::optional<QList<Conversation>>, Failure> load();

    // Replaces the file with `conversations`, a call without a result yet stored
    // with ConversationToolCalls::kRunningResult. A failure has been logged already;
    // the file on disk is then the one last written in full. A first save with no
    // load before it loads first, so an unreadable file is still set aside.
    std::expected<void, Failure> save(const QList<Conversation>& conversations);

private:
    // Logs a load failure and protects the file.
    Failure failLoad(const QString& description);
    // False while an unreadable file is still in the way.
    bool setAsideUnreadable();
    // Replaces the file atomically: the text goes to a temporary file beside it
    // that then takes its place, so a reader never sees half a file.
    std::expected<void, QString> write(const QList<Conversation>& conversations) const;

    QString path_;
    bool loaded_ = false;
    // Why the file at path_ is unreadable while it is still there to protect.
    std::optional<QString> unreadable_;
};

} // namespace tolva
