#include "core/conversations_file.h"

#include "core/conversation_coding.h"
#include "core/conversation_tool_calls.h"
#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QDir>
#include <QFileInfo>

namespace tolva {

ConversationsFile::ConversationsFile() : ConversationsFile(defaultPath()) {}

ConversationsFile::ConversationsFile(QString path) : path_(std::move(path)) {}

QString ConversationsFile::defaultPath() {
    return Paths::applicationSupport() + QStringLiteral("/conversations.json");
}

std::expected<std::optional<QList<Conversation>>, ConversationsFile::Failure> ConversationsFile::load() {
    loaded_ = true;
    const auto bytes = AtomicFile::read(path_);
    if (!bytes) {
        return std::unexpected(failLoad(bytes.error()));
    }
    if (!*bytes) {
        return std::optional<QList<Conversation>>();
    }
    auto decoded = decodeConversationsJson(**bytes);
    if (!decoded) {
        return std::unexpected(failLoad(decoded.error().description()));
    }
    // Calls the last session left running, or that an older version stored in a
    // shape providers refuse, are put right before anything sends them again.
    for (Conversation& conversation : *decoded) {
        ConversationToolCalls::repairStored(conversation.messages);
    }
    return std::optional(std::move(*decoded));
}

ConversationsFile::Failure ConversationsFile::failLoad(const QString& description) {
    qCCritical(TolvaLogger::persistence, "Failed to load conversations: %s", qUtf8Printable(description));
    unreadable_ = description;
    // Set it aside now rather than at the next save, so a crash in between
    // cannot leave it where a later launch's save would replace it.
    (void)setAsideUnreadable();
    return Failure{description};
}

std::expected<void, ConversationsFile::Failure>
ConversationsFile::save(const QList<Conversation>& conversations) {
    // A save with no load before it must not replace a file nobody has looked at.
    if (!loaded_) {
        (void)load();
    }
    if (!setAsideUnreadable()) {
        const QString why =
            QStringLiteral("%1 cannot be read and could not be moved aside; it is not overwritten")
                .arg(path_);
        qCCritical(TolvaLogger::persistence, "Failed to save conversations: %s", qUtf8Printable(why));
        return std::unexpected(Failure{why});
    }
    const auto written = write(conversations);
    if (!written) {
        qCCritical(TolvaLogger::persistence, "Failed to save conversations: %s",
                   qUtf8Printable(written.error()));
        return std::unexpected(Failure{written.error()});
    }
    return {};
}

std::expected<void, QString> ConversationsFile::write(const QList<Conversation>& conversations) const {
    // A call still running has no result yet; the file gets a stand-in for it, so
    // that a program killed before the call returns leaves a history that can be
    // sent again. Only the conversations concerned are copied.
    QList<Conversation> answered = conversations;
    for (qsizetype i = 0; i < answered.size(); ++i) {
        QList<Message> messages = answered.at(i).messages;
        if (ConversationToolCalls::answerOpenCalls(messages, ConversationToolCalls::kRunningResult)) {
            answered[i].messages = std::move(messages);
        }
    }
    // Written as it is encoded: the text of a long history never sits in memory whole.
    return AtomicFile::write(path_, [&answered](const AtomicFile::PieceSink& sink) {
        return writeConversationsJson(answered, sink);
    });
}

bool ConversationsFile::setAsideUnreadable() {
    if (!unreadable_) {
        return true;
    }
    // Gone meanwhile (the user removed it): nothing left to protect.
    if (QFileInfo::exists(path_) && !AtomicFile::moveAside(path_, *unreadable_, TolvaLogger::persistence())) {
        return false;
    }
    unreadable_.reset();
    return true;
}

} // namespace tolva
