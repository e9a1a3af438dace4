#pragma once

#include <QList>
#include <QString>
#include <QStringList>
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

// The words of a text as the embedders see them: word segments holding a letter
// or a digit, lower-cased, in text order.
QStringList embeddingWords(const QString& text);

// Σ aᵢ², summed in index order in 32-bit floats, then its square root: the norm
// cosineSimilarity divides by, so a norm kept from earlier gives the same result.
float vectorNorm(const float* values, qsizetype count);
// Σ aᵢbᵢ, summed in index order in 32-bit floats.
float dotProduct(const float* a, const float* b, qsizetype count);
// dot / (norm a × norm b); 0 when that product is not above 0.
inline float cosineFromParts(float dot, float normA, float normB) {
    const float norms = normA * normB;
    return norms > 0 ? dot / norms : 0;
}
// 0 unless both vectors have the same, non-zero length and a non-zero norm.
float cosineSimilarity(const QList<float>& a, const QList<float>& b);

// The local embedder's scheme, exposed for tests of its properties.
class HashedTrigramEmbedder final : public TextEmbedder {
public:
    static constexpr qsizetype kDimension = 256;

    // Shared word pieces, not meaning: "car" and "automobile" are unrelated to it.
    std::optional<QList<float>> embed(const QString& text) const override;
};

} // namespace tolva
