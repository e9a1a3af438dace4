#pragma once

class QScrollArea;

namespace tolva {

// Keeps the widget of a resizable scroll area as tall as its content needs at
// the viewport's width whenever that content changes. The scroll area sizes
// its widget when it or the widget is resized, not when rows are added to or
// taken from the widget's layout afterwards: rows added later are squeezed into
// the old height, their text cut to nothing. Call after setWidget(); follows
// that widget for as long as both live.
void followContentSize(QScrollArea& area);

} // namespace tolva
