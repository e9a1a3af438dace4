/*
 * Shows whether the local Ollama server answers, with a Refresh button, and draws one panel per
 * model given to it. setStatus() reduces the check's state to an indicator that selects spinner or
 * dot, the text format and, through recolour(), the colours. Refresh only emits refreshRequested:
 * whoever owns the section runs the check and reports back through setStatus(). A model row is
 * filled once in its constructor and has no way to be updated.
 */
#include "ui/settings/local_server_section.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/color_dot.h"
#include "ui/kit/spinner.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

namespace LocalServerTexts {

// Idle and validating both read as still checking, and the invalid and indeterminate outcomes both
// read as not reachable. `modelCount` matters only for a valid result, where one model gets its
// own singular line and zero reads "0 models installed".
QString statusText(const KeyValidationState& state, qsizetype modelCount) {
    if (state.kind != KeyValidationState::Kind::result) {
        return QStringLiteral("Checking for Ollama\u2026");
    }
    if (state.result->kind != KeyValidationResult::Kind::valid) {
        return kNotReachable;
    }
    if (modelCount == 1) {
        return QStringLiteral("Ollama running \u2014 1 model installed");
    }
    return QStringLiteral("Ollama running \u2014 %1 models installed").arg(modelCount);
}

QString contextSize(qint64 contextWindow) {
    if (contextWindow >= 1'000'000) {
        return QStringLiteral("1M ctx");
    }
    // Integer division cuts off and does not round: 128000 gives "128K ctx", 8192 gives "8K ctx"
    // and 999999 gives "999K ctx".
    return QString::number(contextWindow / 1000) + QStringLiteral("K ctx");
}

// No pricing is shown as a dash, which keeps it apart from a known price of zero, "$0.0000/1K".
// Four decimals are always written, so 0.003 becomes "$0.0030/1K", and QString::number() uses a
// point in any locale.
QString inputPrice(const std::optional<ModelPricing>& pricing) {
    if (!pricing) {
        return QStringLiteral("\u2014");
    }
    return u'$' + QString::number(pricing->inputPricePer1K, 'f', 4) + QStringLiteral("/1K");
}

} // namespace LocalServerTexts

LocalServerSection::LocalServerSection(ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), spinner_(new Spinner(Spinner::kSmallSide, this)),
      dot_(new ColorDot(8, this)),
      status_(MessageRowStyle::label(QString(), Typography::captionSmall(), this, true)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(SettingsStyle::label(QStringLiteral("Local Server"), Typography::captionSemibold(),
                                           theme_, SettingsStyle::secondaryText(), this));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(spinner_);
    row->addWidget(dot_);
    row->addWidget(status_, 1);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"), this);
    refresh->setFont(Typography::captionSmallSemibold());
    refresh_ = refresh;
    row->addWidget(refresh);
    column->addLayout(row);
    connect(refresh, &QAbstractButton::clicked, this, &LocalServerSection::refreshRequested);
    // Gives the section a defined indicator before the theme callback is registered, as recolour()
    // depends on it. Idle counts as unfinished, so a new section starts with the spinner.
    setStatus(KeyValidationState::idle(), 0);
    SettingsStyle::follow(*this, theme_, [this] { recolour(); });
}

// Runs after a status change as well as for the theme, because the colours depend on both. The dot
// is coloured even while the spinner hides it, which does no harm as setStatus() colours it again
// before it is next seen.
void LocalServerSection::recolour() {
    spinner_->setColor(SettingsStyle::resolve(SettingsStyle::explanation(), theme_));
    const ThemeColor dot = indicator_ == Indicator::running ? Color::accentGreen() : Color::accentOrange();
    static_cast<ColorDot*>(dot_)->setColor(theme_.resolve(dot));
    MessageRowStyle::setForeground(*status_, SettingsStyle::resolve(indicator_ == Indicator::spinner
                                                                        ? SettingsStyle::explanation()
                                                                        : SettingsStyle::secondaryText(),
                                                                    theme_));
}

void LocalServerSection::setStatus(const KeyValidationState& state, qsizetype modelCount) {
    const bool finished = state.kind == KeyValidationState::Kind::result;
    // The result is read only once the state is finished; before that there need not be one. Every
    // outcome other than valid counts as unreachable, matching the wording in statusText().
    indicator_ = !finished                                                ? Indicator::spinner
                 : state.result->kind == KeyValidationResult::Kind::valid ? Indicator::running
                                                                          : Indicator::unreachable;
    spinner_->setVisible(indicator_ == Indicator::spinner);
    dot_->setVisible(indicator_ != Indicator::spinner);
    // Only the fixed line of the unreachable server is read as Markdown.
    status_->setTextFormat(indicator_ == Indicator::unreachable ? Qt::MarkdownText : Qt::PlainText);
    // Set after the format, so the new line is not first read in the format of the one it
    // replaces.
    status_->setText(LocalServerTexts::statusText(state, modelCount));
    recolour();
}

EnhancedModelRow::EnhancedModelRow(const EnhancedAIModel& model, ThemeManager& theme, QWidget* parent)
    : RoundedPanel(
          theme, &ThemePalette::bgInput,
          [](const ThemePalette& palette) { return palette.borderCrisp().opacity(0.3F); }, 8, parent),
      modelId_(model.id) {
    // The model's id doubles as the object name, so a row can be looked up with findChild().
    setObjectName(model.id);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SettingsStyle::label(model.displayName, Typography::bodySmallMedium(), theme,
                                          SettingsStyle::primaryText(), this));
    auto* details = new QHBoxLayout;
    details->setSpacing(4);
    description_ = SettingsStyle::label(model.description, Typography::captionSmall(), theme,
                                        SettingsStyle::explanation(), this);
    details->addWidget(description_);
    details->addWidget(SettingsStyle::label(QStringLiteral("\u00B7"), Typography::captionSmall(), theme,
                                            SettingsStyle::explanation(), this));
    context_ = SettingsStyle::label(LocalServerTexts::contextSize(model.contextWindow),
                                    Typography::captionSmall(), theme, SettingsStyle::explanation(), this);
    details->addWidget(context_);
    details->addStretch();
    texts->addLayout(details);
    // The stretch factor gives the texts all the spare width and keeps the price at the right
    // edge.
    row->addLayout(texts, 1);
    price_ = SettingsStyle::label(LocalServerTexts::inputPrice(model.pricing), Typography::micro(), theme,
                                  SettingsStyle::explanation(), this);
    row->addWidget(price_, 0, Qt::AlignVCenter);
}

QString EnhancedModelRow::detailText() const {
    return description_->text() + QStringLiteral(" \u00B7 ") + context_->text();
}

QString EnhancedModelRow::priceText() const {
    return price_->text();
}

} // namespace tolva

#include "moc_local_server_section.cpp"
