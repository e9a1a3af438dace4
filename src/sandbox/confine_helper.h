#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace tolva {

// The program that is the first process of a confined run's sandbox
// (src/tools/exec/confine): installed beside the modules, found from the
// running program's own folder.
namespace ConfineHelper {

inline constexpr QStringView kName = u"tolva-confine";

// Its path relative to the folder of the running program (generated).
QString fromProgram();

// Its absolute path: where a test pointed ProgramPaths for kName, else beside
// the running program; none when it is not there.
std::optional<QString> locate();

} // namespace ConfineHelper

} // namespace tolva
