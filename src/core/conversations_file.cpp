#include "core/conversations_file.h"

#include "core/conversation_coding.h"
#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    // Unbuffered, so a piece that cannot be written (a full disk) fails here and
    // not inside commit(), which would replace the file with a cut-off one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return std::unexpected(QStringLiteral("cannot open %1 for writing: %2").arg(path_, file.errorString()));
    }
    // Written as it is encoded: the text of a long history never sits in memory whole.
    const bool written = writeConversationsJson(conversations, [&file](QByteArrayView piece) {
        return file.write(piece.data(), piece.size()) == piece.size();
    });
    if (!written) {
        const QString error = file.errorString();
        file.cancelWriting();
        return std::unexpected(QStringLiteral("cannot write %1: %2").arg(path_, error));
    }
    if (!file.commit()) {
        return std::unexpected(QStringLiteral("cannot replace %1: %2").arg(path_, file.errorString()));
    }
    return {};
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
