#include "core/conversations_file.h"

#include "core/conversation_coding.h"
#include "core/conversation_tool_calls.h"
#include "core/conversations_file_index.h"
#include "core/uuid_text.h"
#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QDir>
#include <QFileInfo>
#include <functional>

namespace tolva {

ConversationsFile::ConversationsFile() : ConversationsFile(defaultPath()) {}

ConversationsFile::ConversationsFile(QString path) : path_(std::move(path)) {}

QString ConversationsFile::defaultPath() {
    return Paths::applicationSupport() + QStringLiteral("/conversations.json");
}

std::expected<std::optional<QList<ListedConversation>>, ConversationsFile::Failure>
ConversationsFile::load() {
    loaded_ = true;
    held_.reset();
    AtomicFile::removeStaleTemporaries(path_, TolvaLogger::persistence());
    if (!QFileInfo::exists(path_)) {
        return std::optional<QList<ListedConversation>>();
    }
    const auto file = HeldFile::open(path_);
    if (!file) {
        return std::unexpected(failLoad(file.error()));
    }
    auto stored = ConversationsFileIndex::of(*file);
    if (!stored) {
        return std::unexpected(failLoad(stored.error()));
    }
    held_ = *file;
    heldCount_ = stored->size();
    QList<ListedConversation> listed;
    listed.reserve(stored->size());
    for (StoredConversation& conversation : *stored) {
        listed.append(ListedConversation(std::move(conversation)));
    }
    return std::optional(std::move(listed));
}

std::expected<std::optional<QList<Conversation>>, ConversationsFile::Failure>
ConversationsFile::loadDecoded() {
    auto listed = load();
    if (!listed) {
        return std::unexpected(listed.error());
    }
    if (!*listed) {
        return std::optional<QList<Conversation>>();
    }
    QList<Conversation> decoded;
    decoded.reserve((*listed)->size());
    for (const ListedConversation& conversation : **listed) {
        auto loaded = conversation.load();
        if (!loaded) {
            qCCritical(TolvaLogger::persistence, "Failed to load conversations: %s",
                       qUtf8Printable(loaded.error()));
            return std::unexpected(Failure{loaded.error()});
        }
        decoded.append(std::move(*loaded));
    }
    return std::optional(std::move(decoded));
}

ConversationsFile::Failure ConversationsFile::failLoad(const QString& description) {
    qCCritical(TolvaLogger::persistence, "Failed to load conversations: %s", qUtf8Printable(description));
    unreadable_ = description;
    // Set it aside now rather than at the next save, so a crash in between
    // cannot leave it where a later launch's save would replace it.
    (void)setAsideUnreadable();
    return Failure{description};
}

std::expected<QList<ConversationsFile::Written>, ConversationsFile::Failure>
ConversationsFile::saveDecoded(const QList<Conversation>& conversations) {
    QList<ListedConversation> listed;
    listed.reserve(conversations.size());
    for (const Conversation& conversation : conversations) {
        listed.append(ListedConversation(conversation));
    }
    return save(listed);
}

std::expected<QList<ConversationsFile::Written>, ConversationsFile::Failure>
ConversationsFile::save(const QList<ListedConversation>& conversations, const GiveWay& giveWay) {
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
    // A save where nothing stored changed (a new empty conversation, a selection)
    // would copy the whole file onto itself.
    if (holdsAsTheyAre(conversations)) {
        QList<Written> kept(conversations.size());
        for (qsizetype i = 0; i < conversations.size(); ++i) {
            kept[i].span = conversations.at(i).stored();
        }
        return kept;
    }
    auto written = write(conversations, giveWay);
    if (!written && !written.error().gaveWay) {
        qCCritical(TolvaLogger::persistence, "Failed to save conversations: %s",
                   qUtf8Printable(written.error().description));
    }
    return written;
}

namespace {

// The text of one conversation that is not copied as it is stored.
struct EncodedEntry {
    StoredConversationText text;
    bool exact = true;
};

std::expected<EncodedEntry, QString> encodeEntry(const ListedConversation& conversation) {
    if (const Conversation* decoded = conversation.decoded()) {
        // A call still running has no result yet; the file gets a stand-in for
        // it, so that a program killed before the call returns leaves a history
        // that can be sent again.
        QList<Message> messages = decoded->messages;
        if (ConversationToolCalls::answerOpenCalls(messages, ConversationToolCalls::kRunningResult)) {
            Conversation answered = *decoded;
            answered.messages = std::move(messages);
            return EncodedEntry{encodeStoredConversation(answered), false};
        }
        return EncodedEntry{encodeStoredConversation(*decoded), true};
    }
    // Only the other fields changed: the stored messages go back as they are.
    const StoredSpan& span = *conversation.stored();
    const auto messages = span.file->read(span.messagesOffset, span.messagesLength);
    if (!messages) {
        return std::unexpected(messages.error());
    }
    return EncodedEntry{encodeStoredConversation(conversation.header(), *messages), true};
}

// The JSON array of a list of conversations, written through a sink as it is
// made: conversations whose stored form is current are copied from their file
// (those that follow one another there as one run), the others encoded one at a
// time. Notes where each one went.
class ArrayWriter {
public:
    explicit ArrayWriter(const QList<ListedConversation>& conversations)
        : conversations_(conversations), spans_(conversations.size()), exact_(conversations.size(), true) {}

    // False when the sink refused a piece or a stored form could not be read
    // (sourceFailure() then says why).
    bool write(const AtomicFile::PieceSink& sink) {
        const auto put = [&](QByteArrayView bytes) {
            if (!sink(bytes)) {
                return false;
            }
            size_ += bytes.size();
            return true;
        };
        if (!put("[")) {
            return false;
        }
        const qsizetype count = conversations_.size();
        for (qsizetype i = 0; i < count;) {
            if (i > 0 && !put(",")) {
                return false;
            }
            const qsizetype next =
                conversations_.at(i).isStoredCurrent() ? copyRun(i, put) : encodeOne(i, put);
            if (next < 0) {
                return false;
            }
            i = next;
        }
        return put("]");
    }

    const std::optional<QString>& sourceFailure() const { return sourceFailure_; }
    qint64 size() const { return size_; }
    // Where each conversation went, relative to the start; no file yet.
    QList<StoredSpan>& spans() { return spans_; }
    bool isExact(qsizetype i) const { return exact_.at(i); }

    void logNonFiniteDates() const {
        if (nonFiniteDates_ > 0) {
            qCWarning(TolvaLogger::persistence,
                      "Saved %lld dates that were not finite numbers as the reference date, the first in "
                      "conversation %s",
                      static_cast<long long>(nonFiniteDates_), qUtf8Printable(uuidText(firstNonFiniteIn_)));
        }
    }

private:
    using Put = std::function<bool(QByteArrayView)>;

    // The index after the run that starts at `i`, or -1.
    qsizetype copyRun(qsizetype i, const Put& put) {
        const qsizetype count = conversations_.size();
        qsizetype last = i;
        while (last + 1 < count && conversations_.at(last + 1).isStoredCurrent() &&
               conversations_.at(last).stored()->isFollowedBy(*conversations_.at(last + 1).stored())) {
            ++last;
        }
        const StoredSpan& first = *conversations_.at(i).stored();
        const qint64 start = size_;
        const auto copied =
            first.file->copy(first.offset, conversations_.at(last).stored()->end() - first.offset, put);
        if (!copied || !*copied) {
            if (!copied) {
                sourceFailure_ = copied.error();
            }
            return -1;
        }
        for (qsizetype k = i; k <= last; ++k) {
            const StoredSpan& old = *conversations_.at(k).stored();
            spans_[k] = StoredSpan{.offset = start + (old.offset - first.offset),
                                   .length = old.length,
                                   .messagesOffset = start + (old.messagesOffset - first.offset),
                                   .messagesLength = old.messagesLength,
                                   .position = k};
        }
        return last + 1;
    }

    qsizetype encodeOne(qsizetype i, const Put& put) {
        const ListedConversation& conversation = conversations_.at(i);
        auto entry = encodeEntry(conversation);
        if (!entry) {
            sourceFailure_ = entry.error();
            return -1;
        }
        if (entry->text.nonFiniteDates > 0 && nonFiniteDates_ == 0) {
            firstNonFiniteIn_ = conversation.id();
        }
        nonFiniteDates_ += entry->text.nonFiniteDates;
        const qint64 start = size_;
        if (!put(entry->text.text)) {
            return -1;
        }
        spans_[i] = StoredSpan{.offset = start,
                               .length = entry->text.text.size(),
                               .messagesOffset = start + entry->text.messagesBegin,
                               .messagesLength = entry->text.messagesEnd - entry->text.messagesBegin,
                               .position = i};
        exact_[i] = entry->exact;
        return i + 1;
    }

    const QList<ListedConversation>& conversations_;
    QList<StoredSpan> spans_;
    QList<bool> exact_;
    std::optional<QString> sourceFailure_;
    qint64 size_ = 0;
    qsizetype nonFiniteDates_ = 0;
    QUuid firstNonFiniteIn_;
};

} // namespace

std::expected<void, QString> ConversationsFile::writeCopy(const QString& path,
                                                          const QList<ListedConversation>& conversations) {
    ArrayWriter writer(conversations);
    const auto saved =
        AtomicFile::write(path, [&writer](const AtomicFile::PieceSink& sink) { return writer.write(sink); });
    if (writer.sourceFailure()) {
        return std::unexpected(*writer.sourceFailure());
    }
    return saved;
}

bool ConversationsFile::holdsAsTheyAre(const QList<ListedConversation>& conversations) const {
    if (!held_ || conversations.size() != heldCount_) {
        return false;
    }
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        const ListedConversation& conversation = conversations.at(i);
        if (!conversation.isStoredCurrent() || conversation.stored()->file != held_ ||
            conversation.stored()->position != i) {
            return false;
        }
    }
    return held_->isStillAtItsPath();
}

std::expected<QList<ConversationsFile::Written>, ConversationsFile::Failure>
ConversationsFile::write(const QList<ListedConversation>& conversations, const GiveWay& giveWay) {
    // Written as it goes: only one conversation's text, or a piece of copied
    // bytes, sits in memory at a time.
    ArrayWriter writer(conversations);
    bool gaveWay = false;
    const auto saved = AtomicFile::write(path_, [&](const AtomicFile::PieceSink& sink) {
        return writer.write([&](QByteArrayView piece) {
            if (giveWay && giveWay()) {
                gaveWay = true;
                return false;
            }
            return sink(piece);
        });
    });
    if (gaveWay) {
        return std::unexpected(Failure{QStringLiteral("a newer save took its place"), true});
    }
    if (writer.sourceFailure()) {
        return std::unexpected(Failure{*writer.sourceFailure()});
    }
    if (!saved) {
        return std::unexpected(Failure{saved.error()});
    }
    writer.logNonFiniteDates();
    QList<Written> written(conversations.size());
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        written[i].exact = writer.isExact(i);
    }
    // The file just written is what the conversations are read back from from
    // now on; should it not open as written, the forms read before stay in use.
    held_.reset();
    const auto file = HeldFile::open(path_);
    if (!file || (*file)->size() != writer.size()) {
        qCWarning(TolvaLogger::persistence).noquote()
            << "The conversations file just written could not be opened again:"
            << (file ? QStringLiteral("its size changed") : file.error());
        return written;
    }
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        StoredSpan span = std::move(writer.spans()[i]);
        span.file = *file;
        written[i].span = std::move(span);
    }
    held_ = *file;
    heldCount_ = conversations.size();
    return written;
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
