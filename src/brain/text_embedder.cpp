/*
 * Turns text into fixed-length vectors by hashing and compares such vectors. A text is split into
 * lower-cased words, each word's character trigrams are hashed into a signed vector, and the
 * text's vector is the mean of these. The comparison builds a cosine from one dot product and two
 * norms. No call changes shared state, so equal text gives equal vectors.
 */
#include "brain/text_embedder.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace tolva {

namespace {

// FNV-1a over the UTF-16 units: stable across runs and library versions, since
// the vectors it makes are stored.
quint32 fnv1a(QStringView text) {
    quint32 hash = 2166136261u;
    for (const QChar unit : text) {
        // Each unit goes in as two bytes, low then high, whatever the machine's byte order.
        hash ^= unit.unicode() & 0xFFu;
        hash *= 16777619u;
        hash ^= unit.unicode() >> 8;
        hash *= 16777619u;
    }
    return hash;
}

bool isWord(QStringView token) {
    return std::any_of(token.begin(), token.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// The word's trigrams, with its boundaries marked, folded into a unit vector;
// the hash's top bit gives each trigram a sign so collisions tend to cancel.
QList<float> wordVector(const QString& word) {
    // Changing the markers, the trigram length or the dimension moves words to other slots, so
    // vectors stored earlier would no longer compare with new ones.
    QList<float> vector(HashedTrigramEmbedder::kDimension, 0.0f);
    const QString marked = u'<' + word + u'>';
    // "cat" becomes "<cat>" and gives "<ca", "cat" and "at>"; a one-letter word still gives one
    // trigram, "<a>".
    for (qsizetype i = 0; i + 3 <= marked.size(); ++i) {
        const quint32 hash = fnv1a(QStringView(marked).mid(i, 3));
        // With 256 slots the remainder is the hash's low eight bits, so slot and sign come from
        // separate bits.
        vector[qsizetype(hash % quint32(HashedTrigramEmbedder::kDimension))] +=
            (hash & 0x80000000u) ? -1.0f : 1.0f;
    }
    double length = 0;
    for (const float value : vector) {
        length += double(value) * double(value);
    }
    // Opposite signs in one slot can cancel down to an all-zero vector, which has no length to
    // divide by.
    if (length > 0) {
        const float scale = float(1.0 / std::sqrt(length));
        for (float& value : vector) {
            value *= scale;
        }
    }
    return vector;
}

} // namespace

QStringList embeddingWords(const QString& text) {
    QStringList words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
        const QStringView token = QStringView(text).mid(start, end - start);
        // Moves on for skipped tokens too, or the next word would begin with the space before it.
        start = end;
        if (isWord(token)) {
            words.append(token.toString().toLower());
        }
    }
    return words;
}

float vectorNorm(const float* values, qsizetype count) {
    float sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        sum += values[i] * values[i];
    }
    return std::sqrt(sum);
}

float dotProduct(const float* a, const float* b, qsizetype count) {
    float sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

float cosineSimilarity(const QList<float>& a, const QList<float>& b) {
    // dotProduct reads both arrays up to a's count, so unequal sizes must stop here.
    if (a.size() != b.size() || a.isEmpty()) {
        return 0;
    }
    return cosineFromParts(dotProduct(a.constData(), b.constData(), a.size()),
                           vectorNorm(a.constData(), a.size()), vectorNorm(b.constData(), b.size()));
}

const TextEmbedder& TextEmbedder::local() {
    static const HashedTrigramEmbedder embedder;
    return embedder;
}

std::optional<QList<float>> HashedTrigramEmbedder::embed(const QString& text) const {
    const QStringList words = embeddingWords(text);
    if (words.isEmpty()) {
        return std::nullopt;
    }
    QList<float> sum(kDimension, 0.0f);
    for (const QString& word : words) {
        const QList<float> vector = wordVector(word);
        for (qsizetype i = 0; i < kDimension; ++i) {
            sum[i] += vector[i];
        }
    }
    // A repeated word counts each time. The mean is not scaled back to length one, as the cosine
    // divides by the norms anyway.
    for (float& value : sum) {
        value /= float(words.size());
    }
    return sum;
}

} // namespace tolva
