#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

namespace {

const QJsonObject& clipboardRead() {
    static const QJsonObject definition =
        tool("clipboard_read", "Read the current string content from the system clipboard.");
    return definition;
}

const QJsonObject& clipboardWrite() {
    static const QJsonObject definition =
        tool("clipboard_write", "Write a string to the system clipboard.",
             {required("text", stringParam("The text to copy to the clipboard"))});
    return definition;
}

const QJsonObject& openURL() {
    static const QJsonObject definition = tool(
        "open_url", "Open a URL in the default browser or application (e.g. https://, file://, mailto:).",
        {required("url", stringParam("The URL to open"))});
    return definition;
}

const QJsonObject& openApp() {
    static const QJsonObject definition =
        tool("open_app", "Open an application by name or bundle identifier (macOS).",
             {required(
                 "name_or_bundle_id",
                 stringParam("Application name (e.g. Safari, Xcode) or bundle id (e.g. com.apple.Safari)"))});
    return definition;
}

const QJsonObject& screenSnapshot() {
    static const QJsonObject definition =
        tool("screen_snapshot", "Capture a single screenshot of the screen. Returns the path to the saved "
                                "PNG file. Requires Screen Recording permission on macOS.");
    return definition;
}

const QJsonObject& screenRecord() {
    static const QJsonObject definition = tool(
        "screen_record",
        "Start a short screen recording (macOS). Saves to a temp file and returns the path. Requires Screen "
        "Recording permission. Duration in seconds (max 60).",
        {optional("duration_seconds", integerParam("Recording duration in seconds (default: 5, max 60)"))});
    return definition;
}

const QJsonObject& cameraSnap() {
    static const QJsonObject definition =
        tool("camera_snap", "Capture a single still image from the camera (macOS). Returns path to the saved "
                            "image. Requires Camera permission.");
    return definition;
}

const QJsonObject& windowList() {
    static const QJsonObject definition =
        tool("window_list", "List visible windows (macOS). Requires Accessibility permission. Returns app "
                            "names and window titles.");
    return definition;
}

const QJsonObject& windowSnapshot() {
    static const QJsonObject definition = tool(
        "window_snapshot",
        "Capture an accessibility snapshot of the frontmost window or a named app (macOS). Requires "
        "Accessibility permission. Returns a text description of the UI hierarchy.",
        {optional(
            "app_name",
            stringParam("Optional: target app by name (e.g. Safari). If omitted, uses frontmost window."))});
    return definition;
}

const QJsonObject& pdfExtract() {
    static const QJsonObject definition =
        tool("pdf_extract",
             "Extract text content from a PDF file using PDFKit. Returns text from all pages or a specific "
             "page range.",
             {required("path", stringParam("Path to PDF file")),
              optional("start_page", integerParam("Start page (1-indexed, default: 1)")),
              optional("end_page", integerParam("End page (default: last page)"))});
    return definition;
}

const QJsonObject& ttsSpeak() {
    static const QJsonObject definition = tool(
        "tts_speak",
        "Speak text aloud using AVSpeechSynthesizer. Uses system voices. Can also save speech to audio file.",
        {required("text", stringParam("Text to speak")),
         optional("voice", stringParam("Voice identifier (e.g. 'com.apple.voice.compact.en-US.Samantha')")),
         optional("rate", numberParam("Speech rate 0.0-1.0 (default: 0.5)")),
         optional("output_path", stringParam("Optional path to save audio file instead of speaking"))});
    return definition;
}

const QJsonObject& qrGenerate() {
    static const QJsonObject definition = tool(
        "qr_generate", "Generate a QR code image from text using CoreImage CIQRCodeGenerator. Saves as PNG.",
        {required("content", stringParam("Text or URL to encode in the QR code")),
         required("output_path", stringParam("Path to save the QR code PNG image")),
         optional("size", integerParam("Image size in pixels (default: 512)"))});
    return definition;
}

} // namespace

std::span<const Definition> clipboardAppScreenMediaTools() {
    static constexpr Definition definitions[] = {
        &clipboardRead, &clipboardWrite, &openURL,        &openApp,    &screenSnapshot, &screenRecord,
        &cameraSnap,    &windowList,     &windowSnapshot, &pdfExtract, &ttsSpeak,       &qrGenerate,
    };
    return definitions;
}

} // namespace tolva::ToolDefinitions
