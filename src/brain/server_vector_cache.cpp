/*
 * Keeps vectors by text, so that ranking the same texts again asks the server only for the query
 * and what is new. vectorsFor has kept split the texts into known and missing, fetches the missing
 * ones in batches, stores them through keep and merges both in the order of the texts. The vectors
 * held at one time all come from model_. The mutex is free during server calls, and each caller
 * works on its own copies.
 */
#include "brain/server_vector_cache.h"

#include <QMutexLocker>
#include <QSet>

namespace tolva {

QString EmbeddingSource::description() const {
    return model ? QStringLiteral("by meaning, with ") + *model
                 : QStringLiteral("by shared words: no embedding model is installed");
}

ServerVectorCache::ServerVectorCache(const ServerEmbeddings& server) : server_(server) {}

ServerVectorCache& ServerVectorCache::none() {
    static ServerVectorCache cache;
    return cache;
}

qsizetype ServerVectorCache::size() const {
    const QMutexLocker lock(&mutex_);
    return vectors_.size();
}

ServerVectorCache::Kept ServerVectorCache::kept(const std::optional<QString>& model,
                                                const QStringList& texts) const {
    const QMutexLocker lock(&mutex_);
    Kept kept;
    kept.vectors.reserve(texts.size());
    QSet<QString> listed;
    for (const QString& text : texts) {
        // Under another model nothing counts as known. That includes no model while model_ is set,
        // which is how the second pass of vectorsFor asks for everything.
        const auto found = model == model_ ? vectors_.constFind(text) : vectors_.constEnd();
        if (found != vectors_.constEnd()) {
            kept.vectors.append(*found);
            kept.model = model_;
            continue;
        }
        // The empty vector holds the place, so positions match the texts. With a kept and b not,
        // the texts a, b, b give one vector, two blanks and a single missing b.
        kept.vectors.append(QList<float>());
        if (!listed.contains(text)) {
            listed.insert(text);
            kept.missing.append(text);
        }
    }
    return kept;
}

void ServerVectorCache::keep(const QString& model, const QStringList& texts,
                             const QList<QList<float>>& vectors) {
    const QMutexLocker lock(&mutex_);
    // Vectors of two models do not compare: the old ones go.
    if (model != model_ || vectors_.size() + texts.size() > kMaxVectors) {
        // Lack of room empties the cache as well. The sum counts texts already held as new, so
        // this can happen before the limit is truly reached.
        vectors_.clear();
        model_ = model;
    }
    for (qsizetype i = 0; i < texts.size() && vectors_.size() < kMaxVectors; ++i) {
        vectors_.insert(texts.at(i), vectors.at(i));
    }
}

std::optional<ServerVectorCache::Vectors> ServerVectorCache::vectorsFor(const QString& query,
                                                                        const QStringList& texts) {
    if (!offersAny()) {
        return std::nullopt;
    }
    std::optional<QString> trusted;
    {
        const QMutexLocker lock(&mutex_);
        trusted = model_;
    }
    // A second pass, asking for every text, only when the server's model changed
    // under the kept vectors.
    for (int pass = 0; pass < 2; ++pass) {
        Kept known = kept(trusted, texts);
        // The query is asked every time and goes first. Even when no text is missing, its answer
        // tells which model the server uses now.
        const QStringList asked = QStringList{query} + known.missing;
        Vectors answer;
        QList<QList<float>> fetched;
        for (qsizetype from = 0; from < asked.size(); from += kBatch) {
            const std::optional<ServerEmbeddings::Vectors> embedded = server_.embed(asked.mid(from, kBatch));
            // Batches answered by different models cannot be compared, so the whole request fails.
            // The first batch has nothing to compare with.
            if (!embedded || (from > 0 && embedded->model != answer.model)) {
                return std::nullopt;
            }
            answer.model = embedded->model;
            fetched += embedded->vectors;
        }
        // known.model is set only if a kept vector was used; otherwise a changed model needs no
        // second pass.
        if (known.model && *known.model != answer.model) {
            trusted.reset();
            continue;
        }
        // Taking the query's vector off lines fetched up with known.missing. If it stayed, keep
        // would store the query's vector under the first missing text.
        answer.query = fetched.takeFirst();
        keep(answer.model, known.missing, fetched);
        QHash<QString, qsizetype> at;
        for (qsizetype i = 0; i < known.missing.size(); ++i) {
            at.insert(known.missing.at(i), i);
        }
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // A text listed twice was fetched once, and both its places are filled from that
            // vector. Reading from fetched also covers vectors that keep had no room for.
            if (const auto found = at.constFind(texts.at(i)); found != at.constEnd()) {
                known.vectors[i] = fetched.at(*found);
            }
        }
        answer.texts = std::move(known.vectors);
        return answer;
    }
    return std::nullopt;
}

} // namespace tolva
