/*
 * Each setter stores its value before emitting the matching signal, so listeners read the new
 * state; the signal fires even for an unchanged value.
 */
#include "brain/context_resolver.h"

namespace tolva {

void ContextResolver::setResolvedFiles(QList<ResolvedFile> files) {
    resolvedFiles_ = std::move(files);
    Q_EMIT resolvedFilesChanged();
}

void ContextResolver::setProjectType(ProjectType type) {
    projectType_ = type;
    Q_EMIT projectTypeChanged();
}

void ContextResolver::setScanning(bool scanning) {
    isScanning_ = scanning;
    Q_EMIT isScanningChanged();
}

} // namespace tolva

#include "moc_context_resolver.cpp"
