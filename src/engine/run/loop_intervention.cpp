/*
 * Maps a pivot strategy to a fixed instruction for the model. The function keeps no state and
 * reads nothing but its argument, so the same strategy gives the same text whenever it is asked.
 */
#include "engine/run/loop_intervention.h"

namespace tolva::LoopIntervention {

QString text(PivotStrategy strategy) {
    // There is no default label, so a compiler with enum-switch warnings enabled can point at a
    // strategy that was added without a text.
    switch (strategy) {
    case PivotStrategy::alternativeApproach:
        // Adjacent literals join into one string at compile time and the source breaks add
        // nothing, so a piece must end in its own space: "STOP your " and "current approach" read
        // on as one sentence.
        return QStringLiteral(
            "LOOP DETECTED: You have been repeating a similar action pattern that is not making progress. "
            "STOP your "
            "current approach entirely. Think step-by-step about WHY your previous attempts failed, then try "
            "a "
            "fundamentally different approach. Do not retry the same strategy with minor variations.");
    case PivotStrategy::simplify:
        return QStringLiteral("LOOP DETECTED: Your repeated attempts suggest the problem may be more complex "
                              "than expected. SIMPLIFY: "
                              "Break the problem into the smallest possible piece that you can solve with "
                              "certainty. Solve that piece "
                              "first, verify it works, then build on it incrementally.");
    case PivotStrategy::decompose:
        return QStringLiteral(
            "LOOP DETECTED: You appear to be stuck. DECOMPOSE the task: 1) List what you know for certain "
            "about the "
            "current state. 2) List what you are unsure about. 3) Read any files or run any diagnostic "
            "commands needed "
            "to resolve uncertainties. 4) Only then attempt a fix based on verified information.");
    // The one text that hands control back: it forbids another fix until the user replies, where
    // the other five tell the model to carry on differently.
    case PivotStrategy::askUser:
        return QStringLiteral(
            "LOOP DETECTED: Multiple attempts have not resolved this issue. Ask the user a specific, "
            "targeted question "
            "about what they expect. Do NOT attempt another fix until you hear back from the user.");
    case PivotStrategy::useAlternativeTool:
        return QStringLiteral("LOOP DETECTED: The tool you've been using repeatedly may not be the right "
                              "one. Consider using a different "
                              "tool or approach entirely. For example: - If editing a file keeps failing, "
                              "try reading it first to verify "
                              "its current state. - If a build keeps failing, check dependencies or read the "
                              "error more carefully. - If "
                              "a command keeps failing, check if prerequisites are met.");
    case PivotStrategy::readContext:
        return QStringLiteral(
            "LOOP DETECTED: You may be missing context. Before attempting any more fixes: 1) Read the "
            "relevant file(s) "
            "in full to understand current state. 2) Check git status and recent changes. 3) Look at any "
            "related test "
            "files or documentation. Then proceed with a fresh approach based on what you actually see.");
    }
    // Reached when the value matches no case, such as an integer cast to the enum; the caller gets
    // a null QString, for which isEmpty() is true.
    return {};
}

} // namespace tolva::LoopIntervention
