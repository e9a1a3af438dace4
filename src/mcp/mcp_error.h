#pragma once

#include <QString>
#include <expected>
#include <memory>

namespace tolva {

// Why an MCP request failed; description() is the text the agent and the user see.
struct MCPError {
    // `sessionExpired`: an HTTP server no longer knows the session the client holds.
    enum class Kind {
        invalidResponse,
        transportError,
        unsupportedPlatform,
        serverError,
        notConnected,
        timeout,
        cancelled,
        sessionExpired,
    };

    Kind kind = Kind::transportError;
    QString message;
    qint64 code = 0; // serverError only

    static MCPError invalidResponse(QString message) { return {Kind::invalidResponse, std::move(message)}; }
    static MCPError transportError(QString message) { return {Kind::transportError, std::move(message)}; }
    static MCPError unsupportedPlatform(QString message) {
        return {Kind::unsupportedPlatform, std::move(message)};
    }
    static MCPError serverError(qint64 code, QString message) {
        return {Kind::serverError, std::move(message), code};
    }
    static MCPError notConnected() { return {Kind::notConnected, {}}; }
    static MCPError timeout() { return {Kind::timeout, {}}; }
    static MCPError cancelled() { return {Kind::cancelled, {}}; }
    static MCPError sessionExpired() { return {Kind::sessionExpired, {}}; }

    QString description() const;
    bool operator==(const MCPError&) const = default;
};

template<typename T> using MCPResult = std::expected<T, MCPError>;

// A shared object that could be had, or why not. A coroutine task cannot carry a
// std::expected of a std::shared_ptr (the handle comparison in its debug check
// recurses through the expected's converting comparison), so these travel as a pair.
template<typename T> struct MCPShared {
    std::shared_ptr<T> value;
    MCPError error; // when there is no value

    static MCPShared failure(MCPError error) { return {nullptr, std::move(error)}; }
    explicit operator bool() const { return value != nullptr; }
};

} // namespace tolva
