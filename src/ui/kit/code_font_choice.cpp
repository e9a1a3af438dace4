/*
 * Keeps the table of code fonts and turns a stored identifier into the family names to try, by a
 * search through that table.
 */
#include "ui/kit/code_font_choice.h"

#include <array>

namespace tolva {

std::span<const CodeFontChoice> codeFontChoices() {
    // Menlo descends from DejaVu Sans Mono, which nearly every Linux desktop has.
    static const std::array<CodeFontChoice, 4> choices{{
        {u"sf-mono", u"SF Mono", {QStringLiteral("SF Mono"), QStringLiteral("SFMono-Regular")}},
        {u"menlo", u"Menlo", {QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono")}},
        {u"fira-code",
         u"Fira Code",
         {QStringLiteral("Fira Code"), QStringLiteral("FiraCode"), QStringLiteral("Fira Mono")}},
        {u"jetbrains-mono",
         u"JetBrains Mono",
         {QStringLiteral("JetBrains Mono"), QStringLiteral("JetBrainsMono")}},
    }};
    // The span only points at the array, which is static so that it outlives the call.
    return choices;
}

QStringList codeFontFamilies(const QString& stored) {
    for (const CodeFontChoice& choice : codeFontChoices()) {
        if (stored == choice.identifier) {
            return choice.families;
        }
    }
    // An unknown "Hack" gives a list of that one name.
    return {stored};
}

} // namespace tolva
