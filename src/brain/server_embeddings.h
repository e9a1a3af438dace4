#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace tolva {

// Sentence embeddings of a local model server: vectors of what texts mean, where
// the lexical embedder only sees the word pieces they share. Asked from a
// store's worker, never from the GUI thread: every call waits for the server.
class ServerEmbeddings {
public:
    struct Vectors {
        // The server's model that made them ("nomic-embed-text").
        QString model;
        // One per text, in order.
        QList<QList<float>> vectors;
    };

    virtual ~ServerEmbeddings() = default;
    // None when no server answers, it offers no embedding model, or its answer
    // does not hold one vector per text. Blocks; any thread but the GUI thread.
    virtual std::optional<Vectors> embed(const QStringList& texts) const = 0;

    // Offers none: every store ranks by its lexical vectors.
    static const ServerEmbeddings& none();
};

// An Ollama-shaped server's "/api/embed". The embedding model is the first the
// server lists ("/api/tags") whose "/api/show" names the "embedding"
// capability; it is looked for again after a failure, at most every
// kRetryInterval, so a stopped server costs a search nothing but one refused
// connection now and then.
class OllamaEmbeddings final : public ServerEmbeddings {
public:
    static constexpr std::chrono::seconds kRetryInterval{30};
    static constexpr int kTimeoutMs = 10000;

    // The one the application's memory uses, following the configured local
    // server; starts at the local default.
    static OllamaEmbeddings& shared();
    // `baseURL` as the provider settings hold it (the OpenAI-compatible base).
    explicit OllamaEmbeddings(const std::optional<QString>& baseURL = std::nullopt);

    // Any thread.
    void setBaseURL(const std::optional<QString>& baseURL);
    std::optional<Vectors> embed(const QStringList& texts) const override;

private:
    // The model to use, found now if needed; none while the last look failed
    // less than kRetryInterval ago.
    std::optional<QString> embeddingModel(const QString& root) const;
    void failed(const QString& root) const;

    mutable QMutex mutex_;
    QString root_;
    // What was found for root_: the model, or when the last look failed.
    mutable std::optional<QString> model_;
    mutable std::optional<std::chrono::steady_clock::time_point> failedAt_;
};

} // namespace tolva
