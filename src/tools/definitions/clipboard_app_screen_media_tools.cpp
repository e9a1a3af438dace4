#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

// Provisional one-sentence descriptions; the full texts and the remaining
// parameters of these tools are still to be written.

const QJsonObject& clipboardRead() {
    static const QJsonObject definition = tool("clipboard_read", "Read the text on the clipboard.");
    return definition;
}

const QJsonObject& clipboardWrite() {
    static const QJsonObject definition = tool("clipboard_write", "Put text on the clipboard.");
    return definition;
}

const QJsonObject& openURL() {
    static const QJsonObject definition = tool("open_url", "Open an address in its default application.");
    return definition;
}

const QJsonObject& openApp() {
    static const QJsonObject definition = tool("open_app", "Open an application.");
    return definition;
}

const QJsonObject& screenSnapshot() {
    static const QJsonObject definition =
        tool("screen_snapshot", "Capture the screen and answer with the path of the saved image.");
    return definition;
}

const QJsonObject& screenRecord() {
    static const QJsonObject definition =
        tool("screen_record", "Record the screen and answer with the path of the saved recording.");
    return definition;
}

const QJsonObject& cameraSnap() {
    static const QJsonObject definition =
        tool("camera_snap", "Take a photo with the camera and answer with the path of the saved image.");
    return definition;
}

const QJsonObject& windowList() {
    static const QJsonObject definition = tool("window_list", "List the open windows.");
    return definition;
}

const QJsonObject& windowSnapshot() {
    static const QJsonObject definition =
        tool("window_snapshot",
             "Describe the user-interface hierarchy of the frontmost window or of a named application.");
    return definition;
}

const QJsonObject& pdfExtract() {
    static const QJsonObject definition =
        tool("pdf_extract", "Extract the text of a PDF document, of all pages or of a page range.");
    return definition;
}

const QJsonObject& ttsSpeak() {
    static const QJsonObject definition =
        tool("tts_speak", "Speak a text with a system voice or save the speech to an audio file.");
    return definition;
}

const QJsonObject& qrGenerate() {
    static const QJsonObject definition =
        tool("qr_generate", "Generate a QR code and save it as a PNG image.");
    return definition;
}

} // namespace tolva::ToolDefinitions
