#pragma once

#include "core/raw_enum.h"
#include "platform/focus_filter_service.h"
#include "platform/focus_mode.h"

#include <QString>
#include <optional>

namespace tolva {

// The agent modes a Focus configuration may name.
enum class FocusAgentMode { chat, plan, build, debate, spec };

template<> struct RawValues<FocusAgentMode> {
    static constexpr std::pair<FocusAgentMode, std::u16string_view> table[] = {
        {FocusAgentMode::chat, u"chat"},   {FocusAgentMode::plan, u"plan"},
        {FocusAgentMode::build, u"build"}, {FocusAgentMode::debate, u"debate"},
        {FocusAgentMode::spec, u"spec"},
    };
};

// Configuring Tolva for a Focus, and starting a focus session.
namespace FocusIntents {

struct SetFocusParameters {
    FocusMode focusMode = FocusMode::none;
    FocusAgentMode agentMode = FocusAgentMode::chat;
    bool enableNotifications = true;
    bool enableSounds = true;
    bool autoStartAgent = false;
};

// The configuration to store for the chosen Focus: every category or none,
// distractions always shown, no skills.
FocusConfiguration configuration(const SetFocusParameters& parameters);

// Announces the built-in configuration of `mode` ("FocusConfigurationChanged")
// and the session ("StartFocusSession" with "focusMode", "autoStart" and, when
// given, "task"); returns the dialog "Started <Mode> focus session". The
// observed Focus is left alone.
QString startFocusSession(FocusFilterService& service, const FocusFilterService::Post& post, FocusMode mode,
                          const std::optional<QString>& task);

QString sessionDialog(FocusMode mode);

} // namespace FocusIntents

} // namespace tolva
