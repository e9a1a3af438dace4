#pragma once

#include "tools/dispatch/tool_routing_table.h"

#include <QString>
#include <QStringList>

namespace tolva {

// The type identifier image_info names a reader format by ("png" ->
// "public.png"); formats without a common one keep Qt's name.
QString imageTypeIdentifier(const QByteArray& format);

// Serves image_info, image_resize and image_convert in `table`. The pictures are
// read and written in process with Qt's image plugins; resizing and converting
// run on a worker and replace their output file only once it is whole. Gives the
// names that were already served and so kept their executors.
QStringList registerImageTools(ToolRoutingTable& table);

} // namespace tolva
