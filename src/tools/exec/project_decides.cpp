#include "tools/exec/project_decides.h"

#include "core/graphemes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolva::ProjectDecides {

namespace {

// A manifest larger than this is not read for the approval text.
constexpr qint64 kManifestBytes = 1024 * 1024;
constexpr qsizetype kScriptCharactersShown = 200;

} // namespace

QString packageScript(const QString& folder, const QString& script) {
    QString text = QStringLiteral("runs this project's package.json \"%1\" script").arg(script);
    QFile manifest(folder + QStringLiteral("/package.json"));
    if (manifest.size() > kManifestBytes || !manifest.open(QIODevice::ReadOnly)) {
        return text;
    }
    const QJsonObject scripts =
        QJsonDocument::fromJson(manifest.readAll()).object().value(QStringLiteral("scripts")).toObject();
    const QString body = scripts.value(script).toString();
    if (!body.isEmpty()) {
        text += QStringLiteral(": ") + Graphemes::prefix(body, kScriptCharactersShown);
    }
    return text;
}

QString nodePackageProgram(const QString& program) {
    const qsizetype at = program.lastIndexOf(QStringLiteral("/node_modules/.bin/"));
    if (at < 0) {
        return {};
    }
    return QStringLiteral("runs this project's node_modules/.bin/") + QFileInfo(program).fileName();
}

QString rustToolchain(const QString& folder) {
    QDir at(QFileInfo(folder).absoluteFilePath());
    for (;;) {
        for (const QString& name :
             {QStringLiteral("rust-toolchain.toml"), QStringLiteral("rust-toolchain")}) {
            if (QFileInfo::exists(at.filePath(name))) {
                return QStringLiteral("the toolchain that %1 names").arg(at.filePath(name));
            }
        }
        if (!at.cdUp()) {
            return {};
        }
    }
}

QString joined(const QStringList& parts) {
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty()) {
            kept.append(part);
        }
    }
    if (kept.size() <= 1) {
        return kept.value(0);
    }
    const QString last = kept.takeLast();
    return kept.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace tolva::ProjectDecides
