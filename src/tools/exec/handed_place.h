#pragma once

#include "os/file_descriptor.h"
#include "tools/judged_call.h"
#include "tools/tool_context.h"

#include <QList>
#include <QString>
#include <expected>
#include <utility>

namespace tolva {

// A judged place opened for a reader that takes a path (a library, or a
// program the tool starts): its name, "/proc/self/fd/N", reaches the very file
// or folder that was judged for as long as this lives, whatever its path
// leads to by then. A library of this process opens the name; a child is
// handed the descriptor (ProcessRunner::handing()) and opens the same name in
// its own table. What lies beneath a folder so named is found by its names
// from there. Move-only; the descriptor closes with it.
class HandedPlace {
public:
    // `place` opened beneath its held folder, through no link; the error text
    // when it is not there, or is neither a file nor a folder.
    static std::expected<HandedPlace, QString> open(const OpenedPlace& place);
    // The place the call works on at `resolved` (JudgedPlaces::find) opened so.
    static std::expected<HandedPlace, QString> find(const ToolContext& context, const QString& resolved);

    // "/proc/self/fd/N".
    QString name() const;
    int descriptor() const { return descriptor_.get(); }
    bool isFolder() const { return folder_; }

private:
    HandedPlace(FileDescriptor descriptor, bool folder)
        : descriptor_(std::move(descriptor)), folder_(folder) {}

    FileDescriptor descriptor_;
    bool folder_ = false;
};

// What a program printed with handed names in it, each put back to the path
// the call named: a name that begins a line or follows a blank, and ends there
// or goes on with "/", ":" or a blank. `names` pairs each handed name with its
// path.
QString restoredNames(const QString& text, const QList<std::pair<QString, QString>>& names);

} // namespace tolva
