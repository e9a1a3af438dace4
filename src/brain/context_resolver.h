#pragma once

#include "core/raw_enum.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace tolva {

// What is known of the chat's project: its kind, the files judged relevant to
// the current task with a score and a reason each, and whether a scan runs.
// Every change is published. Nothing fills it yet: it keeps its first values.
// GUI thread only.
class ContextResolver final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isScanning READ isScanning WRITE setScanning NOTIFY isScanningChanged)

public:
    enum class ProjectType { swift, node, python, rust, go, mixed, unknown };

    struct ResolvedFile {
        QUuid id;
        QString path;
        // Relative to the project folder.
        QString relativePath;
        QString language;
        double relevanceScore = 0;
        QString reason;

        bool operator==(const ResolvedFile&) const = default;
    };

    explicit ContextResolver(QObject* parent = nullptr) : QObject(parent) {}

    const QList<ResolvedFile>& resolvedFiles() const { return resolvedFiles_; }
    void setResolvedFiles(QList<ResolvedFile> files);
    ProjectType projectType() const { return projectType_; }
    void setProjectType(ProjectType type);
    bool isScanning() const { return isScanning_; }
    void setScanning(bool scanning);

Q_SIGNALS:
    void resolvedFilesChanged();
    void projectTypeChanged();
    void isScanningChanged();

private:
    QList<ResolvedFile> resolvedFiles_;
    ProjectType projectType_ = ProjectType::unknown;
    bool isScanning_ = false;
};

template<> struct RawValues<ContextResolver::ProjectType> {
    static constexpr std::pair<ContextResolver::ProjectType, std::u16string_view> table[] = {
        {ContextResolver::ProjectType::swift, u"swift"},     {ContextResolver::ProjectType::node, u"node"},
        {ContextResolver::ProjectType::python, u"python"},   {ContextResolver::ProjectType::rust, u"rust"},
        {ContextResolver::ProjectType::go, u"go"},           {ContextResolver::ProjectType::mixed, u"mixed"},
        {ContextResolver::ProjectType::unknown, u"unknown"},
    };
};

} // namespace tolva
