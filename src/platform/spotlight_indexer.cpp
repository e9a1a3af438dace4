#include "platform/spotlight_indexer.h"

#include "core/graphemes.h"
#include "os/freed_memory.h"
#include "os/tolva_logger.h"

#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>

namespace tolva {

namespace {

// Conversations read at once: a few dozen per reader thread.
constexpr qsizetype kReadBatch = 512;

const QString kSeparator = QStringLiteral(" \u00B7 ");
const QString kCreator = QStringLiteral("Tolva");

const QStringList& vocabulary() {
    static const QStringList terms{
        "swift",  "swiftui",    "xcode",      "ios",         "macos",    "api",     "bug",
        "fix",    "test",       "build",      "deploy",      "refactor", "error",   "crash",
        "debug",  "feature",    "migration",  "database",    "server",   "client",  "auth",
        "ui",     "ux",         "design",     "performance", "memory",   "network", "security",
        "python", "javascript", "typescript", "react",       "node",     "docker",  "git",
        "github", "ci",         "cd",         "kubernetes",  "aws",      "firebase"};
    return terms;
}

QStringList userContents(const Conversation& conversation) {
    QStringList contents;
    for (const Message& message : conversation.messages) {
        if (message.role == Message::Role::user) {
            contents.append(message.content);
        }
    }
    return contents;
}

// The first `count` user messages, each cut to `length` characters, joined.
QString userSummary(const Conversation& conversation, qsizetype count, qsizetype length) {
    QStringList pieces;
    for (const QString& content : userContents(conversation).mid(0, count)) {
        pieces.append(Graphemes::prefix(content, length));
    }
    return pieces.join(kSeparator);
}

} // namespace

SpotlightIndexer::SpotlightIndexer() : core_(std::make_shared<Core>()) {}

SpotlightIndexer& SpotlightIndexer::shared() {
    static SpotlightIndexer indexer;
    return indexer;
}

template<typename Work> void SpotlightIndexer::enqueue(Work work) {
    // Not waited for, so an idle window is not woken when it ends; the index
    // outlives the worker, which waits for it.
    core_->worker.post([&index = core_->index, work = std::move(work)] { work(index); });
}

void SpotlightIndexer::indexConversation(const Conversation& conversation) {
    enqueue([conversation](ConversationSearchIndex& index) {
        index.replace(ConversationSearchEntry::of(conversation));
    });
}

void SpotlightIndexer::indexAllConversations(const QList<ListedConversation>& conversations) {
    enqueue([conversations](ConversationSearchIndex& index) {
        // Each conversation decoded and read apart from the others, on as many
        // threads as there are; the index itself takes them in one at a time.
        // Taken in a batch at a time, so what a reader thread made is given up
        // soon and the next batch reuses that room: its heap stays the size
        // of a batch, not of its share of the whole history (the top of a
        // thread's heap is not given back by a trim). The threads are the
        // read's own and end with it: a thread keeps blocks freed by others in
        // its caches while it lives, and those would pin pages nothing uses.
        QThreadPool readers;
        readers.setMaxThreadCount(QThread::idealThreadCount());
        const auto read = [](const ListedConversation& listed) -> std::optional<ConversationSearchEntry> {
            const auto conversation = listed.load();
            if (!conversation) {
                qCWarning(TolvaLogger::spotlight, "Index error: %s", qUtf8Printable(conversation.error()));
                return std::nullopt;
            }
            return ConversationSearchEntry::of(*conversation);
        };
        index.clear(conversations.size());
        for (qsizetype from = 0; from < conversations.size(); from += kReadBatch) {
            const QList<ListedConversation> batch = conversations.mid(from, kReadBatch);
            QList<std::optional<ConversationSearchEntry>> entries =
                QtConcurrent::blockingMapped(&readers, batch, read);
            // A list naming one conversation twice keeps the last.
            for (std::optional<ConversationSearchEntry>& entry : entries) {
                if (entry) {
                    index.replace(std::move(*entry));
                }
            }
        }
        index.squeeze();
        readers.waitForDone();
        // Every conversation was decoded for this, on every thread: the heaps
        // of those threads would otherwise keep the pages of a whole history.
        FreedMemory::shared().giveBackNow();
        qCInfo(TolvaLogger::spotlight, "Indexed %ld conversations", long(index.size()));
    });
}

void SpotlightIndexer::deindexConversation(const QUuid& conversationId) {
    enqueue([conversationId](ConversationSearchIndex& index) { index.remove(conversationId); });
}

QCoro::Task<QStringList> SpotlightIndexer::search(QStringList terms, std::optional<QStringList> within) {
    const std::shared_ptr<Core> core = core_;
    QCoro::Task<QStringList> found =
        core->worker.run([&index = core->index, terms = std::move(terms),
                          within = std::move(within)] { return index.search(terms, within); },
                         core);
    co_return co_await found;
}

QCoro::Task<QList<ConversationSearchHit>> SpotlightIndexer::hits(QStringList ids) {
    const std::shared_ptr<Core> core = core_;
    QCoro::Task<QList<ConversationSearchHit>> found =
        core->worker.run([&index = core->index, ids = std::move(ids)] { return index.hits(ids); }, core);
    co_return co_await found;
}

QCoro::Task<qsizetype> SpotlightIndexer::count() {
    const std::shared_ptr<Core> core = core_;
    QCoro::Task<qsizetype> counted = core->worker.run([&index = core->index] { return index.size(); }, core);
    co_return co_await counted;
}

QString SpotlightIndexer::idText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> SpotlightIndexer::conversationId(const UserActivity& activity) {
    const auto parse = [&activity](const QString& key) -> std::optional<QUuid> {
        const QVariant value = activity.userInfo.value(key);
        if (value.typeId() != QMetaType::QString) {
            return std::nullopt;
        }
        const QUuid id = QUuid::fromString(value.toString());
        return id.isNull() ? std::nullopt : std::optional(id);
    };
    if (activity.activityType == kSearchableItemActivityType) {
        return parse(kSearchableItemIdentifierKey);
    }
    if (activity.activityType == HandoffActivityBuilder::kConversationActivityType) {
        return parse(QStringLiteral("conversationId"));
    }
    return std::nullopt;
}

QString SpotlightIndexer::conversationPreview(const Conversation& conversation) {
    return userSummary(conversation, 3, 200);
}

QStringList SpotlightIndexer::extractKeywords(const Conversation& conversation) {
    QStringList keywords{QStringLiteral("Tolva"), QStringLiteral("AI"), QStringLiteral("coding")};
    const QString text = userContents(conversation).join(u' ').toLower();
    for (const QString& term : vocabulary()) {
        if (text.contains(term)) {
            keywords.append(term);
        }
    }
    QStringList words;
    QString word;
    const auto endWord = [&] {
        if (word.size() >= 3 && words.size() < 5) {
            words.append(word);
        }
        word.clear();
    };
    for (const QChar c : conversation.title) {
        if (c.isLetterOrNumber()) {
            word.append(c);
        } else {
            endWord();
        }
    }
    endWord();
    keywords += words;
    std::sort(keywords.begin(), keywords.end());
    keywords.erase(std::unique(keywords.begin(), keywords.end()), keywords.end());
    return keywords;
}

SearchableItem SpotlightIndexer::makeSearchableItem(const Conversation& conversation, const QDateTime& now) {
    const QString id = idText(conversation.id);
    const auto messages = std::count_if(conversation.messages.begin(), conversation.messages.end(),
                                        [](const Message& m) { return m.role != Message::Role::system; });
    const QDateTime expiration = now.addDays(kExpirationDays);
    return SearchableItem{
        .uniqueIdentifier = id,
        .domainIdentifier = kDomainIdentifier,
        .title = conversation.title,
        .contentDescription = conversationPreview(conversation),
        .identifier = id,
        .relatedUniqueIdentifier = id,
        .contentCreationDate = conversation.createdAt.toDateTime(),
        .contentModificationDate = conversation.updatedAt.toDateTime(),
        .creator = kCreator,
        .keywords = extractKeywords(conversation),
        .comment = QString::number(messages) + QStringLiteral(" messages"),
        .expirationDate = expiration.isValid() ? std::optional(expiration) : std::nullopt,
    };
}

UserActivity
HandoffActivityBuilder::makeConversationActivity(const Conversation& conversation,
                                                 const std::optional<QString>& workingDirectory) {
    QVariantMap userInfo{{QStringLiteral("conversationId"), SpotlightIndexer::idText(conversation.id)},
                         {QStringLiteral("title"), conversation.title}};
    if (workingDirectory && !workingDirectory->isEmpty()) {
        userInfo.insert(QStringLiteral("workingDirectory"), *workingDirectory);
    }
    return UserActivity{
        .activityType = kConversationActivityType,
        .title = QStringLiteral("Tolva: ") + conversation.title,
        .userInfo = userInfo,
        .requiredUserInfoKeys = {QStringLiteral("conversationId")},
        .eligibleForHandoff = true,
        .eligibleForSearch = true,
        .contentTitle = conversation.title,
        .contentDescription = userSummary(conversation, 2, 150),
        .contentCreator = kCreator,
    };
}

} // namespace tolva
