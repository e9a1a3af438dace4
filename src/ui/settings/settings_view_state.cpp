/*
 * Keeps the unsaved state of one settings window and reports changes by signal. Checks, saves and
 * tests that answer later are told apart by counters: the begin call hands out a number, and an
 * answer counts only while that number is the newest. Where a method emits, it stores first, so a
 * slot reads the new value.
 */
#include "ui/settings/settings_view_state.h"

namespace tolva {

void SettingsViewState::setSelectedTab(SettingsTab tab) {
    // The sidebar both sets and follows this value; stopping here when it is unchanged keeps the
    // two from calling each other in circles.
    if (tab == selectedTab_) {
        return;
    }
    selectedTab_ = tab;
    Q_EMIT selectedTabChanged(tab);
}

void SettingsViewState::setCategoryExpanded(const QString& label, bool expanded) {
    if (expanded) {
        expandedCategories_.insert(label);
    } else {
        expandedCategories_.remove(label);
    }
}

void SettingsViewState::setSelectedProvider(AIProvider provider) {
    if (provider == selectedProvider_) {
        return;
    }
    selectedProvider_ = provider;
    Q_EMIT selectedProviderChanged(provider);
}

std::optional<QString> SettingsViewState::baseURL(AIProvider provider) const {
    // Nullopt means that no address was set; an empty address that was set comes back as an empty
    // string.
    const auto found = baseURLs_.constFind(rawValue(provider));
    return found == baseURLs_.cend() ? std::nullopt : std::optional(*found);
}

KeyValidationState SettingsViewState::keyValidation(AIProvider provider) const {
    return checks_.value(rawValue(provider)).state;
}

quint64 SettingsViewState::beginCheck(AIProvider provider) {
    Check& check = checks_[rawValue(provider)];
    check.state = KeyValidationState::validating();
    // Copied before the signal, since a slot that starts another check would raise the counter.
    const quint64 generation = ++check.generation;
    Q_EMIT keyStatusChanged(provider);
    return generation;
}

bool SettingsViewState::finishCheck(AIProvider provider, quint64 generation, KeyValidationResult result) {
    Check& check = checks_[rawValue(provider)];
    // With checks 1 and 2 both under way, the answer to 1 is dropped even if it comes last.
    if (check.generation != generation) {
        return false;
    }
    check.state = KeyValidationState::finished(std::move(result));
    Q_EMIT keyStatusChanged(provider);
    return true;
}

quint64 SettingsViewState::beginSave(AIProvider provider) {
    return ++checks_[rawValue(provider)].save;
}

bool SettingsViewState::isNewestSave(AIProvider provider, quint64 save) const {
    return checks_.value(rawValue(provider)).save == save;
}

void SettingsViewState::resetCheck(AIProvider provider) {
    Check& check = checks_[rawValue(provider)];
    // Raised even when the state is idle, so no number handed out before can still finish.
    ++check.generation;
    if (check.state == KeyValidationState::idle()) {
        return;
    }
    check.state = KeyValidationState::idle();
    Q_EMIT keyStatusChanged(provider);
}

void SettingsViewState::setKeyringFailure(AIProvider provider, std::optional<KeyringFailure> failure) {
    // A missing entry reads as nullopt, so clearing a failure that was never recorded emits
    // nothing.
    if (keyringFailures_.value(rawValue(provider)) == failure) {
        return;
    }
    keyringFailures_.insert(rawValue(provider), failure);
    Q_EMIT keyStatusChanged(provider);
}

quint64 SettingsViewState::beginMCPTest(const QString& id) {
    MCPTest& test = mcpTests_[id];
    test.running = true;
    ++test.generation;
    Q_EMIT mcpTestChanged(id);
    return test.generation;
}

bool SettingsViewState::finishMCPTest(const QString& id, quint64 generation, const QString& message) {
    const auto found = mcpTests_.find(id);
    // Testing `running` as well refuses a second report under the same number.
    if (found == mcpTests_.end() || found->generation != generation || !found->running) {
        return false;
    }
    found->running = false;
    mcpTestMessages_.insert(id, message);
    Q_EMIT mcpTestChanged(id);
    return true;
}

// The entry is kept because removing it would restart the count, and a new test could get the
// number of an old one. With test 1 running, this sets 2 and the next test gets 3.
void SettingsViewState::forgetMCPServer(const QString& id) {
    const quint64 generation = mcpTests_.value(id).generation;
    // Past every number given so far: a test still running finds itself outdated.
    mcpTests_.insert(id, MCPTest{false, generation + 1});
    mcpTestMessages_.remove(id);
    Q_EMIT mcpTestChanged(id);
}

} // namespace tolva

#include "moc_settings_view_state.cpp"
