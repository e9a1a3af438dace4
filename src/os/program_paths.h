#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace tolva {

// The one table through which Tolva finds external programs (git, zsh, npm ...).
// Tests point a name at a fake executable; everything else is searched on PATH,
// then, for the programs whose place is fixed (ps, df, kill, which, ifconfig,
// a toolchain's own programs), in that place: a desktop session's PATH often
// lacks the sbin folders.
class ProgramPaths {
public:
    static ProgramPaths& shared();

    // The absolute path of `program`, or no value when it is not installed.
    std::optional<QString> resolve(const QString& program) const;

    // The path a test pointed `program` at, if any.
    std::optional<QString> overrideFor(const QString& program) const;
    void setOverride(const QString& program, const QString& absolutePath);
    void removeOverride(const QString& program);

private:
    std::optional<QString> searchAbsolutePath(const QString& program) const;

    mutable QMutex mutex_;
    QHash<QString, QString> overrides_;
    // PATH as last split (empty before the first lookup), and its folders,
    // shared with the lookups that read them; none where one is not absolute.
    mutable QByteArray searchPath_;
    mutable std::shared_ptr<const std::vector<QByteArray>> searchFolders_;
};

} // namespace tolva
