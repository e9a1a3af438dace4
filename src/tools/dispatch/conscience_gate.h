#pragma once

#include "tools/dispatch/surface_classifier.h"
#include "tools/dispatch/values_roster.h"

#include <QString>
#include <QStringList>

namespace tolva {

struct ConscienceVerdict {
    bool approved = true;
    // "approved", or why the call was refused.
    QString reason;
    // The surface the gate was given.
    Surface surface = Surface::neutral;
    // The on-screen phrases behind a surface refusal; empty otherwise.
    QStringList evidence;

    bool operator==(const ConscienceVerdict&) const = default;
};

// A deterministic judge of one changing call: no model, no network, no state, so
// the same inputs always give the same verdict. The first rule that fires wins: a
// sensitive surface on screen; a push that names a protected branch or forces;
// an obviously destructive command; a credentials path; a money action with a
// protected counterparty. Roster entries match anywhere in the argument text,
// ignoring letter case; the credentials fragments also match `written` and
// `read`, the places the call writes and those it only reads, as absolute paths
// with their links resolved (a folder counts with a "/" after it), so neither a
// relative path nor a link gets past them. The refusal says what the call does
// there: writes, reads, or, where only a command line names the place, names
// it. It is one guard among others: the gate refuses reads of credential places
// whatever this says.
namespace ConscienceGate {

ConscienceVerdict evaluate(const QString& toolName, const QString& arguments, Surface surface,
                           const QStringList& surfaceEvidence, const ValuesRoster& roster,
                           const QStringList& written = {}, const QStringList& read = {});

} // namespace ConscienceGate

} // namespace tolva
