// Feeds arbitrary note text to the vault's header reader and checks what must
// hold for any input: no crash or undefined behaviour, keys and values that a
// header line can hold, a trimmed body, and a header that reads back the same
// once written out in front of its body.

#include "brain/vault_frontmatter.h"

#include <QByteArray>
#include <QSet>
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

bool endsInSpaceOrTab(const QString& text) {
    return !text.isEmpty() &&
           (text.front() == u' ' || text.front() == u'\t' || text.back() == u' ' || text.back() == u'\t');
}

bool holdsLineBreak(const QString& text) {
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tolva::Frontmatter;
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const Frontmatter::Parsed parsed = Frontmatter::parse(input);

    check(parsed.body == parsed.body.trimmed());
    check(parsed.body.size() <= input.size());
    if (!input.trimmed().startsWith(QStringLiteral("---"))) {
        check(parsed.frontmatter.entries.isEmpty());
        check(parsed.body == input.trimmed());
    }

    QSet<QString> keys;
    for (const auto& [key, value] : parsed.frontmatter.entries) {
        check(!key.isEmpty());
        check(!key.contains(u':'));
        check(!keys.contains(key));
        keys.insert(key);
        for (const QString& text : {key, value}) {
            check(!endsInSpaceOrTab(text));
            check(!holdsLineBreak(text));
            check(!text.contains(QStringLiteral("---")));
        }
        check(parsed.frontmatter.value(key) == value);
    }

    // Written out in front of a body, the header reads back as it was.
    if (!parsed.frontmatter.entries.isEmpty() && !parsed.body.isEmpty()) {
        const Frontmatter::Parsed again =
            Frontmatter::parse(parsed.frontmatter.serialized() + QStringLiteral("\n") + parsed.body);
        check(again.frontmatter == parsed.frontmatter);
        check(again.body == parsed.body);
    }
    return 0;
}
