#pragma once

// Which characters of a text no installed font can draw: the window would show
// them as empty boxes, whatever font it asked for.

#include <QFontDatabase>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <QString>

namespace tolva::test {

inline QList<char32_t> charactersNoFontDraws(const QString& text) {
    static const QList<QRawFont> fonts = [] {
        QList<QRawFont> made;
        for (const QString& family : QFontDatabase::families()) {
            made.append(QRawFont::fromFont(QFont(family)));
        }
        return made;
    }();
    static QHash<char32_t, bool> drawn;
    QList<char32_t> missing;
    for (const char32_t character : text.toUcs4()) {
        if (character <= u' ' || QChar::isSpace(character)) {
            continue;
        }
        auto found = drawn.find(character);
        if (found == drawn.end()) {
            found = drawn.insert(character, std::ranges::any_of(fonts, [character](const QRawFont& font) {
                                     return font.supportsCharacter(character);
                                 }));
        }
        if (!*found && !missing.contains(character)) {
            missing.append(character);
        }
    }
    return missing;
}

} // namespace tolva::test
