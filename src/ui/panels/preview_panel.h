#pragma once

#include "devservices/preview_build_service.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace tolva {

class ThemeManager;

// The preview panel: builds the chat's project on request and shows the newest
// preview snapshot, the build's progress or its failure. It scans the folder for
// a preview file when it comes on screen showing neither an image nor a failure,
// and after each change to a non-empty folder; it never builds by itself. The
// device, appearance and text-size choices are the panel's own and reach
// neither the build nor the image.
class SwiftUIPreviewPanel final : public QWidget {
    Q_OBJECT
public:
    enum ContentState { building = 0, failure = 1, image = 2, empty = 3 };
    enum class ColorSchemePreview { light, dark };
    enum class DynamicTypeSize { xSmall, small, medium, large, xLarge, xxLarge, xxxLarge };

    static constexpr int kMaxImageWidth = 400;

    // The device presets, in menu order.
    static const QStringList& devices();
    // The symbol shown for a device preset.
    static QString deviceIcon(const QString& device);
    // The step at a slider position: the whole part of it, medium outside 0 to 6.
    static DynamicTypeSize dynamicTypeSizeAt(double position);

    SwiftUIPreviewPanel(ThemeManager& theme, QString workingDirectory, QStringList userDerivedDataRoots,
                        Clock& clock, QWidget* parent = nullptr);

    PreviewBuildService& service() { return service_; }
    void setWorkingDirectory(const QString& folder);

    const QString& selectedDevice() const { return selectedDevice_; }
    void setSelectedDevice(const QString& device);
    QString deviceIcon() const { return deviceIcon(selectedDevice_); }
    ColorSchemePreview colorSchemePreview() const { return colorSchemePreview_; }
    // "moon.fill" while dark, else "sun.max.fill".
    QString appearanceSymbol() const;
    DynamicTypeSize dynamicTypeSize() const { return dynamicTypeSize_; }
    void setDynamicTypeSizePosition(double position);

    int contentState() const;
    QToolButton& deviceMenuButton() const { return *device_; }
    QToolButton& appearanceButton() const { return *appearance_; }
    QToolButton& refreshButton() const { return *refresh_; }
    QToolButton& retryButton() const { return *retry_; }
    QSlider& textSizeSlider() const { return *slider_; }
    // The failure text, and the empty state's lines under its heading.
    QString failureText() const;
    QStringList emptyStateLines() const;
    QLabel& imageLabel() const { return *imageLabel_; }
    QScrollArea& imageScroll() const { return *imageScroll_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeToolbar();
    QWidget* makeBuildingPage();
    QWidget* makeFailurePage();
    QWidget* makeImagePage();
    QWidget* makeEmptyPage();
    QWidget* makeBottomBar();
    void restyle();
    void showSelections();
    void follow();

    ThemeManager& theme_;
    QString workingDirectory_;
    PreviewBuildService service_;
    QString selectedDevice_ = QStringLiteral("iPhone 15 Pro");
    ColorSchemePreview colorSchemePreview_ = ColorSchemePreview::dark;
    DynamicTypeSize dynamicTypeSize_ = DynamicTypeSize::medium;

    QLabel* title_ = nullptr;
    QToolButton* device_ = nullptr;
    QToolButton* appearance_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QStackedWidget* states_ = nullptr;
    QLabel* buildingText_ = nullptr;
    QLabel* failureIcon_ = nullptr;
    QLabel* failureHeading_ = nullptr;
    QLabel* failureText_ = nullptr;
    QToolButton* retry_ = nullptr;
    QScrollArea* imageScroll_ = nullptr;
    QLabel* imageLabel_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    QLabel* emptyHeading_ = nullptr;
    QLabel* foundText_ = nullptr;
    QLabel* hintText_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QLabel* smaller_ = nullptr;
    QLabel* larger_ = nullptr;
    QSlider* slider_ = nullptr;
};

} // namespace tolva
