#pragma once

#include "core/json_coding.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace tolva {

// A project's own overrides for agent runs, read from <root>/.tolva/config.json,
// else <root>/tolva.json, each only where it really lies (links followed) inside
// the root. The program only reads these files and never changes or
// moves them; nothing is cached, every call goes to the file system. Every field is
// optional and an absent field overrides nothing.
struct ProjectConfig {
    // The run settings after the project's overrides; Model is the caller's model
    // record, so this layer needs no model catalogue.
    template<typename Model> struct Merged {
        Model model;
        QString prompt;
        std::optional<QStringList> tools;
        qint64 maxSteps = 0;
    };

    // A model identifier of the catalogue.
    std::optional<QString> model;
    // Replaces the base system prompt; an empty text counts as absent.
    std::optional<QString> systemPrompt;
    // Passed on unchanged; an empty list stays empty.
    std::optional<QStringList> toolAllowlist;
    std::optional<QStringList> projectFacts;
    std::optional<qint64> maxAgentSteps;
    // Relative to the root, even with a leading "/"; an empty text counts as absent.
    std::optional<QString> contextFile;

    bool operator==(const ProjectConfig&) const = default;

    // Larger configuration files are not read.
    static constexpr qint64 kMaxConfigBytes = 1024 * 1024;
    // Larger context files are not read.
    static constexpr qint64 kMaxContextBytes = 256 * 1024;

    // The first of the two configuration files that reads and decodes; an unusable
    // .tolva/config.json falls back to tolva.json. No value for an empty or missing
    // root or when neither file gives a record.
    static std::optional<ProjectConfig> load(const QString& root);

    // The context text: the file named by `contextFile` (default .tolva/context.md),
    // exactly as stored. No value when it is missing, blank, not UTF-8, larger than
    // kMaxContextBytes, or when it lies or resolves (links followed) outside the root.
    std::optional<QString> loadContext(const QString& root) const;

    // The values in force with this project's overrides. `findModel(id)` gives the
    // catalogue's model of that identifier, or no value when it has none. No bound is
    // applied to the step limit: a configured value replaces the caller's as it is.
    template<typename Model, typename FindModel>
    Merged<Model> merged(const Model& currentModel, const QString& currentPrompt, qint64 currentMaxSteps,
                         FindModel&& findModel) const {
        std::optional<Model> configured;
        if (model) {
            configured = findModel(*model);
        }
        return Merged<Model>{
            configured ? std::move(*configured) : currentModel,
            systemPrompt && !systemPrompt->isEmpty() ? *systemPrompt : currentPrompt,
            toolAllowlist,
            maxAgentSteps.value_or(currentMaxSteps),
        };
    }

    // Appends "## Project Facts" and one line per fact (as stored, no line end after
    // the last) when there is at least one fact.
    void appendFacts(QString& prompt) const;
};

// Absent fields are left out.
QJsonObject encodeProjectConfig(const ProjectConfig& config);
// Every key optional (null counts as missing), unknown keys ignored; a present key of
// another JSON type fails the whole record.
Decoded<ProjectConfig> decodeProjectConfig(const QJsonValue& value);

} // namespace tolva
