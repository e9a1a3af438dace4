#pragma once

#include "devservices/simulator_service.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tolva {

class ThemeManager;

// One device of the simulator list: icon, name, state and runtime, with its
// actions (screenshot and shut down, or boot) shown while the pointer is over it.
class SimulatorDeviceRow final : public QWidget {
    Q_OBJECT
public:
    SimulatorDeviceRow(const SimulatorDevice& device, SimulatorService& service, ThemeManager& theme,
                       QWidget* parent = nullptr);

    const SimulatorDevice& device() const { return device_; }
    // The tooltips of the actions on offer while hovered.
    QStringList actions() const;
    QToolButton* action(const QString& tooltip) const;
    bool actionsShown() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SimulatorDevice device_;
    ThemeManager& theme_;
    QWidget* actions_ = nullptr;
    bool hovered_ = false;
};

// The simulator panel over the shared simulator service: a filter, the device
// list with its actions, the error with Retry, and the last screenshot's preview.
class SimulatorDashboardView final : public QWidget {
    Q_OBJECT
public:
    enum class Content { loading, error, list };

    explicit SimulatorDashboardView(ThemeManager& theme,
                                    SimulatorService& service = SimulatorService::shared(),
                                    QWidget* parent = nullptr);

    // "iOS.17.2" for "com.apple.CoreSimulator.SimRuntime.iOS-17-2".
    static QString shortRuntime(const QString& runtime);
    static QList<SimulatorDevice> filteredDevices(const QList<SimulatorDevice>& devices,
                                                  const QString& searchText);

    Content content() const;
    QString shownError() const;
    QLineEdit& filterField() const { return *filter_; }
    QPushButton& retryButton() const { return *retry_; }
    QToolButton& refreshButton() const { return *refresh_; }
    QList<SimulatorDeviceRow*> rows() const;
    bool previewShown() const;
    QToolButton& dismissButton() const { return *dismiss_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void rebuildRows();
    void followScreenshot();

    ThemeManager& theme_;
    SimulatorService& service_;
    QLineEdit* filter_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QStackedWidget* states_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* preview_ = nullptr;
    QLabel* thumbnail_ = nullptr;
    QToolButton* dismiss_ = nullptr;
};

} // namespace tolva
