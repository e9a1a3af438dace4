/*
 * Holds the plain state of a spatial code view: its messages and panel layout, a gaze reading and
 * a hand reading. The three QObject classes declare no signals of their own, so writing a field
 * notifies nobody and a reader has to look at the value again. Positions are optional, so that
 * having no point differs from a point at the origin.
 */
#pragma once

#include "core/raw_enum.h"
#include "os/date.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVector3D>
#include <optional>

namespace tolva {

enum class GestureState { idle, pinching, swiping, rotating, tapping, grabbing, calibrating };

// Pairs each state with its raw text; a state added to the enum needs a row here too.
template<> struct RawValues<GestureState> {
    static constexpr std::pair<GestureState, std::u16string_view> table[] = {
        {GestureState::idle, u"idle"},
        {GestureState::pinching, u"pinching"},
        {GestureState::swiping, u"swiping"},
        {GestureState::rotating, u"rotating"},
        {GestureState::tapping, u"tapping"},
        {GestureState::grabbing, u"grabbing"},
        {GestureState::calibrating, u"calibrating"},
    };
};

// No raw value; the cases in this order.
enum class SpatialPanelLayout { arc, grid, stack, circle };
// Extended by hand when the enum gains a case.
inline constexpr SpatialPanelLayout kAllSpatialPanelLayouts[] = {
    SpatialPanelLayout::arc, SpatialPanelLayout::grid, SpatialPanelLayout::stack, SpatialPanelLayout::circle};

// The id starts as the null UUID, so messages made without setting it cannot be told apart by id.
struct SpatialMessage {
    QUuid id;
    QString content;
    bool isUser = false;
    Date timestamp;
};

// State holders of a gaze- and hand-driven code view; this desktop tracks
// neither, so they stay idle and unavailable.
class SpatialCodeViewModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    std::optional<QVector3D> cursorPosition;
    bool isAgentThinking = false;
    QList<SpatialMessage> messages;
    QString inputText;
    SpatialPanelLayout layout = SpatialPanelLayout::arc;
};

class GazeInputService : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    std::optional<QVector3D> gazePosition;
    bool isGazeTrackingAvailable = false;
    float gazeConfidence = 0;
    float dwellProgress = 0;
    bool isDwelling = false;
};

class HandGestureController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    std::optional<QVector3D> leftHandPosition;
    std::optional<QVector3D> rightHandPosition;
    GestureState gestureState = GestureState::idle;
    bool isHandTrackingAvailable = false;
    float pinchStrength = 0;
    bool isPinching = false;
};

} // namespace tolva
