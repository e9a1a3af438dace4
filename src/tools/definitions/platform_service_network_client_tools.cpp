#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

// Provisional one-sentence descriptions; the full texts and the remaining
// parameters of these tools are still to be written.

const QJsonObject& spotlightSearch() {
    static const QJsonObject definition =
        tool("spotlight_search", "Search the computer's files with Spotlight.");
    return definition;
}

const QJsonObject& keychainRead() {
    static const QJsonObject definition =
        tool("keychain_read", "Read a secret from the program's keychain service.");
    return definition;
}

const QJsonObject& keychainStore() {
    static const QJsonObject definition =
        tool("keychain_store",
             "Store an API key, token or other secret that must persist in the program's keychain service.");
    return definition;
}

const QJsonObject& calendarEvents() {
    static const QJsonObject definition =
        tool("calendar_events", "List or create calendar events.",
             {required("action", stringParam("list or create")),
              optional("title", stringParam("Title of the event (needed to create one)"))});
    return definition;
}

const QJsonObject& remindersList() {
    static const QJsonObject definition =
        tool("reminders_list", "List or create reminders.",
             {required("action", stringParam("list or create")),
              optional("title", stringParam("Title of the reminder (needed to create one)"))});
    return definition;
}

const QJsonObject& contactsSearch() {
    static const QJsonObject definition = tool("contacts_search", "Search the contacts.");
    return definition;
}

const QJsonObject& speechTranscribe() {
    static const QJsonObject definition =
        tool("speech_transcribe", "Transcribe speech from an audio file on the device.");
    return definition;
}

const QJsonObject& ocrExtract() {
    static const QJsonObject definition =
        tool("ocr_extract", "Recognise the text in an image on the device.");
    return definition;
}

const QJsonObject& imageClassify() {
    static const QJsonObject definition =
        tool("image_classify", "Classify the content of an image on the device.");
    return definition;
}

const QJsonObject& shortcutsRun() {
    static const QJsonObject definition =
        tool("shortcuts_run", "Run a named Shortcut through the shortcuts command-line tool.");
    return definition;
}

const QJsonObject& systemAppearance() {
    static const QJsonObject definition = tool("system_appearance", "Read or change the system appearance.");
    return definition;
}

const QJsonObject& websocketSend() {
    static const QJsonObject definition =
        tool("websocket_send", "Send a message over a WebSocket connection.");
    return definition;
}

const QJsonObject& graphqlQuery() {
    static const QJsonObject definition =
        tool("graphql_query", "Send a GraphQL query, with its variables and extra headers as JSON text.");
    return definition;
}

const QJsonObject& bonjourDiscover() {
    static const QJsonObject definition =
        tool("bonjour_discover", "Discover Bonjour services on the local network.");
    return definition;
}

} // namespace tolva::ToolDefinitions
