#pragma once

#include "tools/exec/synchronous_tool_executor.h"

namespace tolva {

// backup_file: copies a file or a folder (with everything in it) to its own path
// plus a suffix (".bak" by default). The copy is made first and only then takes the
// place of an earlier backup, so a failed copy loses nothing; a suffix that would
// make the backup the source itself, a folder holding it or a place inside it is
// refused. A linked source is backed up by its content, not as a link to it.
class BackupFileExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

} // namespace tolva
