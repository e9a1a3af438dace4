#pragma once

#include "devservices/xcode_project_service.h"
#include "os/clock.h"
#include "ui/kit/theme_color.h"

#include <QString>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tolva {

class SegmentedControl;
class ThemeManager;

// The Xcode project panel: the project of the chat's working folder with a
// scheme menu, a configuration switch, a Build button and its native targets.
// It owns its project service and refreshes it when it appears, when the
// folder changes and on Refresh.
class XcodeProjectView final : public QWidget {
    Q_OBJECT
public:
    XcodeProjectView(ThemeManager& theme, QString workingDirectory, Clock& clock = Clock::system(),
                     QWidget* parent = nullptr);

    // The colour and the symbol of a target kind.
    static ThemeColor color(XcodeTarget::TargetType type);
    static QString icon(XcodeTarget::TargetType type);

    XcodeProjectService& service() { return service_; }
    // The chat's folder moved: a different one refreshes at once.
    void setWorkingDirectory(const QString& folder);

    QLabel& title() const { return *title_; }
    QAbstractButton& openButton() const { return *open_; }
    QAbstractButton& refreshButton() const { return *refresh_; }
    QPushButton& buildButton() const { return *build_; }
    // Null while no scheme is listed.
    QComboBox* schemePicker() const { return schemePicker_; }
    SegmentedControl* configPicker() const { return configPicker_; }
    // 0 content, 1 loading, 2 message.
    int shownState() const;
    QString shownMessage() const;
    // The kind labels of the target rows, in order.
    QStringList targetRows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeContent();
    void refresh();
    void follow();
    void rebuildSections();

    ThemeManager& theme_;
    XcodeProjectService service_;
    QString workingDirectory_;
    QLabel* title_ = nullptr;
    QAbstractButton* open_ = nullptr;
    QAbstractButton* refresh_ = nullptr;
    QStackedWidget* states_ = nullptr;
    QLabel* message_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
    QComboBox* schemePicker_ = nullptr;
    SegmentedControl* configPicker_ = nullptr;
    QPushButton* build_ = nullptr;
    QList<QWidget*> sectionWidgets_;
};

} // namespace tolva
