#pragma once

#include "brain/server_embeddings.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// Which vectors a ranking or an embedding came from, as the user is told.
struct EmbeddingSource {
    // The local model server's model; none: the local lexical embedder.
    std::optional<QString> model;

    // "by meaning, with nomic-embed-text", or "by shared words: no embedding
    // model is installed".
    QString description() const;

    bool operator==(const EmbeddingSource&) const = default;
};

// The vectors a local model server gives texts, asked for once per text and
// kept for the session (at most kMaxVectors, all of one model), so a search over
// the same memories asks the server for little more than its query. Safe to
// share between threads; asked from workers only, as the server is waited for.
class ServerVectorCache {
public:
    // Texts per request to the server.
    static constexpr qsizetype kBatch = 64;
    static constexpr qsizetype kMaxVectors = 4096;

    struct Vectors {
        QString model;
        QList<float> query;
        // One per text, in order.
        QList<QList<float>> texts;
    };

    // `server` must outlive the cache.
    explicit ServerVectorCache(const ServerEmbeddings& server = ServerEmbeddings::none());
    ServerVectorCache(const ServerVectorCache&) = delete;
    ServerVectorCache& operator=(const ServerVectorCache&) = delete;

    const ServerEmbeddings& server() const { return server_; }
    // Whether a server is there to ask at all.
    bool offersAny() const { return &server_ != &ServerEmbeddings::none(); }

    // The query's vector, asked for every time, and every text's, asked for when
    // not kept yet; none when the server gives none (no server, no embedding
    // model, an answer that does not fit), and the caller ranks lexically.
    std::optional<Vectors> vectorsFor(const QString& query, const QStringList& texts);

    qsizetype size() const;

    // Over no server: never gives vectors.
    static ServerVectorCache& none();

private:
    struct Kept {
        // One per text; empty where none is kept.
        QList<QList<float>> vectors;
        // The texts without one, each once.
        QStringList missing;
        // The model of the kept ones; none when none was kept.
        std::optional<QString> model;
    };
    // The texts' vectors of `model` as kept now; none matches no model.
    Kept kept(const std::optional<QString>& model, const QStringList& texts) const;
    void keep(const QString& model, const QStringList& texts, const QList<QList<float>>& vectors);

    const ServerEmbeddings& server_;
    mutable QMutex mutex_;
    QString model_;
    QHash<QString, QList<float>> vectors_;
};

} // namespace tolva
