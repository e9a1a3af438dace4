#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

namespace {

const QJsonObject& spotlightSearch() {
    static const QJsonObject definition =
        tool("spotlight_search",
             "Search the file names on this computer in the desktop's file index (plocate's database). "
             "Returns the matching file paths.",
             {required("query", stringParam("Text to find in file paths, in any letter case")),
              optional("directory", stringParam("Optional directory to scope the search to")),
              optional("limit", integerParam("Max results to return (default: 20)"))});
    return definition;
}

const QJsonObject& keychainRead() {
    static const QJsonObject definition =
        tool("keychain_read",
             "Read a value from the desktop keyring (Secret Service). Only reads items created by Tolva "
             "(service: com.tolva.*). Returns the stored string value.",
             {required("key", stringParam("The key/account name to look up")),
              optional("service", stringParam("Optional service identifier (default: com.tolva.agent)"))});
    return definition;
}

const QJsonObject& keychainStore() {
    static const QJsonObject definition =
        tool("keychain_store",
             "Store a key-value pair in the desktop keyring (Secret Service) under Tolva's service. Use for "
             "API keys, tokens, or secrets that should persist securely.",
             {required("key", stringParam("The key/account name to store under")),
              required("value", stringParam("The secret value to store")),
              optional("service", stringParam("Optional service identifier (default: com.tolva.agent)"))});
    return definition;
}

const QJsonObject& calendarEvents() {
    static const QJsonObject definition =
        tool("calendar_events",
             "List or create calendar events using EventKit. Can query events in a date range or create new "
             "events.",
             {required("action", stringParam("'list' to query events, 'create' to add a new event")),
              optional("start_date", stringParam("Start date (ISO 8601 format, e.g. 2025-01-15T09:00:00)")),
              optional("end_date", stringParam("End date (ISO 8601 format)")),
              optional("title", stringParam("Event title (required for create)")),
              optional("notes", stringParam("Event notes/description")),
              optional("calendar", stringParam("Calendar name (default: default calendar)"))});
    return definition;
}

const QJsonObject& remindersList() {
    static const QJsonObject definition =
        tool("reminders_list",
             "List or create reminders using EventKit. Query incomplete reminders or add new ones with "
             "optional due dates.",
             {required("action", stringParam("'list' to query reminders, 'create' to add a new reminder")),
              optional("title", stringParam("Reminder title (required for create)")),
              optional("due_date", stringParam("Due date (ISO 8601 format)")),
              optional("list_name", stringParam("Reminders list name (default: default list)")),
              optional("show_completed", booleanParam("Include completed reminders (default: false)"))});
    return definition;
}

const QJsonObject& contactsSearch() {
    static const QJsonObject definition =
        tool("contacts_search",
             "Search the macOS Contacts (address book) by name, email, or phone number. Returns matching "
             "contact info.",
             {required("query", stringParam("Search query (name, email, or phone number)")),
              optional("limit", integerParam("Max results (default: 10)"))});
    return definition;
}

const QJsonObject& speechTranscribe() {
    static const QJsonObject definition =
        tool("speech_transcribe",
             "Transcribe an audio file to text using Apple's Speech framework. Supports WAV, M4A, MP3, CAF "
             "formats. Runs entirely on-device.",
             {required("path", stringParam("Path to audio file")),
              optional("language", stringParam("Language code (default: en-US)"))});
    return definition;
}

const QJsonObject& ocrExtract() {
    static const QJsonObject definition =
        tool("ocr_extract",
             "Extract text from an image using Apple's Vision framework (VNRecognizeTextRequest). Runs "
             "entirely on-device. Supports PNG, JPEG, TIFF, HEIC.",
             {required("path", stringParam("Path to image file")),
              optional("language", stringParam("Recognition language (default: en-US)")),
              optional("level", stringParam("'fast' or 'accurate' (default: accurate)"))});
    return definition;
}

const QJsonObject& imageClassify() {
    static const QJsonObject definition =
        tool("image_classify",
             "Classify image contents using Apple's Vision framework (VNClassifyImageRequest). Returns "
             "labels with confidence scores. Runs on-device.",
             {required("path", stringParam("Path to image file")),
              optional("max_results", integerParam("Max classification results (default: 5)"))});
    return definition;
}

const QJsonObject& shortcutsRun() {
    static const QJsonObject definition =
        tool("shortcuts_run",
             "Run a named macOS Shortcut via the 'shortcuts' CLI. Can pass input text and receive output.",
             {required("name", stringParam("Name of the Shortcut to run")),
              optional("input", stringParam("Optional input text to pass to the Shortcut"))});
    return definition;
}

const QJsonObject& systemAppearance() {
    static const QJsonObject definition =
        tool("system_appearance",
             "Get or set macOS system appearance settings. Can read current dark/light mode, accent color, "
             "and highlight color.",
             {required("action", stringParam("'get' to read current appearance, 'set' to change it")),
              optional("dark_mode", booleanParam("Set dark mode on/off (only for action=set)"))});
    return definition;
}

const QJsonObject& websocketSend() {
    static const QJsonObject definition =
        tool("websocket_send",
             "Connect to a WebSocket endpoint, send a message, and return the response. Uses "
             "URLSessionWebSocketTask.",
             {required("url", stringParam("WebSocket URL (ws:// or wss://)")),
              required("message", stringParam("Message to send")),
              optional("timeout", integerParam("Timeout in seconds (default: 10)"))});
    return definition;
}

const QJsonObject& graphqlQuery() {
    static const QJsonObject definition = tool(
        "graphql_query", "Execute a GraphQL query or mutation against an endpoint. Returns JSON response.",
        {required("url", stringParam("GraphQL endpoint URL")),
         required("query", stringParam("GraphQL query or mutation string")),
         optional("variables", stringParam("JSON string of variables")),
         optional("headers", stringParam("JSON string of additional headers (e.g. authorization)"))});
    return definition;
}

const QJsonObject& bonjourDiscover() {
    static const QJsonObject definition = tool(
        "bonjour_discover",
        "Discover local network services using Bonjour/mDNS (NetServiceBrowser). Finds services like web "
        "servers, printers, AirPlay devices.",
        {required("service_type",
                  stringParam("Bonjour service type (e.g. '_http._tcp.', '_airplay._tcp.', '_ssh._tcp.')")),
         optional("domain", stringParam("Domain to search (default: 'local.')")),
         optional("timeout", integerParam("Discovery timeout in seconds (default: 5)"))});
    return definition;
}

} // namespace

std::span<const Definition> platformServiceNetworkClientTools() {
    static constexpr Definition definitions[] = {
        &spotlightSearch,  &keychainRead,     &keychainStore, &calendarEvents,  &remindersList,
        &contactsSearch,   &speechTranscribe, &ocrExtract,    &imageClassify,   &shortcutsRun,
        &systemAppearance, &websocketSend,    &graphqlQuery,  &bonjourDiscover,
    };
    return definitions;
}

} // namespace tolva::ToolDefinitions
