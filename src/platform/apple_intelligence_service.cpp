/*
 * Classifies a text's intent by keywords and scores its sentiment with a word lexicon and fixed
 * rules. The shared instance reads the lexicon from an embedded resource; the constructor parses
 * it and works out the list of capabilities, and the analysis methods then only look words up.
 * Without a readable lexicon the sentiment capability is left out and every text scores 0.
 * Sentiment goes from the first paragraph to tokens, then to a sum of weighted word values, which
 * is finally squeezed into -1 to 1.
 */
#include "platform/apple_intelligence_service.h"

#include "brain/text_embedder.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

// The resource is one of this library's objects, linked into a program with the
// code that registers it. Outside any namespace, as its initialiser is.
static void registerSentimentLexicon() {
    Q_INIT_RESOURCE(tolva_sentiment_lexicon);
}

namespace tolva {

namespace {

using Intent = AppleIntelligence::UserIntent;

// Tested in this order as plain substrings: the first hit decides, so the
// debugging words win over a "why" and "add" wins over "test".
const std::array<std::pair<const char16_t*, Intent>, 29> kIntentKeywords{{
    {u"fix", Intent::debug},          {u"bug", Intent::debug},
    {u"error", Intent::debug},        {u"crash", Intent::debug},
    {u"broken", Intent::debug},       {u"not working", Intent::debug},
    {u"explain", Intent::explain},    {u"what is", Intent::explain},
    {u"how does", Intent::explain},   {u"why", Intent::explain},
    {u"understand", Intent::explain}, {u"create", Intent::create},
    {u"build", Intent::create},       {u"make", Intent::create},
    {u"add", Intent::create},         {u"implement", Intent::create},
    {u"write", Intent::create},       {u"refactor", Intent::refactor},
    {u"improve", Intent::refactor},   {u"optimize", Intent::refactor},
    {u"clean up", Intent::refactor},  {u"restructure", Intent::refactor},
    {u"test", Intent::test},          {u"spec", Intent::test},
    {u"verify", Intent::test},        {u"deploy", Intent::deploy},
    {u"ship", Intent::deploy},        {u"release", Intent::deploy},
    {u"publish", Intent::deploy},
}};

// How the scorer weighs what surrounds a scored word.
constexpr double kNegationFactor = -0.74;
constexpr double kCapitalEmphasis = 0.733;
constexpr double kExclamationEmphasis = 0.292;
constexpr int kMaxExclamations = 4;
// Once a "but" occurs, what follows it outweighs what came before: two words worth 2 on either
// side count 1 and 3.
constexpr double kBeforeButFactor = 0.5;
constexpr double kAfterButFactor = 1.5;
// Turns the unbounded sum into -1...1; the larger, the slower it saturates.
constexpr double kNormalization = 15.0;
// How far back a negation or an intensifier reaches, and how much it fades.
constexpr std::array<double, 3> kReachFactors{1.0, 0.95, 0.9};

// Unicode line and paragraph separators end it as well as line feeds and carriage returns. A text
// that begins with a break has an empty first paragraph and so scores 0.
QString firstParagraph(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{2029}\\x{2028}]"));
    const qsizetype end = text.indexOf(lineBreak);
    return end < 0 ? text : text.left(end);
}

struct Token {
    QString lower;
    bool shouted = false;
};

QList<Token> tokens(const QString& paragraph) {
    // An apostrophe counts only between word characters: "don't" stays one token, which the n't
    // test in the scorer relies on, while quotes around a word fall away.
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+(?:['’][\\p{L}]+)*"));
    QList<Token> result;
    for (auto it = word.globalMatch(paragraph); it.hasNext();) {
        const QString text = it.next().captured();
        QString lower = text.toLower();
        // Folds the typographic apostrophe into the plain one, so both spellings of "don't" match
        // the same lexicon entry.
        lower.replace(u'’', u'\'');
        const bool hasLetter = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
        // A single capital such as "I" is ordinary spelling, and a number such as "2024" equals
        // its own upper case, so neither counts as shouting.
        result.append({lower, hasLetter && text.size() > 1 && text == text.toUpper()});
    }
    return result;
}

double signOf(double value) {
    return value < 0 ? -1.0 : 1.0;
}

} // namespace

AppleIntelligenceService::AppleIntelligenceService(const QByteArray& lexicon)
    : lexicon_(parseLexicon(lexicon)) {
    // Embedding one word is the test of whether the model works at all; the answer is taken here,
    // when the service is made.
    embeddingModelLoaded_ = TextEmbedder::local().embed(QStringLiteral("probe")).has_value();
    if (embeddingModelLoaded_) {
        capabilities_.append(AICapability::semanticEmbedding);
    }
    if (!lexicon_.valences.isEmpty()) {
        capabilities_.append(AICapability::sentimentAnalysis);
    }
    capabilities_.append(AICapability::tokenization);
}

AppleIntelligenceService& AppleIntelligenceService::shared() {
    static AppleIntelligenceService service([] {
        // Must come before the file is opened, or the resource path may not exist yet. A failed
        // open yields no bytes and thus an empty lexicon.
        registerSentimentLexicon();
        QFile file(QStringLiteral(":/Sentiment/lexicon.tsv"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    return service;
}

QString AppleIntelligenceService::displayName(AICapability capability) {
    switch (capability) {
    case AICapability::semanticEmbedding:
        return QStringLiteral("Semantic Embedding");
    case AICapability::languageDetection:
        return QStringLiteral("Language Detection");
    case AICapability::sentimentAnalysis:
        return QStringLiteral("Sentiment Analysis");
    case AICapability::namedEntityRecognition:
        return QStringLiteral("Named Entities");
    case AICapability::lemmatization:
        return QStringLiteral("Lemmatization");
    case AICapability::tokenization:
        return QStringLiteral("Tokenization");
    case AICapability::partOfSpeech:
        return QStringLiteral("Part of Speech");
    case AICapability::translation:
        return QStringLiteral("Translation");
    }
    return {};
}

AppleIntelligenceService::Lexicon AppleIntelligenceService::parseLexicon(const QByteArray& bytes) {
    // One entry a line: "v<TAB>word<TAB>valence", "b<TAB>word<TAB>boost" or
    // "n<TAB>word"; "#" starts a comment.
    Lexicon lexicon;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        const QList<QByteArray> fields = line.split('\t');
        // value() returns an empty array for a field that is not there, so a line with too few
        // tabs is skipped here instead of indexing past the end.
        const QString word = QString::fromUtf8(fields.value(1)).toLower();
        if (word.isEmpty()) {
            continue;
        }
        bool ok = false;
        const double value = fields.value(2).toDouble(&ok);
        // Negations carry no number, so they are accepted whatever the conversion said; the other
        // two kinds are dropped when their number is missing or malformed. A word listed twice
        // keeps its last number.
        if (fields[0] == "n") {
            lexicon.negations.insert(word);
        } else if (fields[0] == "v" && ok) {
            lexicon.valences.insert(word, value);
        } else if (fields[0] == "b" && ok) {
            lexicon.boosters.insert(word, value);
        }
    }
    return lexicon;
}

AppleIntelligence::UserIntent AppleIntelligenceService::classifyUserIntent(const QString& text) const {
    const QString lower = text.toLower();
    for (const auto& [keyword, intent] : kIntentKeywords) {
        // "Why does it crash" is debug, since "crash" stands before "why" in the table. A keyword
        // also hits inside a longer word, as "fix" does in "prefix", so a new entry's place and
        // length both matter.
        if (lower.contains(QStringView(keyword))) {
            return intent;
        }
    }
    return Intent::general;
}

double AppleIntelligenceService::analyzeSentiment(const QString& text) const {
    const QString paragraph = firstParagraph(text);
    const QList<Token> words = tokens(paragraph);
    // Emphasis by capitals counts only when the writer does not shout throughout.
    const bool mixedCase = std::any_of(words.begin(), words.end(), [](const Token& t) { return !t.shouted; });
    qsizetype butAt = -1;
    for (qsizetype i = 0; i < words.size(); ++i) {
        // Only the first "but" splits the paragraph; later ones are treated as ordinary words.
        if (words[i].lower == u"but") {
            butAt = i;
            break;
        }
    }

    double sum = 0;
    bool scored = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const auto valence = lexicon_.valences.constFind(words[i].lower);
        // A word without a valence adds nothing itself, but it still takes up a place in the reach
        // of the words after it.
        if (valence == lexicon_.valences.cend()) {
            continue;
        }
        double value = *valence;
        if (words[i].shouted && mixedCase) {
            value += signOf(value) * kCapitalEmphasis;
        }
        bool negated = false;
        // Boosts are applied before the negation flips the sign. With "good" at 2.0 and "very" at
        // 0.3, "not very good" gives 2.0 + 0.3 = 2.3, then 2.3 * -0.74 = -1.702. Following the
        // value's sign, a positive boost strengthens bad words as well as good ones.
        for (qsizetype back = 1; back <= qsizetype(kReachFactors.size()) && i - back >= 0; ++back) {
            const QString& before = words[i - back].lower;
            if (const auto boost = lexicon_.boosters.constFind(before); boost != lexicon_.boosters.cend()) {
                value += signOf(value) * *boost * kReachFactors[back - 1];
            }
            // A flag, not a count: two negations within reach flip the value once. Contractions in
            // n't count even when the lexicon does not list them.
            negated = negated || lexicon_.negations.contains(before) || before.endsWith(u"n't");
        }
        if (negated) {
            value *= kNegationFactor;
        }
        if (butAt >= 0) {
            value *= i < butAt ? kBeforeButFactor : (i > butAt ? kAfterButFactor : 1.0);
        }
        sum += value;
        scored = true;
    }
    if (!scored) {
        return 0;
    }
    const int exclamations = std::min<int>(int(paragraph.count(u'!')), kMaxExclamations);
    // A sum of exactly 0 has no direction to emphasise, and signOf would call it positive.
    // Otherwise the marks push away from zero, by at most 4 * 0.292 = 1.168.
    if (sum != 0) {
        sum += signOf(sum) * exclamations * kExclamationEmphasis;
    }
    // A sum of 2 gives 2 / sqrt(4 + 15), about 0.46, and a sum of 4 about 0.72: doubling the
    // evidence does not double the score.
    return std::clamp(sum / std::sqrt(sum * sum + kNormalization), -1.0, 1.0);
}

} // namespace tolva
