#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

class QPaintEvent;

namespace tolva {

// An on/off switch: a track with a sliding knob, its text (plain text, never
// markup) at the left and the track at the right end of its width. It is a
// checkable button, so clicks, the space bar and toggled() work as for any
// check box; setChecked() moves it without a click. An empty text leaves only
// the track.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kTrackWidth = 32;
    static constexpr int kTrackHeight = 18;

    explicit ToggleSwitch(const QString& text = {}, QWidget* parent = nullptr);

    // The track's colour while on; the desktop's highlight until set.
    void setOnColor(const QColor& color);
    QColor onColor() const { return onColor_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QColor onColor_;
};

} // namespace tolva
