#include "ui/kit/scroll_area_content.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>

namespace tolva {

namespace {

// Hears the widget's layout ask to be redone and asks the scroll area to size
// the widget afresh once that has happened.
class ContentSizeFollower final : public QObject {
public:
    explicit ContentSizeFollower(QScrollArea& area) : QObject(&area), area_(area) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) {
            // Posted: it runs after the widget's layout has taken its new shape.
            QCoreApplication::postEvent(&area_, new QEvent(QEvent::LayoutRequest));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollArea& area_;
};

} // namespace

void followContentSize(QScrollArea& area) {
    if (QWidget* content = area.widget()) {
        content->installEventFilter(new ContentSizeFollower(area));
    }
}

} // namespace tolva
