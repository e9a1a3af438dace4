/*
 * Looks for signs that the user is unhappy with the last run and returns them as readable strings.
 * The message is lower-cased and trimmed, then searched for fixed phrases and, only if none is
 * found, checked for a correcting opening; the two counters are added after that. An empty list
 * means that no sign was found.
 */
#include "brain/user_correction_detector.h"

namespace tolva::UserCorrectionDetector {

namespace {

const QStringList& correctionPhrases() {
    // Entries must be lower case, as they are compared with lower-cased text. Their order matters:
    // the first listed match is the one reported, so "try again, that's wrong" yields "that's
    // wrong".
    static const QStringList phrases{
        QStringLiteral("that's wrong"),      QStringLiteral("thats wrong"),
        QStringLiteral("that is wrong"),     QStringLiteral("not what i asked"),
        QStringLiteral("not what i wanted"), QStringLiteral("not what i meant"),
        QStringLiteral("that broke"),        QStringLiteral("you broke"),
        QStringLiteral("didn't work"),       QStringLiteral("didnt work"),
        QStringLiteral("doesn't work"),      QStringLiteral("doesnt work"),
        QStringLiteral("still broken"),      QStringLiteral("still fails"),
        QStringLiteral("still failing"),     QStringLiteral("undo that"),
        QStringLiteral("revert that"),       QStringLiteral("roll that back"),
        QStringLiteral("wrong file"),        QStringLiteral("wrong place"),
        QStringLiteral("that's not right"),  QStringLiteral("thats not right"),
        QStringLiteral("try again"),         QStringLiteral("start over"),
        QStringLiteral("fix what you"),      QStringLiteral("you deleted"),
        QStringLiteral("you removed my"),
    };
    return phrases;
}

const QStringList& correctionOpenings() {
    // The punctuation narrows the match: "no, use the other one" counts, "no problem" does not.
    static const QStringList openings{QStringLiteral("no,"), QStringLiteral("no."), QStringLiteral("nope"),
                                      QStringLiteral("wrong,"), QStringLiteral("wrong.")};
    return openings;
}

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

} // namespace

QStringList reasons(const QString& message, int rejectedCodeBlocks, int approvalDenials) {
    const QString t = message.toLower().trimmed();
    QStringList found;
    // Both iterators must come from one list, which holds because the function returns a reference
    // to its static.
    const auto phrase = std::find_if(correctionPhrases().cbegin(), correctionPhrases().cend(),
                                     [&](const QString& p) { return t.contains(p); });
    if (phrase != correctionPhrases().cend()) {
        found.append(QStringLiteral("message: ") + quoted(*phrase));
    } else {
        const auto opening = std::find_if(correctionOpenings().cbegin(), correctionOpenings().cend(),
                                          [&](const QString& o) { return t.startsWith(o); });
        if (opening != correctionOpenings().cend()) {
            found.append(QStringLiteral("message opens with ") + quoted(*opening));
        }
    }
    // The counters are independent of the message, so they can give reasons even when its text is
    // empty.
    if (rejectedCodeBlocks > 0) {
        found.append(QString::number(rejectedCodeBlocks) + QStringLiteral(" code block(s) rejected"));
    }
    if (approvalDenials > 0) {
        found.append(QString::number(approvalDenials) + QStringLiteral(" command approval(s) denied"));
    }
    return found;
}

} // namespace tolva::UserCorrectionDetector
