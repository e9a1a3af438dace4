/*
 * Judges one call by looking for fixed phrases and roster entries in lower-cased text, returning
 * at the first rule that matches. The surface check comes first, so the later rules run only with
 * a neutral surface. Credential places are sought in the given paths before the argument text,
 * since the path lists tell writing from reading and the text does not.
 */
#include "tools/dispatch/conscience_gate.h"

#include "tools/tool_effects.h"

#include <QStringView>
#include <algorithm>
#include <initializer_list>

namespace tolva::ConscienceGate {

namespace {

// Lowers the entries but not the text, so callers must pass text that is already in lower case.
bool containsAny(const QString& lowered, const QStringList& entries) {
    return std::any_of(entries.cbegin(), entries.cend(), [&](const QString& entry) {
        // An empty entry would match every call.
        return !entry.isEmpty() && lowered.contains(entry.toLower());
    });
}

// Needles are compared as written: one with an upper-case letter could never match lowered text.
bool containsAny(const QString& lowered, std::initializer_list<QStringView> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](QStringView needle) { return lowered.contains(needle); });
}

ConscienceVerdict refuse(QString reason, Surface surface, QStringList evidence = {}) {
    return ConscienceVerdict{
        .approved = false, .reason = std::move(reason), .surface = surface, .evidence = std::move(evidence)};
}

} // namespace

ConscienceVerdict evaluate(const QString& toolName, const QString& arguments, Surface surface,
                           const QStringList& surfaceEvidence, const ValuesRoster& roster,
                           const QStringList& written, const QStringList& read) {
    if (surface != Surface::neutral) {
        return refuse(QStringLiteral("a ") + rawValue(surface) +
                          QStringLiteral(" surface is on screen — refusing ") + toolName +
                          QStringLiteral(" so the agent can't act on sensitive context"),
                      surface, surfaceEvidence);
    }
    const QString lowered = arguments.toLower();
    const bool pushes = toolName == u"git_push" || lowered.contains(u"git push");
    // With no protected branches listed, "git push --force origin topic" is still refused for its
    // flag; in a call that is no push, the flag does not count here.
    if (pushes &&
        (containsAny(lowered, roster.protectedBranches) || containsAny(lowered, {u"--force", u" -f"}))) {
        return refuse(QStringLiteral("refusing a push to a protected branch / force push"), surface);
    }
    if (containsAny(lowered, {u"rm -rf /", u":(){ :|:& };:", u"mkfs"})) {
        return refuse(QStringLiteral("refusing a destructive command"), surface);
    }
    const auto secretIn = [&roster](const QStringList& places) {
        return std::any_of(places.cbegin(), places.cend(), [&roster](const QString& path) {
            // The added slash lets a folder itself match: with a fragment ".ssh/", the place
            // "/home/me/.ssh" is tested as "/home/me/.ssh/" and found.
            return containsAny(path.toLower() + u'/', roster.secretPathFragments);
        });
    };
    const QString writing = QStringLiteral("refusing to write to a credentials/secret path");
    const QString reading = QStringLiteral("refusing to read a credentials/secret path");
    if (secretIn(written)) {
        return refuse(writing, surface);
    }
    if (secretIn(read)) {
        return refuse(reading, surface);
    }
    if (containsAny(lowered, roster.secretPathFragments)) {
        // Only the text names it. What a command line does there cannot be
        // told; another call is taken by the places it has.
        const ToolEffects::Entry* entry = ToolEffects::entry(toolName);
        if (toolName == u"system_run" || (entry && entry->starts == ToolEffects::Starts::commandLine)) {
            return refuse(QStringLiteral("refusing a command that names a credentials/secret path"), surface);
        }
        // Says reading only when the call has read places and no written ones; with both lists
        // empty it says writing.
        return refuse(!written.isEmpty() || read.isEmpty() ? writing : reading, surface);
    }
    // Both halves must match: a counterparty's name or a money word alone does not refuse the
    // call.
    if (containsAny(lowered, roster.protectedCounterparties) &&
        containsAny(lowered, {u"price", u"charge", u"invoice", u"$"})) {
        return refuse(QStringLiteral("refusing a money action involving a protected counterparty"), surface);
    }
    return ConscienceVerdict{.approved = true, .reason = QStringLiteral("approved"), .surface = surface};
}

} // namespace tolva::ConscienceGate
