// The kept label against QLabel itself: the same pixels for the fonts,
// texts, alignments and sizes the chat's markers and code headers use, and
// again after each of text, font and size changed under a shape already kept.
#include "ui/chat/kept_text_label.h"
#include "ui/kit/typography.h"

#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// Both labels painted over an opaque backdrop, as the block views paint them.
QImage painted(QLabel& label) {
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QPalette colours = backdrop.palette();
    colours.setColor(QPalette::Window, QColor(30, 32, 40));
    backdrop.setPalette(colours);
    backdrop.resize(label.size() + QSize(8, 8));
    label.setParent(&backdrop);
    label.move(4, 4);
    QPalette text = label.palette();
    text.setColor(QPalette::WindowText, QColor(200, 180, 250));
    label.setPalette(text);
    QImage image = backdrop.grab().toImage().convertToFormat(QImage::Format_RGB32);
    label.setParent(nullptr);
    return image;
}

struct Look {
    QFont font;
    QString text;
    Qt::Alignment alignment;
    QSize size;
};

void configure(QLabel& label, const Look& look) {
    label.setTextFormat(Qt::PlainText);
    label.setFont(look.font);
    label.setText(look.text);
    label.setAlignment(look.alignment);
    label.resize(look.size);
}

std::vector<Look> looks() {
    QFont body = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    body.setPixelSize(14);
    QFont medium = Typography::captionSmallMedium();
    QFont icon = Typography::codeSmall();
    icon.setPointSizeF(10);
    icon.setWeight(QFont::DemiBold);
    const QFont fonts[] = {body, medium, icon, Typography::codeMicro()};
    const QString texts[] = {
        u"\u2022"_s, u"12."_s, u"\u2611"_s, u"48 lines"_s, u"\u22EF  40 lines above"_s, u"typescript"_s};
    const Qt::Alignment alignments[] = {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignTop,
                                        Qt::AlignHCenter | Qt::AlignTop, Qt::AlignCenter,
                                        Qt::AlignLeft | Qt::AlignBottom};
    // As the layouts size them, one too narrow and too low for the text.
    const QSize sizes[] = {{20, 18}, {12, 20}, {90, 17}, {7, 9}};
    std::vector<Look> all;
    for (const QFont& font : fonts) {
        for (const QString& text : texts) {
            for (const Qt::Alignment alignment : alignments) {
                for (const QSize size : sizes) {
                    all.push_back({font, text, alignment, size});
                }
            }
        }
    }
    return all;
}

// One label taken through every look in turn, so that each paint also shows
// that a shape kept from the look before is never drawn for the next.
TEST(KeptTextLabel, PaintsWhatAQLabelPaintsThroughEveryChange) {
    KeptTextLabel kept;
    int compared = 0;
    for (const Look& look : looks()) {
        QLabel plain;
        configure(plain, look);
        configure(kept, look);
        ASSERT_EQ(painted(kept), painted(plain))
            << look.text.toStdString() << " in " << look.font.toString().toStdString() << " at "
            << look.size.width() << "x" << look.size.height() << " aligned " << look.alignment.toInt();
        ++compared;
    }
    EXPECT_EQ(compared, 480);
}

} // namespace
} // namespace tolva

namespace tolva {
namespace {

// The gutters' numbers: a kept line against drawText itself, in rows whose
// edges fall between pixels, as a gutter as wide as its widest number's
// advance places them.
TEST(KeptTextLine, DrawsWhatDrawTextDraws) {
    QImage kept(64, 48, QImage::Format_RGB32);
    QImage drawn(kept.size(), kept.format());
    const QFont fonts[] = {Typography::codeMicro(), Typography::codeSmall(), QFont(u"Monospace"_s, 11)};
    const QRectF rows[] = {{0, 10, 24.37, 18}, {0.5, 28.25, 17.8, 18}, {0, 40.6, 9.2, 7.5}};
    int compared = 0;
    for (const QFont& font : fonts) {
        for (const QString& number : {u"7"_s, u"42"_s, u"1024"_s}) {
            for (const QRectF& row : rows) {
                for (const Qt::Alignment alignment :
                     {Qt::AlignRight | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignTop}) {
                    for (QImage* image : {&kept, &drawn}) {
                        image->fill(QColor(30, 32, 40));
                        QPainter painter(image);
                        painter.setFont(font);
                        painter.setPen(QColor(150, 150, 160));
                        if (image == &kept) {
                            KeptTextLine(number, painter.font(), image).draw(painter, row, alignment);
                        } else {
                            painter.drawText(row, static_cast<int>(alignment), number);
                        }
                    }
                    ASSERT_EQ(kept, drawn)
                        << number.toStdString() << " in " << font.toString().toStdString() << " at "
                        << row.x() << "," << row.y() << " " << row.width() << "x" << row.height();
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 54);
}

} // namespace
} // namespace tolva
