/*
 * Turns dotted symbol names into icons and tinted pixmaps. A symbol is first translated into an
 * ordered list of theme icon names, from its own entry down to a general one for its first word;
 * the search then takes the first name that can be drawn in one colour, and falls back to a
 * bundled SVG. Results, failures included, go into one cache that direct requests and prefetching
 * share. Lookups belong to the GUI thread and pass through one function, which sets up the theme
 * search before the first of them. Prefetching feeds that same function one symbol per turn of the
 * event loop.
 */
#include "ui/kit/icon_map.h"

#include "ui/kit/fallback_theme_icons.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <deque>
#include <utility>

// The resource is one of this library's objects, linked into a program with the
// code that registers it. Outside any namespace, as its initialiser is.
static void registerBundledIcons() {
    // find() calls this once, when the themes first fail to provide a symbol, and before it tests
    // any `:/icons/` path: files in this resource cannot be found until it is registered.
    Q_INIT_RESOURCE(tolva_bundled_icons);
}

namespace tolva::IconMap {

namespace {

// Used twice, as the fallback theme that QIcon knows and as the theme that find() searches
// directly, so both mean the same one.
const QString kFallbackTheme = QStringLiteral("breeze");

// The order of the list is the order of preference, and it is kept all the way to find(), which
// takes the first usable name. Names are read as Latin-1, so plain ASCII is what belongs in the
// tables.
QStringList names(std::initializer_list<const char*> list) {
    QStringList made;
    for (const char* name : list) {
        made.append(QString::fromLatin1(name));
    }
    return made;
}

// Symbols with an icon of their own. A ".fill" variant without an entry reads as
// the plain symbol.
const QHash<QString, QStringList>& symbols() {
    // Keys are whole symbols, matched exactly and with case. If a key is listed twice, the later
    // entry replaces the earlier one: "checkmark.diamond" yields "dialog-ok-apply" and then
    // "run-build". A ".fill" key of its own, such as "xmark.circle.fill", is found before the
    // plain symbol is tried.
    static const QHash<QString, QStringList> table = {
        // Settings sidebar, categories and card headers.
        {QStringLiteral("cpu"), names({"dialog-memory", "cpu"})},
        {QStringLiteral("square.stack.3d.up"), names({"dialog-layers", "view-list-tree"})},
        {QStringLiteral("text.bubble"), names({"dialog-messages", "mail-message", "im-user"})},
        {QStringLiteral("waveform"), names({"audio-volume-high", "media-playback-start"})},
        {QStringLiteral("gearshape"), names({"configure", "preferences-system"})},
        {QStringLiteral("gearshape.2"), names({"configure", "preferences-other", "preferences-system"})},
        {QStringLiteral("folder"), names({"folder", "folder-open"})},
        {QStringLiteral("paintbrush"), names({"draw-brush", "preferences-desktop-theme"})},
        {QStringLiteral("paintpalette"), names({"preferences-desktop-color", "color-management"})},
        {QStringLiteral("wrench.and.screwdriver"), names({"tools", "applications-utilities", "configure"})},
        {QStringLiteral("wrench"), names({"tools", "configure"})},
        {QStringLiteral("cylinder.split.1x2"), names({"server-database", "network-server-database"})},
        {QStringLiteral("brain"), names({"games-hint", "applications-science"})},
        {QStringLiteral("brain.head.profile"), names({"edit-image-face-show", "user-identity"})},
        {QStringLiteral("brain.filled.head.profile"), names({"edit-image-face-show", "user-identity"})},
        {QStringLiteral("person.text.rectangle"), names({"user-identity", "im-user"})},
        {QStringLiteral("person.crop.circle"), names({"user-identity", "im-user", "avatar-default"})},
        {QStringLiteral("lock.shield"), names({"security-high", "emblem-locked"})},
        {QStringLiteral("bell.badge"), names({"notifications", "preferences-desktop-notification"})},
        {QStringLiteral("bell"), names({"notifications", "preferences-desktop-notification"})},
        {QStringLiteral("command"), names({"input-keyboard", "preferences-desktop-keyboard"})},
        {QStringLiteral("keyboard"), names({"input-keyboard", "preferences-desktop-keyboard"})},
        {QStringLiteral("arrow.down.circle"), names({"download", "go-down"})},
        // Straight arrows, not the chevrons of chevron.*; pull and push, and every
        // other pair of opposite arrows, point their own ways.
        {QStringLiteral("arrow.up"), names({"vcs-push", "arrow-up"})},
        {QStringLiteral("arrow.down"), names({"vcs-pull", "arrow-down"})},
        {QStringLiteral("arrow.counterclockwise"), names({"edit-undo", "view-refresh"})},
        {QStringLiteral("square.and.arrow.up"), names({"document-export", "document-share"})},
        {QStringLiteral("square.and.arrow.down"), names({"document-import", "download"})},
        {QStringLiteral("info.circle"), names({"help-about", "dialog-information"})},
        {QStringLiteral("rectangle.compress.vertical"), names({"transform-scale", "zoom-fit-height"})},
        {QStringLiteral("textformat.size"), names({"format-font-size-more", "format-text-bold"})},
        {QStringLiteral("textformat.size.smaller"), names({"format-font-size-less", "format-text-bold"})},
        {QStringLiteral("textformat.size.larger"), names({"format-font-size-more", "format-text-bold"})},
        {QStringLiteral("arrow.up.and.down.text.horizontal"),
         names({"format-line-spacing-normal", "format-justify-fill"})},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"),
         names({"format-text-code", "code-context"})},
        {QStringLiteral("timer"), names({"chronometer", "appointment-soon"})},
        {QStringLiteral("thermometer"), names({"temperature-normal", "weather-clear"})},
        {QStringLiteral("eye"), names({"view-visible", "visibility"})},
        {QStringLiteral("arrow.down.doc"), names({"go-bottom", "arrow-down"})},
        {QStringLiteral("lightbulb"), names({"games-hint", "help-hint"})},
        // Providers.
        {QStringLiteral("asterisk"), names({"draw-star", "rating"})},
        {QStringLiteral("circle.hexagongrid"), names({"network-workgroup", "applications-science"})},
        {QStringLiteral("diamond"), names({"draw-polygon", "draw-star", "rating"})},
        {QStringLiteral("arrow.triangle.branch"), names({"vcs-branch", "git-branch", "split"})},
        {QStringLiteral("desktopcomputer"), names({"computer", "video-display"})},
        // Status marks.
        {QStringLiteral("checkmark"), names({"object-select-symbolic", "dialog-ok-apply"})},
        {QStringLiteral("checkmark.circle"), names({"dialog-ok-apply", "emblem-ok-symbolic", "checkmark"})},
        {QStringLiteral("checkmark.seal"), names({"emblem-ok-symbolic", "dialog-ok-apply"})},
        {QStringLiteral("xmark"), names({"dialog-close", "window-close"})},
        {QStringLiteral("xmark.circle"), names({"dialog-error", "dialog-cancel"})},
        {QStringLiteral("exclamationmark.triangle"), names({"dialog-warning", "emblem-warning"})},
        {QStringLiteral("questionmark.circle"), names({"help-contents", "dialog-question"})},
        // Git, package and test panels.
        {QStringLiteral("circle"), names({"draw-circle", "media-record"})},
        {QStringLiteral("chevron.down"), names({"go-down", "arrow-down"})},
        {QStringLiteral("chevron.right"), names({"go-next", "arrow-right"})},
        {QStringLiteral("xmark.circle.fill"), names({"dialog-error", "dialog-cancel"})},
        {QStringLiteral("forward.circle.fill"), names({"media-skip-forward", "go-next"})},
        {QStringLiteral("checkmark.diamond"), names({"run-build-install", "dialog-ok-apply"})},
        {QStringLiteral("testtube.2"), names({"applications-science", "run-build"})},
        {QStringLiteral("puzzlepiece"), names({"plugins", "preferences-plugin"})},
        {QStringLiteral("number.square"), names({"format-number-percent", "code-context"})},
        // Themes.
        {QStringLiteral("circle.lefthalf.filled"), names({"contrast", "color-management"})},
        {QStringLiteral("sun.max"), names({"brightness-high", "weather-clear"})},
        {QStringLiteral("sun.horizon"), names({"brightness-low", "weather-few-clouds"})},
        {QStringLiteral("sunrise"), names({"daytime-sunrise", "brightness-low", "weather-few-clouds"})},
        {QStringLiteral("moon"), names({"weather-clear-night-symbolic", "weather-clear-night"})},
        {QStringLiteral("moon.stars"), names({"weather-clear-night"})},
        {QStringLiteral("moon.haze"), names({"weather-fog", "weather-clear-night"})},
        {QStringLiteral("drop"), names({"color-picker", "fill-color"})},
        {QStringLiteral("leaf"), names({"games-config-background", "applications-science"})},
        {QStringLiteral("heart"), names({"love", "emblem-favorite"})},
        {QStringLiteral("square"), names({"draw-rectangle", "checkbox"})},
        {QStringLiteral("sparkles"), names({"draw-star", "rating"})},
        {QStringLiteral("sparkle"), names({"draw-star", "rating"})},
        {QStringLiteral("wand.and.stars"), names({"tools-wizard", "draw-star"})},
        {QStringLiteral("mug"), names({"colors-chromablue", "applications-other"})},
        {QStringLiteral("lightspectrum.horizontal"),
         names({"color-management", "preferences-desktop-color"})},
        {QStringLiteral("hourglass"), names({"chronometer", "appointment-soon"})},
        {QStringLiteral("flame"), names({"hotspot", "dialog-warning"})},
        {QStringLiteral("bubble.left"), names({"dialog-messages", "mail-message"})},
        {QStringLiteral("pencil"), names({"document-edit", "edit-rename"})},
        {QStringLiteral("bolt"), names({"system-run", "battery-charging"})},
        {QStringLiteral("globe"), names({"globe", "applications-internet", "internet-web-browser"})},
        // Tool categories.
        {QStringLiteral("terminal"), names({"dialog-scripts", "utilities-terminal"})},
        {QStringLiteral("doc.on.clipboard"), names({"edit-paste", "klipper"})},
        {QStringLiteral("rectangle.dashed.badge.record"), names({"camera-photo", "media-record"})},
        {QStringLiteral("vault"), names({"vcs-branch", "git", "folder-git"})},
        {QStringLiteral("photo"), names({"image-x-generic", "camera-photo"})},
        {QStringLiteral("arrow.triangle.2.circlepath"), names({"view-refresh", "system-reboot"})},
        {QStringLiteral("shippingbox"), names({"package-x-generic", "archive-extract"})},
        {QStringLiteral("safari"), names({"globe", "internet-web-browser"})},
        {QStringLiteral("icloud.and.arrow.up"), names({"cloud-upload", "folder-cloud", "network-server"})},
        {QStringLiteral("apple.logo"), names({"computer", "preferences-system"})},
        {QStringLiteral("play.rectangle"), names({"media-playback-start", "applications-multimedia"})},
        {QStringLiteral("network"), names({"network-wired", "preferences-system-network"})},
        // Sidebar, threads and onboarding.
        {QStringLiteral("folder.badge.plus"), names({"folder-new", "folder-add", "document-open-folder"})},
        {QStringLiteral("ellipsis"),
         names({"view-more-horizontal-symbolic", "view-more-symbolic", "overflow-menu"})},
        {QStringLiteral("arrow.branch"), names({"vcs-branch", "git-branch", "split"})},
        // No theme draws a key but as a full-colour picture: the key is the application's own.
        // Chat rows: tool calls and the assistant's action bar.
        {QStringLiteral("doc.text"), names({"text-x-generic", "document-new"})},
        {QStringLiteral("square.and.pencil"), names({"document-edit", "edit-rename"})},
        {QStringLiteral("doc.badge.plus"), names({"document-new", "list-add"})},
        {QStringLiteral("trash"), names({"edit-delete", "user-trash"})},
        {QStringLiteral("magnifyingglass"), names({"edit-find", "search"})},
        {QStringLiteral("link"), names({"insert-link", "link"})},
        {QStringLiteral("doc.on.doc"), names({"edit-copy"})},
        {QStringLiteral("text.alignleft"), names({"format-justify-left", "format-text-code"})},
        {QStringLiteral("speaker.wave.2"), names({"audio-volume-high", "player-volume"})},
        {QStringLiteral("stop.circle"), names({"media-playback-stop"})},
        {QStringLiteral("arrow.clockwise"), names({"view-refresh", "edit-redo"})},
        {QStringLiteral("hand.thumbsup"), names({"go-up", "arrow-up"})},
        {QStringLiteral("hand.thumbsdown"), names({"go-down", "arrow-down"})},
        // Panel strip and file tree.
        {QStringLiteral("sidebar.leading"),
         names({"sidebar-show", "view-left-new", "view-split-left-right"})},
        {QStringLiteral("sidebar.trailing"),
         names({"sidebar-show-right", "view-right-new", "view-split-left-right"})},
        {QStringLiteral("slider.horizontal.3"), names({"configure", "preferences-system"})},
        {QStringLiteral("curlybraces"), names({"code-context", "format-text-code"})},
        {QStringLiteral("folder.badge.questionmark"), names({"folder-important", "folder"})},
        {QStringLiteral("book.fill"), names({"help-contents", "documentation"})},
        {QStringLiteral("bag.fill"), names({"view-app-grid", "package"})},
        {QStringLiteral("figure.stand"), names({"preferences-desktop-accessibility", "accessibility"})},
        // Memory and learning panels, tool timeline.
        {QStringLiteral("pin"), names({"pin", "window-pin", "emblem-important"})},
        {QStringLiteral("function"), names({"code-function", "format-text-code"})},
        {QStringLiteral("rectangle.3.group"), names({"view-list-icons", "view-grid"})},
        {QStringLiteral("slider.horizontal.3"), names({"configure", "preferences-system"})},
        {QStringLiteral("circle.grid.cross"), names({"network-workgroup", "view-grid"})},
        {QStringLiteral("point.3.connected.trianglepath.dotted"),
         names({"network-workgroup", "distribute-graph"})},
        {QStringLiteral("clock.arrow.circlepath"), names({"view-history", "document-open-recent"})},
        {QStringLiteral("plus.circle"), names({"list-add", "document-new"})},
        {QStringLiteral("pencil.circle"), names({"document-edit", "edit-rename"})},
        {QStringLiteral("checkmark.diamond"), names({"dialog-ok-apply", "run-build"})},
        // Language badges of code blocks, timeline categories and statuses, the chat bars.
        {QStringLiteral("swift"), names({"text-x-script", "text-x-generic"})},
        {QStringLiteral("curlybraces"), names({"format-text-code", "text-x-script"})},
        {QStringLiteral("cup.and.saucer"), names({"text-x-java", "text-x-script"})},
        {QStringLiteral("macwindow"), names({"window", "preferences-system-windows"})},
        {QStringLiteral("circle"), names({"draw-circle", "media-record"})},
        {QStringLiteral("slash.circle"), names({"dialog-cancel", "process-stop"})},
        {QStringLiteral("sidebar.left"), names({"sidebar-show", "view-split-left-right"})},
        {QStringLiteral("chevron.down"), names({"go-down", "arrow-down"})},
        // The symbol browser's common symbols.
        {QStringLiteral("star"), names({"rating", "draw-star"})},
        {QStringLiteral("gear"), names({"configure", "settings-configure"})},
        {QStringLiteral("house"), names({"go-home", "user-home"})},
        {QStringLiteral("phone"), names({"call-start", "phone"})},
        {QStringLiteral("film"), names({"video-x-generic", "applications-multimedia"})},
        {QStringLiteral("music.note"), names({"audio-x-generic", "applications-multimedia"})},
        {QStringLiteral("pause"), names({"media-playback-pause"})},
        {QStringLiteral("forward"), names({"media-seek-forward", "media-skip-forward"})},
        {QStringLiteral("backward"), names({"media-seek-backward", "media-skip-backward"})},
        {QStringLiteral("triangle"), names({"draw-triangle", "draw-polygon"})},
        {QStringLiteral("wifi"), names({"network-wireless", "network-wireless-symbolic"})},
        {QStringLiteral("airpods"), names({"audio-headphones", "headphones"})},
        // What's New, the project, documentation and asset panels.
        {QStringLiteral("book.closed"), names({"documentation", "help-contents"})},
        {QStringLiteral("heart.text.square"), names({"love", "emblem-favorite"})},
        {QStringLiteral("building.columns"), names({"view-bank", "folder-library"})},
        {QStringLiteral("c.square"), names({"code-class"})},
        {QStringLiteral("s.square"), names({"code-typedef", "code-class"})},
        {QStringLiteral("p.square"), names({"code-context", "code-class"})},
        {QStringLiteral("f.square"), names({"code-function"})},
        {QStringLiteral("v.square"), names({"code-variable"})},
        {QStringLiteral("star.square"), names({"rating", "draw-star"})},
        {QStringLiteral("paintbrush.pointed"), names({"draw-brush"})},
        // The timeline, the intent banner, the status bar and the settings.
        {QStringLiteral("chevron.up"), names({"go-up", "arrow-up"})},
        {QStringLiteral("pause.circle"), names({"media-playback-pause"})},
        {QStringLiteral("thermometer.high"), names({"temperature-warm", "temperature-normal"})},
        {QStringLiteral("thermometer.sun"), names({"temperature-warm", "temperature-normal"})},
        {QStringLiteral("faceid"), names({"fingerprint", "user-identity"})},
        {QStringLiteral("window.ceiling"), names({"view-split-top-bottom", "window"})},
        {QStringLiteral("ant"), names({"debug-run", "tools-report-bug"})},
    };
    return table;
}

// Families: what any other symbol of that first word shows.
const QHash<QString, QStringList>& families() {
    // These names also serve symbols that have an entry of their own, as later choices after it:
    // "drop" tries its two colour icons first and the two names given here afterwards. There is no
    // "arrow" entry because themeNames() sends that word to arrowNames(). A first word missing
    // here, such as "chevron", adds no names.
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("doc"), names({"document-new", "text-x-generic"})},
        {QStringLiteral("folder"), names({"folder"})},
        {QStringLiteral("terminal"), names({"dialog-scripts"})},
        {QStringLiteral("magnifyingglass"), names({"edit-find", "search"})},
        {QStringLiteral("text"), names({"format-text-code", "text-x-generic"})},
        {QStringLiteral("list"), names({"view-list-details", "format-list-unordered"})},
        {QStringLiteral("square"), names({"view-list-icons", "draw-rectangle"})},
        {QStringLiteral("rectangle"), names({"view-list-icons", "draw-rectangle"})},
        {QStringLiteral("photo"), names({"image-x-generic"})},
        {QStringLiteral("camera"), names({"camera-photo"})},
        {QStringLiteral("play"), names({"media-playback-start"})},
        {QStringLiteral("stop"), names({"media-playback-stop"})},
        {QStringLiteral("record"), names({"media-record"})},
        {QStringLiteral("speaker"), names({"audio-volume-high"})},
        {QStringLiteral("waveform"), names({"audio-volume-high"})},
        {QStringLiteral("mic"), names({"audio-input-microphone"})},
        {QStringLiteral("clock"), names({"chronometer", "appointment-soon"})},
        {QStringLiteral("calendar"), names({"view-calendar", "office-calendar"})},
        {QStringLiteral("person"), names({"user-identity", "im-user"})},
        {QStringLiteral("lock"), names({"lock", "object-locked"})},
        {QStringLiteral("network"), names({"network-wired"})},
        {QStringLiteral("antenna"), names({"network-wireless", "network-wired"})},
        {QStringLiteral("cloud"), names({"folder-cloud", "network-server"})},
        {QStringLiteral("server"), names({"server-database", "network-server"})},
        {QStringLiteral("cylinder"), names({"server-database"})},
        {QStringLiteral("hammer"), names({"run-build", "tools"})},
        {QStringLiteral("wrench"), names({"tools"})},
        {QStringLiteral("gearshape"), names({"configure"})},
        {QStringLiteral("checkmark"), names({"dialog-ok-apply"})},
        {QStringLiteral("xmark"), names({"dialog-close"})},
        {QStringLiteral("plus"), names({"list-add"})},
        {QStringLiteral("minus"), names({"list-remove"})},
        {QStringLiteral("trash"), names({"edit-delete"})},
        {QStringLiteral("pencil"), names({"document-edit"})},
        {QStringLiteral("info"), names({"help-about"})},
        {QStringLiteral("questionmark"), names({"help-contents"})},
        {QStringLiteral("exclamationmark"), names({"dialog-warning"})},
        {QStringLiteral("globe"), names({"globe", "applications-internet"})},
        {QStringLiteral("shippingbox"), names({"package-x-generic"})},
        {QStringLiteral("cube"), names({"package-x-generic"})},
        {QStringLiteral("chart"), names({"office-chart-bar"})},
        {QStringLiteral("gauge"), names({"speedometer", "office-chart-bar"})},
        {QStringLiteral("bolt"), names({"system-run"})},
        {QStringLiteral("paperplane"), names({"mail-send"})},
        {QStringLiteral("envelope"), names({"mail-message"})},
        {QStringLiteral("link"), names({"insert-link"})},
        {QStringLiteral("tray"), names({"mail-folder-inbox"})},
        {QStringLiteral("bubble"), names({"dialog-messages"})},
        {QStringLiteral("eye"), names({"view-visible"})},
        {QStringLiteral("brain"), names({"games-hint"})},
        {QStringLiteral("sparkles"), names({"draw-star"})},
        {QStringLiteral("cpu"), names({"dialog-memory"})},
        {QStringLiteral("memorychip"), names({"dialog-memory"})},
        {QStringLiteral("desktopcomputer"), names({"computer"})},
        {QStringLiteral("display"), names({"video-display"})},
        {QStringLiteral("iphone"), names({"smartphone", "phone"})},
        {QStringLiteral("app"), names({"view-grid", "window"})},
        {QStringLiteral("shield"), names({"security-high"})},
        {QStringLiteral("bell"), names({"preferences-desktop-notification"})},
        {QStringLiteral("character"), names({"format-text-code"})},
        {QStringLiteral("number"), names({"format-number-percent", "format-list-ordered"})},
        // The simulator, audit, App Store and profiling panels.
        {QStringLiteral("ipad"), names({"tablet", "computer"})},
        {QStringLiteral("applewatch"), names({"chronometer", "clock"})},
        {QStringLiteral("appletv"), names({"video-television", "video-display"})},
        {QStringLiteral("macbook"), names({"computer-laptop", "computer"})},
        {QStringLiteral("visionpro"), names({"video-display"})},
        {QStringLiteral("figure"), names({"preferences-desktop-accessibility", "user-identity"})},
        {QStringLiteral("hand"), names({"transform-browse", "input-touchpad"})},
        {QStringLiteral("textformat"), names({"format-font-size-more", "format-text-code"})},
        {QStringLiteral("archivebox"), names({"package-x-generic", "archive-insert"})},
        {QStringLiteral("battery"), names({"battery", "battery-good"})},
        {QStringLiteral("slider"), names({"configure"})},
        {QStringLiteral("drop"), names({"tools-report-bug", "dialog-warning"})},
        {QStringLiteral("puzzlepiece"), names({"plugins", "preferences-plugin"})},
        {QStringLiteral("leaf"), names({"games-config-background", "view-refresh"})},
        {QStringLiteral("thermometer"), names({"temperature-normal"})},
        {QStringLiteral("paintbrush"), names({"draw-brush"})},
    };
    return table;
}

// Changes settings that hold for the whole application, not only for this code. The static
// variable exists just to run the block once; cached() calls this ahead of each look-up, and from
// the second call on it costs next to nothing.
void useFallbackTheme() {
    // Once, before the first look-up. The desktop's own theme is looked in first;
    // the fallback it names is not enough: GNOME names one ("gnome") that is
    // seldom installed and lacks most names the table uses, so breeze is the
    // fallback under every desktop.
    static const bool set = [] {
        const QString hicolor = QStringLiteral("hicolor");
        QIcon::setFallbackThemeName(kFallbackTheme);
        // Without a desktop theme (no session, offscreen) the loader searches
        // only the resources and looks in no fallback at all.
        QStringList searchPaths = QIcon::themeSearchPaths();
        // The folders found are appended, so the search paths already set keep their precedence,
        // and one that is already listed is not searched twice.
        for (const QString& folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory)) {
            if (!searchPaths.contains(folder)) {
                searchPaths.append(folder);
            }
        }
        QIcon::setThemeSearchPaths(searchPaths);
        // "hicolor" is the base theme that others inherit from, so having only that counts as
        // having no desktop theme. Any other name is left as it is, and the desktop's own icons
        // keep coming first.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == hicolor) {
            QIcon::setThemeName(kFallbackTheme);
        }
        return true;
    }();
    (void)set;
}

// Removes the ending only: "xmark.circle.fill" becomes "xmark.circle", while
// "brain.filled.head.profile" and a ".fill" in the middle of a name stay as they are.
QString withoutFill(const QString& symbol) {
    static const QString suffix = QStringLiteral(".fill");
    return symbol.endsWith(suffix) ? symbol.chopped(suffix.size()) : symbol;
}

// An arrow's family picture is the way it points: one picture for every arrow
// would draw pull and push alike. The first direction named wins.
QStringList arrowNames(const QString& symbol) {
    // The order of this table does not decide between directions; the order of the words in the
    // symbol does.
    static const std::pair<QLatin1StringView, QStringList> ways[] = {
        {QLatin1StringView("up"), names({"go-up", "arrow-up"})},
        {QLatin1StringView("down"), names({"go-down", "arrow-down"})},
        {QLatin1StringView("left"), names({"go-previous", "arrow-left"})},
        {QLatin1StringView("backward"), names({"go-previous", "arrow-left"})},
        {QLatin1StringView("right"), names({"go-next", "arrow-right"})},
        {QLatin1StringView("forward"), names({"go-next", "arrow-right"})},
        {QLatin1StringView("clockwise"), names({"view-refresh"})},
        {QLatin1StringView("counterclockwise"), names({"edit-undo"})},
        {QLatin1StringView("circlepath"), names({"view-refresh"})},
    };
    // The symbol's words are the outer loop, so "arrow.down.right" shows a downward arrow although
    // "right" has an entry too.
    for (const QStringView part : QStringView(symbol).split(u'.')) {
        for (const auto& [word, found] : ways) {
            // Whole words are compared. A search for part of a word would find "clockwise" inside
            // "counterclockwise" and draw the opposite turn.
            if (part == word) {
                return found;
            }
        }
    }
    // An arrow that names no direction, such as "arrow.branch", gets nothing from here and depends
    // on its own entry in the symbol table.
    return {};
}

QString familyOf(const QString& symbol) {
    // The part before the first dot: "person.crop.circle" gives "person". A symbol without a dot
    // is its own family, so "folder" is looked up in both tables.
    return symbol.section(u'.', 0, 0);
}

// A full-colour picture (an application's or a folder's) tinted in one colour
// is a filled block, its drawing lost; such a picture is passed over for the
// next name.
bool drawsAsBlock(const QIcon& icon) {
    // A small rendering is enough to judge, and the fixed ratio of 1.0 keeps the verdict the same
    // on every screen.
    constexpr int kSide = 16;
    const QImage image =
        icon.pixmap(QSize(kSide, kSide), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    // An icon that renders to nothing is reported as a block, so that callers need one test to
    // pass over both kinds of unusable picture.
    if (image.isNull()) {
        return true;
    }
    qsizetype opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a scan line as QRgb is valid only because the image was converted to 32-bit ARGB
        // above; other formats lay out their pixels differently.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Only the alpha counts, since tinted() replaces the colours and keeps nothing but the
            // alpha.
            opaque += qAlpha(line[x]) > kOpaqueAlpha ? 1 : 0;
        }
    }
    // Measured against the picture's real size, which can be smaller than the one asked for. For a
    // full 16 by 16 rendering the count is out of 256, and a share exactly at the limit still
    // passes.
    return double(opaque) > kLargestOpaqueShare * double(image.width() * image.height());
}

// What a look-up ended with. The source is either a theme icon name or a `:/icons/` path,
// depending on where the icon came from; an empty source with a null icon means that nothing was
// found.
struct Found {
    QString source;
    QIcon icon;
};

Found find(const QString& symbol) {
    // Each name is tried in the desktop's theme and then in the fallback theme before the next
    // name gets its turn. A drawing of a better name in the fallback therefore wins over a less
    // fitting name in the desktop's own theme.
    for (const QString& name : themeNames(symbol)) {
        // This asks about the current theme and its fallbacks together, so a name skipped here is
        // known to neither.
        if (!QIcon::hasThemeIcon(name)) {
            continue;
        }
        QIcon themed = QIcon::fromTheme(name);
        if (!drawsAsBlock(themed)) {
            return {name, themed};
        }
        // The desktop's theme has the name as a picture; the fallback's may be a drawing.
        static FallbackThemeIcons fallback(kFallbackTheme);
        // The direct search is needed because QIcon stops at the desktop's picture and would not
        // go on to the fallback's. The object is made the first time a picture is turned down and
        // then kept. Its result has to pass the same test, or one block would just replace
        // another.
        if (QIcon own = fallback.find(name); !own.isNull() && !drawsAsBlock(own)) {
            return {name, own};
        }
    }
    // Where the themes have nothing fit, the application's own picture.
    static const bool registered = (registerBundledIcons(), true);
    (void)registered;
    // From the most exact to the most general. For "key.fill" the files tried are key.fill.svg,
    // then key.svg, and then key.svg once more as the family. These pictures are taken as they
    // are, without the block test.
    for (const QString& bundled : {symbol, withoutFill(symbol), familyOf(symbol)}) {
        const QString path = QStringLiteral(":/icons/") + bundled + QStringLiteral(".svg");
        // An icon made from a file name loads the file only when needed, so a missing file has to
        // be noticed here and not from the icon.
        if (QFile::exists(path)) {
            return {path, QIcon(path)};
        }
    }
    // This empty result is cached like any other, so an unknown symbol costs the full search only
    // once.
    return {};
}

// Every look-up walks the theme folders; the icons shown in one window repeat.
QHash<QString, Found>& lookedUp() {
    // Nothing in this code removes entries, so the name chosen for a symbol at its first look-up
    // stays chosen until the program ends.
    static QHash<QString, Found> cache;
    return cache;
}

// The reference points into the hash, and a later insertion may move the entries. Callers must
// copy what they need, or finish with it, before another symbol is looked up; icon() and source()
// return copies for this reason.
const Found& cached(const QString& symbol) {
    // The cache has no lock, and pixmaps belong to the GUI thread. The test reads the
    // application's thread, so an application object must already exist; in builds without
    // assertions nothing is checked.
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "IconMap",
               "GUI thread only");
    // Has to come before find(): a look-up made without the fallback and the search paths could
    // miss icons, and the miss would then stay in the cache.
    useFallbackTheme();
    QHash<QString, Found>& cache = lookedUp();
    auto found = cache.find(symbol);
    if (found == cache.end()) {
        // find() finishes before the insertion and does not touch the cache itself, so the hash
        // cannot change under the search.
        found = cache.insert(symbol, find(symbol));
    }
    return *found;
}

// The symbols asked for ahead, each looked up and drawn on a turn of its own:
// a frame due meanwhile waits for one symbol at most.
class Ahead {
public:
    // Made at the first use and kept until the program ends, which the timer callbacks need, as
    // they hold a bare pointer to it.
    static Ahead& shared() {
        static Ahead ahead;
        return ahead;
    }

    void add(const QString& symbol, int pixelSize, qreal ratio) {
        // A symbol is taken once, and the first request's size counts. Asking for "trash" at 16
        // and then at 24 draws only the 16 ahead; the 24 is drawn when a view asks for it.
        if (lookedUp().contains(symbol) || waiting_.contains(symbol)) {
            return;
        }
        // The set mirrors the symbols in the queue. The two are filled together here and emptied
        // together in step(), which is what makes the duplicate test above reliable.
        waiting_.insert(symbol);
        queue_.push_back({symbol, pixelSize, ratio});
        schedule();
    }

private:
    struct Wanted {
        QString symbol;
        int pixelSize;
        qreal ratio;
    };

    void schedule() {
        // At most one timer is pending however many symbols are added, and an empty queue starts
        // none, so nothing runs while there is nothing to fetch.
        if (!scheduled_ && !queue_.empty()) {
            scheduled_ = true;
            // A delay of 0 means the next time the event loop is free, not at once, so a caller
            // that asks for many symbols returns without waiting for any. With the application as
            // context, the call is dropped if the application goes away first.
            QTimer::singleShot(0, QCoreApplication::instance(), [this] { step(); });
        }
    }

    void step() {
        // Cleared first, because schedule() at the end of this step would otherwise take the
        // finished timer for a pending one and the queue would stop.
        scheduled_ = false;
        // The queue cannot be empty here: a timer is started only when something waits, and only
        // this function takes entries out.
        const Wanted next = std::move(queue_.front());
        queue_.pop_front();
        waiting_.remove(next.symbol);
        // If a view asked for the symbol while it waited, this is a mere cache hit and only the
        // drawing below is left. The reference is good for the rest of the step, as no other
        // symbol is looked up in it.
        const QIcon& icon = cached(next.symbol).icon;
        // With a size of 0 or less the look-up alone is done ahead, and a symbol without an icon
        // has nothing to draw.
        if (!icon.isNull() && next.pixelSize > 0) {
            // The icon keeps what it drew for the size the view will ask.
            (void)icon.pixmap(QSize(next.pixelSize, next.pixelSize), next.ratio);
        }
        // One symbol per turn: the next gets a new timer instead of a loop here, so that input and
        // painting can come in between.
        schedule();
    }

    std::deque<Wanted> queue_;
    QSet<QString> waiting_;
    bool scheduled_ = false;
};

} // namespace

QStringList themeNames(const QString& symbol) {
    // The complete list for one symbol, best first. "arrow.down.circle.fill" has no entry, so the
    // one without ".fill" gives "download" and "go-down"; the direction adds "go-down" and
    // "arrow-down"; without the repeat, three names remain.
    QStringList found = symbols().value(symbol);
    if (found.isEmpty()) {
        found = symbols().value(withoutFill(symbol));
    }
    const QString family = familyOf(symbol);
    // Appended even when the symbol has names of its own, so a theme that lacks those can still
    // show something related. A word in neither table leaves the list empty, and find() goes
    // straight on to the bundled pictures.
    found.append(family == u"arrow" ? arrowNames(symbol) : families().value(family));
    // Keeps the first of equal names, so the order of preference survives and find() does not
    // render and judge the same icon twice.
    found.removeDuplicates();
    return found;
}

// Returns a cheap shared copy, which stays good when the cache grows. It is a null icon for a
// symbol that nothing could be found for.
QIcon icon(const QString& symbol) {
    return cached(symbol).icon;
}

// Tells where the icon came from, and is empty if there is none. It does the same look-up as
// icon(), so calling both costs one search.
QString source(const QString& symbol) {
    return cached(symbol).source;
}

QPixmap tinted(const QString& symbol, int pixelSize, const QColor& color, qreal devicePixelRatio) {
    const QIcon source = icon(symbol);
    // An unknown symbol or a size of 0 or less gives a null pixmap, which callers can test for,
    // and no painter is opened on it.
    if (source.isNull() || pixelSize <= 0) {
        return {};
    }
    // The size is in logical pixels: 16 at a ratio of 2 asks for 32 by 32 device pixels. The icon
    // may hold only a smaller picture and return that.
    QPixmap pixmap = source.pixmap(QSize(pixelSize, pixelSize), devicePixelRatio);
    if (pixmap.isNull()) {
        return {};
    }
    // Pixmaps are shared until written to, so painting here detaches this copy and the one the
    // icon keeps stays untinted for the next colour.
    QPainter painter(&pixmap);
    // This mode paints the new colour only as far as the picture is opaque: clear pixels stay
    // clear and soft edges stay soft. A colour with an alpha of its own thins the whole icon by
    // that factor.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in logical units on a pixmap with a ratio, so the logical size covers all
    // of it. It is taken from the pixmap and not from the size asked for, because the two can
    // differ.
    painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), color);
    return pixmap;
}

// Only queues the symbol and returns; the look-up and drawing come on later turns of the event
// loop. It helps most with the size and ratio that tinted() will be given, since both ask the icon
// for the same pixmap. The colour is not needed, as tinting happens afterwards.
void prefetch(const QString& symbol, int pixelSize, qreal devicePixelRatio) {
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "IconMap",
               "GUI thread only");
    Ahead::shared().add(symbol, pixelSize, devicePixelRatio);
}

} // namespace tolva::IconMap
