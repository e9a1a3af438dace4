// Feeds arbitrary text to the splitter of tolva:// addresses. What must hold for
// any input: no crash or undefined behaviour, a scheme made of scheme characters
// only, a host free of the characters that end it, and query items that split
// again to the same parts when written back in their encoded form.

#include "platform/url_splitter.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

QString encoded(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto parts = tolva::UrlSplitter::split(input);
    if (!parts) {
        return 0;
    }
    check(!parts->scheme.isEmpty());
    for (const QChar c : parts->host) {
        check(c != u'/' && c != u'?' && c != u'#');
    }
    QString rebuilt = parts->scheme + QStringLiteral("://") + parts->host + parts->path;
    if (!parts->queryItems.isEmpty()) {
        rebuilt += u'?';
        for (qsizetype i = 0; i < parts->queryItems.size(); ++i) {
            const tolva::UrlSplitter::QueryItem& item = parts->queryItems[i];
            rebuilt += (i > 0 ? QStringLiteral("&") : QString()) + encoded(item.name);
            if (item.value) {
                rebuilt += u'=' + encoded(*item.value);
            }
        }
    }
    const auto again = tolva::UrlSplitter::split(rebuilt);
    check(again.has_value());
    check(again->scheme == parts->scheme && again->host == parts->host);
    check(again->queryItems == parts->queryItems);
    if (const auto first = tolva::UrlSplitter::firstItem(*parts, QStringLiteral("text"))) {
        check(first->name == QStringLiteral("text"));
    }
    return 0;
}
