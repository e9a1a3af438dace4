#pragma once

#include "core/json_coding.h"
#include "core/raw_enum.h"

#include <QJsonValue>
#include <QString>
#include <string_view>
#include <utility>

namespace tolva {

// The working style the user picks for the work at hand. The declaration order is
// the order of the picker and of next().
enum class AgentMode { plan, fullStack, spec };

template<> struct RawValues<AgentMode> {
    static constexpr std::pair<AgentMode, std::u16string_view> table[] = {
        {AgentMode::plan, u"plan"},
        {AgentMode::fullStack, u"fullStack"},
        {AgentMode::spec, u"spec"},
    };
};

namespace AgentModes {

QString title(AgentMode mode);
// The icon-map key of the mode.
QString iconName(AgentMode mode);
QString description(AgentMode mode);
// The title followed by " mode", as a screen reader announces a mode row.
QString accessibilityLabel(AgentMode mode);
// The following mode, wrapping around after the last.
AgentMode next(AgentMode mode);

// The raw value as a JSON string; any other JSON value or text fails.
QJsonValue encode(AgentMode mode);
Decoded<AgentMode> decode(const QJsonValue& value, const QString& path = {});

} // namespace AgentModes

} // namespace tolva
