#include "ui/shell/whats_new_sheet.h"

#include "ui/shell/plain_label.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolva {

WhatsNewSheet::WhatsNewSheet(const QList<Feature>& features, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("What's New"));
    setWindowModality(Qt::WindowModal);
    resize(520, 560);

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(14);
    for (const Feature& feature : features) {
        QLabel* title = plainLabel(feature.title, list);
        QFont bold = title->font();
        bold.setWeight(QFont::DemiBold);
        title->setFont(bold);
        rows->addWidget(title);
        rows->addWidget(plainLabel(feature.description, list));
    }
    rows->addStretch();

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Continue"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(QStringLiteral("What's New in Tolva"), this, 22));
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
}

} // namespace tolva
