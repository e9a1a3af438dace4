#pragma once

#include <QString>
#include <QStringView>

namespace tolva {

// What a tool call's live row shows before the call has reported anything, from
// the tool's name alone. Names are compared whole and case-sensitively, so MCP
// tools and unknown names get the defaults.
namespace ToolProgressHelpers {

// The first progress label, such as "Reading file..."; "Processing..." by default.
QString initialStep(QStringView toolName);

// The expected number of progress steps; 2 by default.
int estimatedSteps(QStringView toolName);

} // namespace ToolProgressHelpers

} // namespace tolva
