/*
 * Checks the raw names and the JSON forms of several plain records, and two probes for hardware
 * support. The record tests mostly encode a value, decode it and compare, then spoil one field of
 * the encoded object and expect decoding to refuse it. Enumerations are stored by name, so a
 * changed name would make values already written unreadable.
 */
#include "platform/live_activity_model.h"
#include "platform/secure_enclave_service.h"
#include "platform/spatial_model.h"
#include "platform/translation_model.h"
#include "platform/writing_tools_model.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(ModelRecordsTest, RawValuesOfTheEnumerations) {
    using Status = AgentTaskAttributes::AgentStatus;
    EXPECT_EQ(rawValue(Status::completed), QStringLiteral("completed"));
    // Names must match in full and in case: neither "complete" nor "Running" finds a status.
    EXPECT_EQ(fromRaw<Status>(u"complete"), std::nullopt);
    EXPECT_EQ(fromRaw<Status>(u"Running"), std::nullopt);
    EXPECT_EQ(fromRaw<Status>(u"running"), Status::running);
    EXPECT_EQ(fromRaw<GestureState>(u"calibrating"), GestureState::calibrating);
    EXPECT_EQ(fromRaw<GestureState>(u"waving"), std::nullopt);
    EXPECT_EQ(rawValue(WritingType::apiDocumentation), QStringLiteral("apiDocumentation"));
    EXPECT_EQ(rawValue(Audience::developers), QStringLiteral("developers"));
    EXPECT_EQ(std::size(kAllSpatialPanelLayouts), 4U);
    // Pins the order as well as the count, since index 3 must stay the circle.
    EXPECT_EQ(kAllSpatialPanelLayouts[3], SpatialPanelLayout::circle);
}

TEST(ModelRecordsTest, CodedRecordsRoundTripAndRefuseUnknownCases) {
    const WritingContext context{WritingType::releaseNotes, QStringLiteral("ios"), QStringLiteral("en"),
                                 Audience::developers};
    const QJsonObject encoded = context.encode();
    EXPECT_EQ(encoded.value("type"), QStringLiteral("releaseNotes"));
    EXPECT_EQ(encoded.value("audience"), QStringLiteral("developers"));
    EXPECT_EQ(WritingContext::decode(encoded), context);
    // Changing the type to another known name still decodes, which shows that the refusal below is
    // due to the unknown name and not to the edit.
    QJsonObject api = encoded;
    api.insert("type", QStringLiteral("apiDocumentation"));
    EXPECT_EQ(WritingContext::decode(api)->type, WritingType::apiDocumentation);
    QJsonObject unknown = encoded;
    unknown.insert("type", QStringLiteral("poetry"));
    EXPECT_FALSE(WritingContext::decode(unknown));

    // 0.75 and 12.5 have exact binary forms, so the round trip can be compared for plain equality.
    const WritingSuggestion suggestion{QUuid::createUuid(), QStringLiteral("Fix typo"), 0.75, context,
                                       Date::fromReferenceSeconds(12.5)};
    EXPECT_EQ(WritingSuggestion::decode(suggestion.encode()), suggestion);
    QJsonObject badContext = suggestion.encode();
    // A refusal inside a nested record must refuse the outer one too, not leave it with a default
    // context.
    badContext.insert("context", unknown);
    EXPECT_FALSE(WritingSuggestion::decode(badContext));

    const TranslationLanguage french{"fr", "French", "Français", false};
    // Differs from the one above in its third string alone. id() ignores that string, while
    // equality and the hash take it in, so id() cannot tell these two apart.
    const TranslationLanguage frenchCanada{"fr", "French", "Français (Canada)", false};
    EXPECT_EQ(french.id(), frenchCanada.id());
    EXPECT_NE(french, frenchCanada);
    EXPECT_NE(qHash(french), qHash(frenchCanada));
    const TranslationEntry entry{
        QUuid::createUuid(),          "Hello", "Bonjour", {"en", "English", "English", false}, french,
        Date::fromReferenceSeconds(3)};
    EXPECT_EQ(TranslationEntry::decode(entry.encode()), entry);
    QJsonObject lacking = entry.encode();
    QJsonObject target = french.encode();
    // The field is missing two levels down, and the whole entry is still refused; its absence is
    // not read as false.
    target.remove("isRTL");
    lacking.insert("targetLanguage", target);
    EXPECT_FALSE(TranslationEntry::decode(lacking));
}

// Both probes must answer plainly instead of failing: no key store, and "none" as the kind of
// biometry.
TEST(ProbesTest, NoHardwareKeyStoreOrBiometry) {
    EXPECT_FALSE(SecureEnclaveService::shared().isAvailable());
    EXPECT_EQ(SecureEnclaveService::shared().biometricTypeDescription(), QStringLiteral("none"));
}

} // namespace
} // namespace tolva
