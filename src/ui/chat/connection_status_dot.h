#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace tolva {

class ChatViewState;
class ConnectionMonitor;
class ThemeManager;

// The top bar's glance at the provider and the run: a coloured dot, one word
// and the last measured latency. Shown, it starts the connection monitor (which
// starts once however often it is asked).
class ConnectionStatusDot final : public QWidget {
    Q_OBJECT

public:
    enum class Tone { red, orange, green };

    ConnectionStatusDot(ThemeManager& theme, ChatViewState& viewModel, ConnectionMonitor& monitor,
                        QWidget* parent = nullptr);

    struct Look {
        Tone tone;
        QString label;
        bool operator==(const Look&) const = default;
    };
    // The first that holds: offline, degraded, running, an error, connected.
    static Look look(bool isConnected, const std::optional<QString>& degradedReason, bool isLoading,
                     bool hasError);
    // "234ms" for 0.2345 s; none without a latency or for one not finite or too large.
    static std::optional<QString> latencyText(std::optional<double> seconds);

    Tone tone() const { return look_.tone; }
    QString statusLabel() const;
    std::optional<QString> shownLatency() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QColor toneColor() const;

    ThemeManager& theme_;
    ChatViewState& viewModel_;
    ConnectionMonitor& monitor_;
    Look look_{Tone::green, {}};
    QLabel* label_;
    QLabel* latency_;
};

} // namespace tolva
