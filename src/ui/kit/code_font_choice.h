#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <span>

namespace tolva {

// A code font the appearance settings offer. The identifier is what they store
// under "CodeFont"; the families are tried in order, so a font that ships under
// more than one family name is still found.
struct CodeFontChoice {
    QStringView identifier;
    // The family name shown in the picker.
    QStringView displayName;
    QStringList families;
};

// "sf-mono", "menlo", "fira-code" and "jetbrains-mono", in picker order.
std::span<const CodeFontChoice> codeFontChoices();

// The families a stored "CodeFont" value names: those of a known identifier,
// otherwise the value itself as a family name.
QStringList codeFontFamilies(const QString& stored);

} // namespace tolva
