#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tolva {

// A word-wrapped label that never reads its text as markup. A pixel size above
// zero also makes it a heading of that size.
QLabel* plainLabel(const QString& text, QWidget* parent, int headingPixelSize = 0);

} // namespace tolva
