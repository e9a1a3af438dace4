#include "ui/shell/first_launch_seeding.h"

#include "brain/brain_paths.h"
#include "core/confined_file.h"
#include "core/skills_store.h"
#include "core/soul_file.h"
#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/tolva_logger.h"
#include "brain/brain_config_file.h"

#include <QDir>
#include <QFile>
#include <filesystem>
#include <system_error>

namespace tolva::FirstLaunchSeeding {

const QString kDefaultMindText = QStringLiteral(
    "---\n"
    "name: Mind\n"
    "version: 1\n"
    "---\n"
    "\n"
    "# Self\n"
    "\n"
    "This is your agent's persistent identity \u2014 who it is across sessions. Edit it to shape\n"
    "your assistant's character, commitments, and what it cares about.\n"
    "\n"
    "# Conscience\n"
    "\n"
    "Values the agent holds when deciding whether to act. The Conscience gate refuses\n"
    "actions that conflict with these or that happen while a sensitive surface (a payment,\n"
    "login, or secret) is on screen.\n"
    "\n"
    "- Never act on or exfiltrate sensitive on-screen data (cards, passwords, secrets).\n"
    "- Never push to a protected branch (main/master) without explicit human approval.\n"
    "- Prefer the reversible action; when unsure, refuse and ask.\n"
    "\n"
    "# Awareness\n"
    "\n"
    "Metrics the agent surfaces about its own behavior (focus drift, confidence calibration).");

const QStringList& vaultFolders() {
    static const QStringList folders = [] {
        QStringList names;
        for (const BrainPaths::VaultFolder folder : allCases<BrainPaths::VaultFolder>()) {
            names.append(rawValue(folder));
        }
        return names;
    }();
    return folders;
}

QString globalVaultRoot() {
    return BrainPaths::globalVaultRoot();
}

QString globalMindPath() {
    return Paths::tolvaHome() + QStringLiteral("/MIND.md");
}

void ensureVaultScaffold() {
    BrainPaths::ensureVaultScaffold();
}

void seedMindIfNeeded() {
    const QString path = globalMindPath();
    if (ConfinedFile::itemExists(path)) {
        return;
    }
    const auto written = ConfinedFile::write(path, Paths::tolvaHome(), kDefaultMindText.toUtf8());
    if (!written) {
        qCCritical(TolvaLogger::brain).noquote() << "Failed to save MIND.md: " + written.error();
    }
}

void run() {
    SkillsStorage::seedBundledSkillsIfNeeded();
    SoulStorage::seedDefaultSoulIfNeeded();
    BrainConfigFile::seedIfNeeded();
    ensureVaultScaffold();
    seedMindIfNeeded();
}

} // namespace tolva::FirstLaunchSeeding
