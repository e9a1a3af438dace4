#pragma once

#include "devservices/profiling_recorder.h"

#include <QString>
#include <QWidget>

class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tolva {

class SegmentedControl;
class ThemeManager;

// One measurement: a badge with the short duration in its speed's colour, the
// label, the exact duration and the time it was taken.
class MeasurementRow final : public QWidget {
    Q_OBJECT
public:
    MeasurementRow(const InlineMeasurement& measurement, ThemeManager& theme, QWidget* parent = nullptr);

    static QColor durationColor(double seconds, const QPalette& appearance);
    QString badgeText() const;
    QColor badgeColor() const { return color_; }
    // The secondary line's items, in order.
    QStringList details() const;

private:
    QColor color_;
};

// The profiling panel: timed builds of the chat's folder and a sample
// measurement, listed oldest first; and the Instruments templates, which this
// system cannot open.
class ProfilingPanel final : public QWidget {
    Q_OBJECT
public:
    enum class Tab { quick, instruments };
    inline static const QString kInstrumentsUnavailable =
        QStringLiteral("Instruments is not available on Linux");

    ProfilingPanel(ThemeManager& theme, QString workingDirectory, Clock& clock = Clock::system(),
                   QWidget* parent = nullptr);

    ProfilingRecorder& recorder() { return recorder_; }
    void setWorkingDirectory(const QString& folder);
    void selectTab(Tab tab);

    QPushButton& profileBuildButton() const { return *profile_; }
    QPushButton& sampleButton() const { return *sample_; }
    QToolButton& clearButton() const { return *clear_; }
    QList<MeasurementRow*> rows() const;
    // The template names listed on the Instruments tab, and its notice.
    QStringList templates() const;
    QString instrumentsNotice() const;

private:
    QWidget* makeQuick();
    QWidget* makeInstruments();
    void follow();
    void rebuildRows();

    ThemeManager& theme_;
    ProfilingRecorder recorder_;
    QString workingDirectory_;
    Tab tab_ = Tab::quick;
    SegmentedControl* tabs_ = nullptr;
    QToolButton* clear_ = nullptr;
    QPushButton* profile_ = nullptr;
    QPushButton* sample_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QStackedWidget* quick_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* instruments_ = nullptr;
};

} // namespace tolva
