#pragma once

#include <QObject>

class QWidget;

namespace tolva {

// A widget of an answer that lies on the Base colour of the widgets around it,
// with nothing painted in between (see BlockViewContext::onPlainBase), fills
// with that colour and so is opaque: Qt paints it on its own when it changes,
// rather than from the window down, and a container of such widgets counts as
// one opaque rectangle rather than as all of theirs. It fills only while the
// colour is opaque: a translucent one, filled again over itself, would show
// darker.
class PlainBaseFill final : public QObject {
public:
    // `widget` fills from now on, following each change of its palette.
    static void follow(QWidget& widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PlainBaseFill(QWidget& widget);
    static void fill(QWidget& widget);
};

} // namespace tolva
