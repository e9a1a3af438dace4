/*
 * Keeps twelve layout settings as cached fields with Qt property access, each backed by a key in
 * the user defaults. Construction fills the fields from the store, getters answer from them, and
 * setters take a new value to field, store and signals. Views can bind to one option's signal, or
 * to the general one when their geometry depends on several. The three enum settings also need a
 * table of texts, given after the class as RawValues specialisations. Adding an option therefore
 * touches the property, key, default, accessors, signal and field together.
 */
#pragma once

#include "core/raw_enum.h"
#include "os/user_defaults.h"

#include <QObject>
#include <QString>
#include <string_view>
#include <utility>

namespace tolva {

// The switches that shape the main window: which bars and panes show, the side
// of the primary side bar, and the full-screen, zen and centred modes. Every
// assignment is stored at once, so the layout survives a restart. Resetting is
// the caller's sequence of assignments (see Defaults).
class LayoutOptions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool activityBarVisible READ activityBarVisible WRITE setActivityBarVisible NOTIFY
                   activityBarVisibleChanged)
    Q_PROPERTY(bool secondaryActivityBarVisible READ secondaryActivityBarVisible WRITE
                   setSecondaryActivityBarVisible NOTIFY secondaryActivityBarVisibleChanged)
    Q_PROPERTY(bool primarySidebarVisible READ primarySidebarVisible WRITE setPrimarySidebarVisible NOTIFY
                   primarySidebarVisibleChanged)
    Q_PROPERTY(bool secondarySidebarVisible READ secondarySidebarVisible WRITE setSecondarySidebarVisible
                   NOTIFY secondarySidebarVisibleChanged)
    Q_PROPERTY(bool panelVisible READ panelVisible WRITE setPanelVisible NOTIFY panelVisibleChanged)
    Q_PROPERTY(
        bool statusBarVisible READ statusBarVisible WRITE setStatusBarVisible NOTIFY statusBarVisibleChanged)
    Q_PROPERTY(tolva::LayoutOptions::SidebarPosition primarySidebarPosition READ primarySidebarPosition WRITE
                   setPrimarySidebarPosition NOTIFY primarySidebarPositionChanged)
    Q_PROPERTY(tolva::LayoutOptions::PanelAlignment panelAlignment READ panelAlignment WRITE setPanelAlignment
                   NOTIFY panelAlignmentChanged)
    Q_PROPERTY(tolva::LayoutOptions::QuickInputPosition quickInputPosition READ quickInputPosition WRITE
                   setQuickInputPosition NOTIFY quickInputPositionChanged)
    Q_PROPERTY(bool fullScreenMode READ fullScreenMode WRITE setFullScreenMode NOTIFY fullScreenModeChanged)
    Q_PROPERTY(bool zenMode READ zenMode WRITE setZenMode NOTIFY zenModeChanged)
    Q_PROPERTY(bool centeredLayout READ centeredLayout WRITE setCenteredLayout NOTIFY centeredLayoutChanged)

public:
    // An enumerator added to one of these enums needs a row in the matching RawValues table below,
    // which is where it gets its text.
    enum class SidebarPosition { left, right };
    enum class PanelAlignment { left, right, center, justify };
    enum class QuickInputPosition { top, center };

    // The keys are the stored identity of the options. Renaming one leaves the value saved under
    // the old name unread, so that option falls back to its default on the next start. They must
    // also stay distinct, or two options would overwrite one another.
    inline static const QString kActivityBarVisibleKey = QStringLiteral("LayoutActivityBarVisible");
    inline static const QString kSecondaryActivityBarVisibleKey =
        QStringLiteral("LayoutSecondaryActivityBarVisible");
    inline static const QString kPrimarySidebarVisibleKey = QStringLiteral("LayoutPrimarySidebarVisible");
    inline static const QString kSecondarySidebarVisibleKey = QStringLiteral("LayoutSecondarySidebarVisible");
    inline static const QString kPanelVisibleKey = QStringLiteral("LayoutPanelVisible");
    inline static const QString kStatusBarVisibleKey = QStringLiteral("LayoutStatusBarVisible");
    inline static const QString kPrimarySidebarPositionKey = QStringLiteral("LayoutPrimarySidebarPosition");
    inline static const QString kPanelAlignmentKey = QStringLiteral("LayoutPanelAlignment");
    inline static const QString kQuickInputPositionKey = QStringLiteral("LayoutQuickInputPosition");
    inline static const QString kFullScreenModeKey = QStringLiteral("LayoutFullScreenMode");
    inline static const QString kZenModeKey = QStringLiteral("LayoutZenMode");
    inline static const QString kCenteredLayoutKey = QStringLiteral("LayoutCenteredLayout");

    // The layout with nothing stored, and what a reset assigns.
    struct Defaults {
        // These are compile-time constants, so a caller can compare against them or assign them
        // without an instance. A reset that assigns all twelve emits changed() twelve times, and
        // views see the mixed layouts in between.
        static constexpr bool activityBarVisible = true;
        static constexpr bool secondaryActivityBarVisible = false;
        static constexpr bool primarySidebarVisible = true;
        static constexpr bool secondarySidebarVisible = false;
        static constexpr bool panelVisible = true;
        static constexpr bool statusBarVisible = true;
        // This is also what unreadable stored text turns into: a saved "middle" matches no row of
        // the position table, so the side bar goes to the right.
        static constexpr SidebarPosition primarySidebarPosition = SidebarPosition::right;
        static constexpr PanelAlignment panelAlignment = PanelAlignment::center;
        static constexpr QuickInputPosition quickInputPosition = QuickInputPosition::center;
        static constexpr bool fullScreenMode = false;
        static constexpr bool zenMode = false;
        static constexpr bool centeredLayout = false;
    };

    // Reads the stored layout; a value of the wrong type or an unknown text
    // reads as the default. Writes nothing.
    explicit LayoutOptions(UserDefaults& defaults, QObject* parent = nullptr);

    // The application's instance, over the standard user defaults.
    static LayoutOptions& shared();

    // The getters return the cached field and never go to the store, so they are cheap enough to
    // call during layout or painting.
    bool activityBarVisible() const { return activityBarVisible_; }
    bool secondaryActivityBarVisible() const { return secondaryActivityBarVisible_; }
    bool primarySidebarVisible() const { return primarySidebarVisible_; }
    bool secondarySidebarVisible() const { return secondarySidebarVisible_; }
    bool panelVisible() const { return panelVisible_; }
    bool statusBarVisible() const { return statusBarVisible_; }
    SidebarPosition primarySidebarPosition() const { return primarySidebarPosition_; }
    PanelAlignment panelAlignment() const { return panelAlignment_; }
    QuickInputPosition quickInputPosition() const { return quickInputPosition_; }
    bool fullScreenMode() const { return fullScreenMode_; }
    bool zenMode() const { return zenMode_; }
    bool centeredLayout() const { return centeredLayout_; }

    // Every assignment stores the value and announces it, even when it is the
    // value already in force.
    void setActivityBarVisible(bool visible);
    void setSecondaryActivityBarVisible(bool visible);
    void setPrimarySidebarVisible(bool visible);
    void setSecondarySidebarVisible(bool visible);
    void setPanelVisible(bool visible);
    void setStatusBarVisible(bool visible);
    // The enum setters accept the enumerators only. Text from outside has to be turned into an
    // enumerator before it gets here.
    void setPrimarySidebarPosition(SidebarPosition position);
    void setPanelAlignment(PanelAlignment alignment);
    void setQuickInputPosition(QuickInputPosition position);
    void setFullScreenMode(bool on);
    void setZenMode(bool on);
    void setCenteredLayout(bool on);

Q_SIGNALS:
    // The signals carry the value, so a slot need not call the getter. Since they also fire for an
    // unchanged value, a slot that calls the same setter again without comparing first would loop.
    void activityBarVisibleChanged(bool visible);
    void secondaryActivityBarVisibleChanged(bool visible);
    void primarySidebarVisibleChanged(bool visible);
    void secondarySidebarVisibleChanged(bool visible);
    void panelVisibleChanged(bool visible);
    void statusBarVisibleChanged(bool visible);
    // The enum is written with its full scope, as in the property declarations, because Qt matches
    // signal and property types by their spelled name where it works from text.
    void primarySidebarPositionChanged(tolva::LayoutOptions::SidebarPosition position);
    void panelAlignmentChanged(tolva::LayoutOptions::PanelAlignment alignment);
    void quickInputPositionChanged(tolva::LayoutOptions::QuickInputPosition position);
    void fullScreenModeChanged(bool on);
    void zenModeChanged(bool on);
    void centeredLayoutChanged(bool on);
    // After every assignment of any option, for views that lay out from the whole.
    void changed();

private:
    // One template serves the bool and the enum options; the caller supplies the field, its key
    // and its signal. T is deduced from both field and value, so the two must have exactly the
    // same type: an int passed for a bool field does not compile. The key and signal are not
    // checked against the field, so a mismatched set would compile and store or announce the wrong
    // option.
    template<typename T, typename Signal> void assign(T& field, T value, const QString& key, Signal signal);

    // Held by reference and not owned: the store must outlive this object. It is declared before
    // the options, so it is bound before their initialisers run.
    UserDefaults& defaults_;
    // The option fields have no initialiser here, so the constructor has to set each one. A new
    // field left out there would hold an indeterminate value.
    bool activityBarVisible_;
    bool secondaryActivityBarVisible_;
    bool primarySidebarVisible_;
    bool secondarySidebarVisible_;
    bool panelVisible_;
    bool statusBarVisible_;
    SidebarPosition primarySidebarPosition_;
    PanelAlignment panelAlignment_;
    QuickInputPosition quickInputPosition_;
    bool fullScreenMode_;
    bool zenMode_;
    bool centeredLayout_;
};

// The specialisation sits in the namespace, outside the class, as C++ requires, and has to be seen
// before any code uses RawValues for this enum.
template<> struct RawValues<LayoutOptions::SidebarPosition> {
    // The text is separate from the enumerator's name: renaming the enumerator is harmless to
    // stored layouts, while changing the text makes values saved earlier unknown.
    static constexpr std::pair<LayoutOptions::SidebarPosition, std::u16string_view> table[] = {
        {LayoutOptions::SidebarPosition::left, u"left"},
        {LayoutOptions::SidebarPosition::right, u"right"},
    };
};

// The texts "left" and "right" also occur in the side bar's table without clashing, because a
// table is chosen by enum type. Within one table the texts must differ, or reading back could not
// tell two enumerators apart.
template<> struct RawValues<LayoutOptions::PanelAlignment> {
    // If "justify" were dropped from this table, a layout saved with it would come back as the
    // default, center.
    static constexpr std::pair<LayoutOptions::PanelAlignment, std::u16string_view> table[] = {
        {LayoutOptions::PanelAlignment::left, u"left"},
        {LayoutOptions::PanelAlignment::right, u"right"},
        {LayoutOptions::PanelAlignment::center, u"center"},
        {LayoutOptions::PanelAlignment::justify, u"justify"},
    };
};

// With only two rows, a stored "bottom" is unknown and reads as center, while "top" is kept.
template<> struct RawValues<LayoutOptions::QuickInputPosition> {
    // The views point at string literals, which live as long as the program, so the table owns no
    // memory.
    static constexpr std::pair<LayoutOptions::QuickInputPosition, std::u16string_view> table[] = {
        {LayoutOptions::QuickInputPosition::top, u"top"},
        {LayoutOptions::QuickInputPosition::center, u"center"},
    };
};

} // namespace tolva
