/*
 * Gives each mode its display texts, steps through the modes, and converts them to and from JSON.
 * The display texts come from switches over the enumerators, while JSON uses the raw values, so a
 * new mode needs a case in each switch as well as a raw value.
 */
#include "core/agent_mode.h"

#include <vector>

namespace tolva::AgentModes {

QString title(AgentMode mode) {
    switch (mode) {
    case AgentMode::plan:
        return QStringLiteral("Plan");
    case AgentMode::fullStack:
        return QStringLiteral("Build");
    case AgentMode::spec:
        return QStringLiteral("Spec");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new mode lacks a title.
    return {};
}

QString iconName(AgentMode mode) {
    switch (mode) {
    case AgentMode::plan:
        return QStringLiteral("list.bullet.clipboard");
    case AgentMode::fullStack:
        return QStringLiteral("hammer.fill");
    case AgentMode::spec:
        return QStringLiteral("doc.text.magnifyingglass");
    }
    return {};
}

QString description(AgentMode mode) {
    switch (mode) {
    case AgentMode::plan:
        return QStringLiteral("Creates a detailed plan before writing any code.");
    case AgentMode::fullStack:
        return QStringLiteral("Builds complete features end-to-end across the full stack.");
    case AgentMode::spec:
        return QStringLiteral("Asks clarifying questions to refine requirements before acting.");
    }
    return {};
}

QString accessibilityLabel(AgentMode mode) {
    return title(mode) + QStringLiteral(" mode");
}

AgentMode next(AgentMode mode) {
    const std::vector<AgentMode> cases = allCases<AgentMode>();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i] == mode) {
            // The remainder wraps the last index: for spec, (2 + 1) % 3 = 0, which is plan again.
            return cases[(i + 1) % cases.size()];
        }
    }
    return cases.front();
}

QJsonValue encode(AgentMode mode) {
    return rawValue(mode);
}

Decoded<AgentMode> decode(const QJsonValue& value, const QString& path) {
    if (!value.isString()) {
        return std::unexpected(DecodingError{path, QStringLiteral("expected a string")});
    }
    // The text must be the raw value, not the title: "fullStack" decodes, "Build" does not.
    const auto mode = fromRaw<AgentMode>(value.toString());
    if (!mode) {
        return std::unexpected(
            DecodingError{path, QStringLiteral("unknown value \"%1\"").arg(value.toString())});
    }
    return *mode;
}

} // namespace tolva::AgentModes
