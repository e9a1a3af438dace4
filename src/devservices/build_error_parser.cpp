#include "devservices/build_error_parser.h"

#include "core/frontmatter.h"
#include "core/random_uuid.h"

#include <QHashFunctions>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolva {

namespace {

// The severity markers in the order they are tried, each as a colon, a space,
// the word, a colon and a space.
constexpr std::array<std::pair<std::string_view, BuildError::Severity>, 3> kMarkers{{
    {": error: ", BuildError::Severity::error},
    {": warning: ", BuildError::Severity::warning},
    {": note: ", BuildError::Severity::note},
}};

// The two encodings the parser reads. Every character the rules look at
// (colon, digits, signs, line feed, the marker words) is ASCII, so one walk
// over code units serves both; they differ only in what a horizontal space is
// and in how a recognised piece becomes text.
struct Utf16Text {
    using Unit = char16_t;

    static qsizetype spaceAt(const Unit* at, const Unit* end) {
        return at < end && isHorizontalSpace(QChar(*at)) ? 1 : 0;
    }
    static qsizetype spaceBefore(const Unit* begin, const Unit* at) {
        return at > begin && isHorizontalSpace(QChar(at[-1])) ? 1 : 0;
    }
    static QString text(const Unit* at, qsizetype size) {
        return QString(reinterpret_cast<const QChar*>(at), size);
    }
};

struct Utf8Text {
    using Unit = char;

    // The UTF-8 length of the horizontal space that starts at `at` (tab and the
    // Unicode space separators), 0 for none.
    static qsizetype spaceAt(const Unit* at, const Unit* end) {
        const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(at[i]); };
        const qsizetype left = end - at;
        if (left <= 0) {
            return 0;
        }
        if (byte(0) == ' ' || byte(0) == '\t') {
            return 1;
        }
        if (left >= 2 && byte(0) == 0xC2 && byte(1) == 0xA0) {
            return 2;
        }
        if (left >= 3) {
            const char32_t c = (char32_t(byte(0)) << 16) | (char32_t(byte(1)) << 8) | byte(2);
            // U+1680, U+2000 to U+200A, U+202F, U+205F, U+3000.
            if (c == 0xE19A80 || (c >= 0xE28080 && c <= 0xE2808A) || c == 0xE280AF || c == 0xE2819F ||
                c == 0xE38080) {
                return 3;
            }
        }
        return 0;
    }
    // Every space begins with a lead byte, where a decoder always starts a new
    // character, so the bytes at the end match a space exactly when the
    // decoded text ends in one.
    static qsizetype spaceBefore(const Unit* begin, const Unit* at) {
        for (const qsizetype size : {1, 2, 3}) {
            if (at - begin >= size && spaceAt(at - size, at) == size) {
                return size;
            }
        }
        return 0;
    }
    static QString text(const Unit* at, qsizetype size) { return QString::fromUtf8(at, size); }
};

template<typename Unit> bool startsWith(const Unit* at, const Unit* end, std::string_view ascii) {
    if (end - at < qsizetype(ascii.size())) {
        return false;
    }
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        if (at[i] != Unit(ascii[i])) {
            return false;
        }
    }
    return true;
}

template<typename Unit> const Unit* find(const Unit* begin, const Unit* end, Unit unit) {
    if constexpr (sizeof(Unit) == 1) {
        const void* found = std::memchr(begin, unit, std::size_t(end - begin));
        return found ? static_cast<const Unit*>(found) : end;
    } else {
        const qsizetype at = QStringView(begin, end - begin).indexOf(QChar(unit));
        return at < 0 ? end : begin + at;
    }
}

template<typename Unit> bool contains(const Unit* begin, const Unit* end, std::string_view ascii) {
    for (const Unit* at = find(begin, end, Unit(ascii.front())); at < end;
         at = find(at + 1, end, Unit(ascii.front()))) {
        if (startsWith(at, end, ascii)) {
            return true;
        }
    }
    return false;
}

// A whole signed decimal: an optional sign and ASCII digits, nothing else,
// within 64 bits.
template<typename Unit> std::optional<qint64> wholeNumber(const Unit* at, const Unit* end) {
    bool negative = false;
    if (at < end && (*at == Unit('+') || *at == Unit('-'))) {
        negative = *at == Unit('-');
        ++at;
    }
    if (at == end) {
        return std::nullopt;
    }
    // Summed on the negative side, which holds one more value than the positive.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; at < end; ++at) {
        if (*at < Unit('0') || *at > Unit('9')) {
            return std::nullopt;
        }
        const int digit = int(*at - Unit('0'));
        if (value < (kMin + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kMin) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

template<typename Unit> const Unit* lastColon(const Unit* begin, const Unit* end) {
    for (const Unit* at = end; at > begin; --at) {
        if (at[-1] == Unit(':')) {
            return at - 1;
        }
    }
    return nullptr;
}

// The first ": " at or after `at`, else `end`. Every severity marker begins
// with it and most lines of a build log hold none, so the parser passes over
// them here, a block of 16 bytes at a time, rather than line by line.
template<typename Unit> const Unit* findColonSpace(const Unit* at, const Unit* end) {
#if defined(__SSE2__)
    constexpr qsizetype kLanes = 16 / sizeof(Unit);
    const auto equal = [](__m128i units, Unit unit) {
        if constexpr (sizeof(Unit) == 1) {
            return _mm_cmpeq_epi8(units, _mm_set1_epi8(char(unit)));
        } else {
            return _mm_cmpeq_epi16(units, _mm_set1_epi16(short(unit)));
        }
    };
    // Each block is compared with itself shifted by one unit, so it reads one
    // unit past its end: the loop stops while that unit is still in the text.
    for (; end - at > kLanes; at += kLanes) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        const __m128i colonSpace = _mm_and_si128(equal(here, Unit(':')), equal(next, Unit(' ')));
        if (const int mask = _mm_movemask_epi8(colonSpace)) {
            return at + std::countr_zero(unsigned(mask)) / sizeof(Unit);
        }
    }
#endif
    for (; end - at >= 2; ++at) {
        if (at[0] == Unit(':') && at[1] == Unit(' ')) {
            return at;
        }
    }
    return end;
}

// The first severity marker at or after `at`, else `end`.
template<typename Unit> const Unit* findMarker(const Unit* at, const Unit* end) {
    for (at = findColonSpace(at, end); at < end; at = findColonSpace(at + 1, end)) {
        for (const auto& marker : kMarkers) {
            if (startsWith(at, end, marker.first)) {
                return at;
            }
        }
    }
    return end;
}

// Where the line holding `at` begins, given that a line begins at `floor`.
template<typename Unit> const Unit* lineStart(const Unit* floor, const Unit* at) {
    if constexpr (sizeof(Unit) == 1) {
        const void* feed = ::memrchr(floor, '\n', std::size_t(at - floor));
        return feed ? static_cast<const Unit*>(feed) + 1 : floor;
    } else {
        const qsizetype feed = QStringView(floor, at - floor).lastIndexOf(u'\n');
        return feed < 0 ? floor : floor + feed + 1;
    }
}

template<typename Unit> struct Diagnostic {
    const Unit* fileEnd;
    qint64 line;
    qint64 column;
    const Unit* message;
    BuildError::Severity severity;
};

// One trimmed line. Each marker's first occurrence is tried in table order; a
// marker whose prefix does not end in line and column makes way for the next.
template<typename Unit> std::optional<Diagnostic<Unit>> diagnosticLine(const Unit* begin, const Unit* end) {
    // The first occurrence of each marker, found in one pass over the colons.
    std::array<const Unit*, kMarkers.size()> first{};
    std::size_t found = 0;
    for (const Unit* at = find(begin, end, Unit(':')); at < end && found < first.size();
         at = find(at + 1, end, Unit(':'))) {
        for (std::size_t m = 0; m < kMarkers.size(); ++m) {
            if (!first[m] && startsWith(at, end, kMarkers[m].first)) {
                first[m] = at;
                ++found;
            }
        }
    }
    for (std::size_t m = 0; m < kMarkers.size(); ++m) {
        const Unit* marker = first[m];
        if (!marker) {
            continue;
        }
        // The last two colon-separated parts of the prefix are line and column;
        // everything in front of them is the path, colons and all.
        const Unit* columnColon = lastColon(begin, marker);
        const Unit* lineColon = columnColon ? lastColon(begin, columnColon) : nullptr;
        if (!lineColon) {
            continue;
        }
        const auto line = wholeNumber(lineColon + 1, columnColon);
        const auto column = wholeNumber(columnColon + 1, marker);
        if (!line || !column) {
            continue;
        }
        return Diagnostic<Unit>{lineColon, *line, *column, marker + kMarkers[m].first.size(),
                                kMarkers[m].second};
    }
    return std::nullopt;
}

template<typename Text, typename Unit = typename Text::Unit>
std::pair<const Unit*, const Unit*> trimmed(const Unit* begin, const Unit* end) {
    while (const qsizetype size = Text::spaceAt(begin, end)) {
        begin += size;
    }
    while (const qsizetype size = Text::spaceBefore(begin, end)) {
        end -= size;
    }
    return {begin, end};
}

template<typename Text, typename Unit = typename Text::Unit>
QList<BuildError> parseText(const Unit* data, qsizetype size) {
    QList<BuildError> errors;
    const Unit* const end = data + size;
    // Room for every record at once: a long log's list grown step by step is
    // copied and touches fresh memory many times over. The count costs one more
    // pass of the marker search, at least as many markers as records.
    qsizetype markers = 0;
    for (const Unit* at = findMarker(data, end); at < end; at = findMarker(at + 1, end)) {
        ++markers;
    }
    errors.reserve(markers);
    // Neighbouring diagnostics mostly name one file: they share its text.
    std::basic_string_view<Unit> lastFile;
    QString lastFileText;
    // From the process's securely seeded generator: as random as the system's,
    // without a system call for each of a long log's records.
    RandomUuids ids(*QRandomGenerator::global());
    // A line is a diagnostic only if it holds a marker, and no marker spans a
    // line feed: only the lines the marker search lands in are read, each once,
    // in order. `from` is always the start of a line.
    for (const Unit* from = data; from < end;) {
        const Unit* const marker = findMarker(from, end);
        if (marker == end) {
            break;
        }
        const Unit* const lineEnd = find(marker, end, Unit('\n'));
        const auto [begin, stop] = trimmed<Text>(lineStart(from, marker), lineEnd);
        if (const auto diagnostic = diagnosticLine(begin, stop)) {
            std::optional<QString> suggestion;
            if (lineEnd < end) {
                const auto [next, nextStop] = trimmed<Text>(lineEnd + 1, find(lineEnd + 1, end, Unit('\n')));
                if (contains(next, nextStop, "fix-it:") || contains(next, nextStop, "note:")) {
                    suggestion = Text::text(next, nextStop - next);
                }
            }
            const std::basic_string_view<Unit> file(begin, std::size_t(diagnostic->fileEnd - begin));
            if (file != lastFile || errors.isEmpty()) {
                lastFile = file;
                lastFileText = Text::text(begin, diagnostic->fileEnd - begin);
            }
            errors.append(BuildError{
                .id = ids.next(),
                .file = lastFileText,
                .line = diagnostic->line,
                .column = diagnostic->column,
                .message = Text::text(diagnostic->message, stop - diagnostic->message),
                .severity = diagnostic->severity,
                .fixitSuggestion = std::move(suggestion),
            });
        }
        from = lineEnd == end ? end : lineEnd + 1;
    }
    return errors;
}

} // namespace

QString BuildError::shortPath() const {
    const QStringList parts = file.split(u'/');
    return parts.size() < 4 ? file : parts.mid(parts.size() - 3).join(u'/');
}

size_t qHash(const BuildError& error, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, error.id);
    seed = combine(seed, error.file);
    seed = combine(seed, error.line);
    seed = combine(seed, error.column);
    seed = combine(seed, error.message);
    seed = combine(seed, rawValue(error.severity));
    seed = combine(seed, error.fixitSuggestion ? 1 : 0);
    if (error.fixitSuggestion) {
        seed = combine(seed, *error.fixitSuggestion);
    }
    return seed;
}

QList<BuildError> BuildErrorParserEngine::parse(QStringView output) {
    return parseText<Utf16Text>(output.utf16(), output.size());
}

QList<BuildError> BuildErrorParserEngine::parse(QByteArrayView utf8Output) {
    return parseText<Utf8Text>(utf8Output.data(), utf8Output.size());
}

} // namespace tolva
