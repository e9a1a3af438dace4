#pragma once

#include "core/raw_enum.h"

#include <QString>
#include <expected>
#include <optional>

namespace tolva {

// Where the knowledge vault lives and how it is laid out.
namespace BrainPaths {

enum class VaultFolder { workingMemory, zettelkasten, projects, dailyNotes, decisions, goals };

// The project's .tolva/vault when the folder is set and that path exists, else
// ~/.tolva/vault.
QString vaultRoot(const QString& workingDirectory);
// <project, standard form>/.tolva; none for an empty folder.
std::optional<QString> projectTolvaDir(const QString& workingDirectory);
QString globalVaultRoot();
// The project folder a vault root given by vaultRoot(workingDirectory) lies in:
// what its writes may never make. Empty for the global vault.
QString followedFolder(const QString& vaultRoot, const QString& workingDirectory);
// Makes `folder` inside the vault: below the followed folder only, for a
// project's vault; with its parents, for the global one.
std::expected<void, QString> makeVaultFolder(const QString& folder, const QString& followed);

// The working-memory note the scaffold writes.
const QString& workingMemoryNote();

// Creates what is missing of the global vault: its folders, ".index" and
// WorkingMemory/Current.md. Nothing that exists is touched.
void ensureVaultScaffold();

} // namespace BrainPaths

template<> struct RawValues<BrainPaths::VaultFolder> {
    static constexpr std::pair<BrainPaths::VaultFolder, std::u16string_view> table[] = {
        {BrainPaths::VaultFolder::workingMemory, u"WorkingMemory"},
        {BrainPaths::VaultFolder::zettelkasten, u"Zettelkasten"},
        {BrainPaths::VaultFolder::projects, u"Projects"},
        {BrainPaths::VaultFolder::dailyNotes, u"DailyNotes"},
        {BrainPaths::VaultFolder::decisions, u"Decisions"},
        {BrainPaths::VaultFolder::goals, u"Goals"},
    };
};

} // namespace tolva
