#pragma once

#include "core/raw_enum.h"

#include <QList>
#include <QString>
#include <string_view>
#include <utility>

namespace tolva {

// The four ready-made SOUL.md texts of the soul editor. The standard one is
// also the editor's text for a scope without a readable soul.
enum class SoulTemplate { standard, minimal, creative, enterprise };

template<> struct RawValues<SoulTemplate> {
    static constexpr std::pair<SoulTemplate, std::u16string_view> table[] = {
        {SoulTemplate::standard, u"standard"},
        {SoulTemplate::minimal, u"minimal"},
        {SoulTemplate::creative, u"creative"},
        {SoulTemplate::enterprise, u"enterprise"},
    };
};

namespace SoulTemplates {
// In declaration order.
const QList<SoulTemplate>& all();
QString displayName(SoulTemplate soulTemplate);
QString description(SoulTemplate soulTemplate);
// The whole SOUL.md, without a final line break.
const QString& content(SoulTemplate soulTemplate);
} // namespace SoulTemplates

} // namespace tolva
