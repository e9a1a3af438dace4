/*
 * Makes wrapped labels whose text Qt shows literally; a heading size of 0 or less keeps the
 * label's default font and weight.
 */
#include "ui/shell/plain_label.h"

#include <QFont>
#include <QLabel>

namespace tolva {

QLabel* plainLabel(const QString& text, QWidget* parent, int headingPixelSize) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (headingPixelSize > 0) {
        QFont font = label->font();
        font.setPixelSize(headingPixelSize);
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
    }
    return label;
}

} // namespace tolva
