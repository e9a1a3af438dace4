#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tolva {

// Turns a text into a vector whose cosine with another text's vector says how
// alike the two are.
class TextEmbedder {
public:
    virtual ~TextEmbedder() = default;

    // None when the text holds no word to embed.
    virtual std::optional<QList<float>> embed(const QString& text) const = 0;

    // The built-in embedder, which works offline: each word becomes a unit vector
    // of its hashed character trigrams, and a text the mean of its words.
    static const TextEmbedder& local();
};

// The local embedder's scheme, exposed for tests of its properties.
class HashedTrigramEmbedder final : public TextEmbedder {
public:
    static constexpr qsizetype kDimension = 256;

    std::optional<QList<float>> embed(const QString& text) const override;
};

} // namespace tolva
