#pragma once

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QPaintEvent;

namespace tolva {

// A row of mutually exclusive segments, like radio buttons in one rounded bar.
// Unlike a button group it can show no segment selected: a stored value that
// matches none of the choices leaves every segment off until the user picks one.
// Labels are plain text.
class SegmentedControl final : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    int count() const { return int(segments_.size()); }
    // -1 while no segment is selected.
    int currentIndex() const { return current_; }
    // Moves the selection (-1 or an index out of range: none) without activated().
    void setCurrentIndex(int index);

    // The fill of the selected segment; the desktop's highlight until set.
    void setAccentColor(const QColor& color);

    QAbstractButton* segment(int index) const { return segments_.value(index); }

Q_SIGNALS:
    // The user chose segment `index` (also the one already selected).
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QAbstractButton*> segments_;
    int current_ = -1;
    QColor accent_;
};

} // namespace tolva
