/*
 * Cuts an address into scheme, host, path and decoded query items, working on views of the
 * caller's text and copying out only the parts it returns. split() goes from the outside in:
 * scheme, fragment, query, then host and path, and that order decides which delimiter counts.
 * firstItem() then looks up an item in the result.
 */
#include "platform/url_splitter.h"

#include "core/percent_decoding.h"

namespace tolva::UrlSplitter {

namespace {

// Compares against ASCII ranges because QChar::isLetter() would also accept letters such as "é".
bool isSchemeCharacter(QChar c, bool first) {
    const char16_t u = c.unicode();
    const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    if (first) {
        return letter;
    }
    return letter || (u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.';
}

} // namespace

std::optional<Parts> split(QStringView address) {
    if (address.size() > kMaxInputLength) {
        return std::nullopt;
    }
    const qsizetype colon = address.indexOf(u':');
    if (colon <= 0 || !address.mid(colon + 1).startsWith(u"//")) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(address[i], i == 0)) {
            return std::nullopt;
        }
    }
    Parts parts;
    parts.scheme = address.first(colon).toString();

    QStringView rest = address.mid(colon + 3);
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        rest = rest.first(hash);
    }
    std::optional<QStringView> query;
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        query = rest.mid(question + 1);
        rest = rest.first(question);
    }
    const qsizetype slash = rest.indexOf(u'/');
    const QStringView host = slash >= 0 ? rest.first(slash) : rest;
    parts.path = slash >= 0 ? rest.mid(slash).toString() : QString();
    // The host is compared as written: a percent escape in it is not decoded.
    parts.host = host.toString();

    if (query && !query->isEmpty()) {
        for (const QStringView item : query->split(u'&')) {
            const qsizetype equals = item.indexOf(u'=');
            // Decoded only after the split, so escaped delimiters stay data: "a%26b=c=d" becomes
            // the name "a&b" with the value "c=d".
            const auto name = percentDecoded(equals >= 0 ? item.first(equals) : item);
            if (!name) {
                return std::nullopt;
            }
            QueryItem parsed{*name, std::nullopt};
            if (equals >= 0) {
                parsed.value = percentDecoded(item.mid(equals + 1));
                if (!parsed.value) {
                    return std::nullopt;
                }
            }
            parts.queryItems.append(std::move(parsed));
        }
    }
    return parts;
}

// Compares decoded names, case included; of several items with the same name the earliest wins.
std::optional<QueryItem> firstItem(const Parts& parts, QStringView name) {
    for (const QueryItem& item : parts.queryItems) {
        if (item.name == name) {
            return item;
        }
    }
    return std::nullopt;
}

} // namespace tolva::UrlSplitter
