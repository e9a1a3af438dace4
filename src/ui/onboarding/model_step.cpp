/*
 * Builds the wizard page that lists the chosen provider's models as clickable cards and marks the
 * card of the chat's current model. A click does not mark its card directly: it asks the chat view
 * model to select the model, and the service's currentModelChanged signal then runs refresh. Cards
 * and models are matched through the card's object name, which holds the model id. Provider and
 * models are read once, in the constructor, so another provider needs a new page.
 */
#include "ui/onboarding/model_step.h"

#include "engine/chat_view_model.h"
#include "ui/kit/typography.h"
#include "ui/onboarding/onboarding_style.h"
#include "ui/onboarding/onboarding_view.h"
#include "ui/settings/providers_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolva {

// Integer division drops the remainder: 200000 gives "200K", 1999 gives "1K" and 999 gives "0K".
QString contextThousands(qint64 contextWindow) {
    return QString::number(contextWindow / 1000) + u'K';
}

ModelStep::ModelStep(OnboardingView& wizard, QWidget* parent) : QWidget(parent), wizard_(wizard) {
    const OnboardingDependencies& services = wizard_.dependencies();
    ThemeManager& theme = services.themeManager;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(28);
    column->addWidget(OnboardingStyle::header(
        QStringLiteral("cpu"), QStringLiteral("Choose your model"),
        QStringLiteral("Pick a default model. You can change this anytime."), theme, this));

    // Has no parent yet; the scroll area takes ownership in setWidget below.
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(16, 0, 16, 0);
    rows->setSpacing(6);
    const AIProvider provider = wizard_.state().selectedOnboardingProvider;
    const QList<EnhancedAIModel> models = services.registry.getModels(provider);
    if (!models.isEmpty()) {
        auto* heading = new QHBoxLayout;
        heading->setContentsMargins(0, 8, 0, 0);
        heading->setSpacing(6);
        heading->addWidget(
            new SymbolView(presentation(provider).icon, 12, theme, &ThemePalette::effectiveAccent, list));
        QLabel* name = SettingsStyle::label(displayName(provider).toUpper(), Typography::captionSemibold(),
                                            theme, &ThemePalette::textSecondary, list);
        heading->addWidget(name);
        heading->addStretch(1);
        rows->addLayout(heading);
    }
    for (const EnhancedAIModel& model : models) {
        auto* card = new CardButton(theme, 6, list);
        // markedModelId and refresh find the card's model by this name, so it must stay the exact
        // id.
        card->setObjectName(model.id);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(SettingsStyle::label(model.displayName, Typography::bodySemibold(), theme,
                                              &ThemePalette::textPrimary, card));
        QLabel* description = SettingsStyle::label(model.description, Typography::captionSmall(), theme,
                                                   &ThemePalette::textMuted, card);
        description->setMinimumWidth(1);
        // An ignored width hint keeps a long description from widening its card and, with it, the
        // whole scrolled list; the label takes whatever width the row leaves.
        description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(description);
        row->addLayout(texts, 1);
        row->addWidget(SettingsStyle::label(contextThousands(model.contextWindow),
                                            Typography::captionSmallSemibold(), theme,
                                            &ThemePalette::textMuted, card));
        auto* check = new SymbolView(QStringLiteral("checkmark.circle.fill"), 14, theme,
                                     &ThemePalette::effectiveAccent, card);
        // refresh looks the symbol up by this name.
        check->setObjectName(QStringLiteral("Check"));
        row->addWidget(check);
        rows->addWidget(card);
        cards_.append(card);
        // The model is captured by value because the list it comes from ends with the constructor.
        connect(card, &QAbstractButton::clicked, this, [this, model] {
            wizard_.dependencies().viewModel.selectProviderAndModel(model.provider, model);
        });
    }
    // Keeps the cards at the top when they do not fill the viewport.
    rows->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(380);
    scroll->setMaximumWidth(520);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns background filling on, so this has to come after it; otherwise
    // the list would paint over the page's background.
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 0, Qt::AlignHCenter);
    scroll->setMinimumWidth(440);

    connect(services.viewModel.aiService(), &MultiProviderAIService::currentModelChanged, this,
            &ModelStep::refresh);
    // Runs last because it needs the finished cards to mark the model that is already current.
    refresh();
}

QString ModelStep::markedModelId() const {
    const auto& current = wizard_.dependencies().viewModel.aiService()->currentModel();
    if (!current) {
        return {};
    }
    // The current model can belong to another provider; then no card matches and the result is
    // empty.
    for (const CardButton* card : cards_) {
        if (card->objectName() == current->id) {
            return current->id;
        }
    }
    return {};
}

void ModelStep::refresh() {
    const QString marked = markedModelId();
    for (CardButton* card : cards_) {
        // The emptiness test keeps a card with an empty id from counting as marked when nothing
        // is.
        const bool selected = !marked.isEmpty() && card->objectName() == marked;
        // Colours are given as functions of the palette rather than fixed values, so a theme
        // change recolours the card without another refresh.
        card->setColors(selected ? SettingsStyle::accentAt(0.1F)
                                 : ColorToken([](const ThemePalette& p) { return p.bgCard().opacity(0.6F); }),
                        selected ? SettingsStyle::accentAt(0.5F) : ColorToken([](const ThemePalette& p) {
                            return p.borderCrisp().opacity(0.3F);
                        }),
                        selected ? 2.0 : 1.0);
        // Used without a null check: the constructor gives each card its symbol before adding it
        // to cards_.
        card->findChild<SymbolView*>(QStringLiteral("Check"))->setVisible(selected);
    }
}

} // namespace tolva

#include "moc_model_step.cpp"
