#include "tools/secret_masking.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace tolva::SecretMasking {

namespace {

const auto kPatternOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// The words that make a name secret. "auth" counts only as a word of its own
// (x-auth, auth_header), so author and authority stay readable.
const QString& secretWord() {
    static const QString word =
        QStringLiteral("(?:token|secret|password|passwd|passphrase|api[-_]?key|apikey|access[-_]?key|"
                       "private[-_]?key|credentials?|signature|cookie|authorization|auth(?![a-z]))");
    return word;
}

// Texts a pattern needs in what it matches, in lower case: every group of
// them must have one in the text, or the pattern cannot match there. Most texts
// an approval shows hold none of them, and are spared the patterns.
using Needs = std::vector<std::vector<QStringView>>;

// What every secret word (secretWord()) holds, in lower case.
const std::vector<QStringView> kSecretWordParts{u"token",   u"secret",     u"pass",      u"api",    u"access",
                                                u"private", u"credential", u"signature", u"cookie", u"auth"};

// Which of the needed texts a text holds, each looked for once: the patterns
// share most of them.
class NeededTexts {
public:
    explicit NeededTexts(const QString& text) : lowered_(text.toLower()) {}

    bool holds(QStringView part) {
        for (const auto& [known, held] : known_) {
            if (known.utf16() == part.utf16()) {
                return held;
            }
        }
        const bool held = lowered_.contains(part);
        known_.emplace_back(part, held);
        return held;
    }

private:
    QString lowered_;
    std::vector<std::pair<QStringView, bool>> known_;
};

struct SecretPattern {
    QRegularExpression pattern;
    Needs needs;

    bool mayMatch(NeededTexts& texts) const {
        return std::ranges::all_of(needs, [&texts](const std::vector<QStringView>& anyOf) {
            return std::ranges::any_of(anyOf, [&texts](QStringView part) { return texts.holds(part); });
        });
    }
};

// Secrets that a pattern finds: each keeps its first group and masks the rest of
// its match. The PEM body comes first, before the other patterns look into it.
const QList<SecretPattern>& secretPatterns() {
    static const QList<SecretPattern> patterns = [] {
        const QString& word = secretWord();
        const auto pattern = [](const QString& text) { return QRegularExpression(text, kPatternOptions); };
        const std::vector<QStringView> words = kSecretWordParts;
        std::vector<QStringView> wordsOrSig = words;
        wordsOrSig.push_back(u"sig");
        return QList<SecretPattern>{
            // PEM: the body up to its END line, or to the end of a text that was cut.
            {pattern(QStringLiteral(R"((-----BEGIN [A-Z0-9 ]+-----)(?:(?!-----END )[\s\S])+)")),
             {{u"-----begin"}}},
            // URL user information: the password after the colon ...
            {pattern(QStringLiteral(R"((://[^/\s:@]*:)[^@/\s]+(?=@))")), {{u"://"}, {u"@"}}},
            // ... or the whole of it when there is no colon: a token as the user name.
            {pattern(QStringLiteral(R"((://)[^/\s:@]+(?=@))")), {{u"://"}, {u"@"}}},
            // Query parameters.
            {pattern(QStringLiteral(R"(([?&;](?:[^=&#\s]*)") + word +
                     QStringLiteral(R"([^=&#\s]*|sig)=)[^&#\s]+)")),
             {{u"="}, wordsOrSig}},
            {pattern(QStringLiteral(R"((\bbearer\s+)[^\s'"]+)")), {{u"bearer"}}},
            {pattern(QStringLiteral(R"((\bbasic\s+)[A-Za-z0-9+/]{8,}={0,2})")), {{u"basic"}}},
            {pattern(QStringLiteral(R"(((?:authorization|x-api-key|api-key|cookie)\s*:\s*)[^'"\n]+)")),
             {{u":"}, {u"authorization", u"api-key", u"cookie"}}},
            // JSON string members, as written and as escaped inside a quoted string.
            {pattern(QStringLiteral(R"(("[^"\\\n]*)") + word +
                     QStringLiteral(R"([^"\\\n]*"\s*:\s*")(?:[^"\\\n]|\\.)*(?="))")),
             {{u"\""}, words}},
            {pattern(QStringLiteral(R"((\\"[^"\\\n]*)") + word +
                     QStringLiteral(R"([^"\\\n]*\\"\s*:\s*\\")(?:[^"\\\n]|\\(?!"))*(?=\\"))")),
             {{u"\\\""}, words}},
            // Variables and options.
            {pattern(QStringLiteral(R"((\b[\w.-]*)") + word +
                     QStringLiteral(R"([\w.-]*=)(?:"[^"]*"|'[^']*'|[^\s&]+))")),
             {{u"="}, words}},
            {pattern(QStringLiteral(R"((--?[\w-]*)") + word +
                     QStringLiteral(R"((?:=|\s+))(?:"[^"]*"|'[^']*'|[^\s-]\S*))")),
             {{u"-"}, words}},
            // Provider keys standing alone, known by their prefixes (OpenAI and
            // Anthropic, GitHub, Slack, GitLab, npm, Hugging Face, Stripe, AWS, Google).
            {pattern(QStringLiteral(
                 R"((\b(?:sk-ant-|sk-proj-|sk-or-|sk-|ghp_|gho_|ghu_|ghs_|ghr_|github_pat_|)"
                 R"(xox[abposr]-|glpat-|npm_|hf_|sk_live_|rk_live_|AKIA|ASIA|AIza))[A-Za-z0-9_\-]{16,})")),
             {{u"sk-", u"sk_", u"gh", u"xox", u"glpat-", u"npm_", u"hf_", u"rk_live_", u"akia", u"asia",
               u"aiza"}}},
            // Vault tokens, old and new.
            {pattern(QStringLiteral(R"((\b(?:hvs|hvb|hvr|s)\.)[A-Za-z0-9_\-]{24,})")),
             {{u"s.", u"b.", u"r."}}},
            // A JSON web token standing alone: header and claims, both JSON objects.
            {pattern(QStringLiteral(R"((\b)eyJ[A-Za-z0-9_\-]{8,}\.eyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]*)")),
             {{u"eyj"}}},
            // Webhook addresses, whose path is the credential.
            {pattern(
                 QStringLiteral(R"((https?://hooks\.slack\.com/(?:services|workflows|triggers)/)[^\s'"]+)")),
             {{u"hooks.slack.com"}}},
            {pattern(QStringLiteral(R"((https?://(?:[\w-]+\.)*discord(?:app)?\.com/api/webhooks/)[^\s'"]+)")),
             {{u"discord"}}},
            {pattern(QStringLiteral(R"((https?://[\w.-]*webhook\.office\.com/)[^\s'"]+)")),
             {{u"webhook.office"}}},
            {pattern(QStringLiteral(R"((https?://[^\s/'"]+(?:/[^\s/'"]+)*?/webhooks?/)[^\s'"]+)")),
             {{u"/webhook"}}},
            // openssl's password sources: pass:<password>.
            {pattern(QStringLiteral(R"((\bpass:)[^\s'"]+)")), {{u"pass:"}}},
        };
    }();
    return patterns;
}

// A stretch of the text to mask, [start, end).
using Span = std::pair<qsizetype, qsizetype>;

QString masking(const QString& text, QList<Span> spans, bool& masked) {
    if (spans.isEmpty()) {
        return text;
    }
    std::sort(spans.begin(), spans.end());
    QString result;
    qsizetype last = 0;
    for (const auto& [start, end] : std::as_const(spans)) {
        if (start < last || end <= start) {
            continue; // inside a stretch already masked, or empty
        }
        result += QStringView(text).mid(last, start - last);
        result += kMask;
        last = end;
        masked = true;
    }
    result += QStringView(text).mid(last);
    return result;
}

QString maskPatterns(const QString& text, bool& masked) {
    QString result = text;
    // What a mask puts in holds none of the needed texts, so the text as it
    // came decides for every pattern.
    NeededTexts texts(text);
    for (const SecretPattern& secret : secretPatterns()) {
        if (!secret.mayMatch(texts)) {
            continue;
        }
        QList<Span> spans;
        QRegularExpressionMatchIterator matches = secret.pattern.globalMatch(result);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            spans.append({match.capturedEnd(1), match.capturedEnd(0)});
        }
        result = masking(result, std::move(spans), masked);
    }
    return result;
}

// ---- command lines ----

// One word of a command line: its text as the program receives it (quotes and
// backslashes taken away) and where each of those characters stands in the line.
struct Word {
    QString value;
    QList<qsizetype> offsets;

    // The stretch of the line that holds value characters from `from` on; a
    // surrounding pair of quotes stays outside it.
    Span spanFrom(qsizetype from) const { return {offsets[from], offsets.last() + 1}; }
};

// The commands of a line, each a list of words, read closely enough to find
// options: quotes and backslashes group characters; blanks end a word; ; & | ( )
// ` and line breaks end a command.
QList<QList<Word>> commandsOf(const QString& line) {
    QList<QList<Word>> commands(1);
    Word word;
    bool inWord = false;
    QChar quote;
    const auto endWord = [&] {
        if (inWord) {
            commands.last().append(std::move(word));
        }
        word = Word();
        inWord = false;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else if (quote == u'"' && c == u'\\' && i + 1 < line.size()) {
                ++i;
                word.value += line[i];
                word.offsets.append(i);
            } else {
                word.value += c;
                word.offsets.append(i);
            }
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            inWord = true;
        } else if (c == u'\\' && i + 1 < line.size()) {
            ++i;
            word.value += line[i];
            word.offsets.append(i);
            inWord = true;
        } else if (c == u';' || c == u'&' || c == u'|' || c == u'(' || c == u')' || c == u'`' || c == u'\n') {
            endWord();
            commands.append(QList<Word>());
        } else if (c.isSpace()) {
            endWord();
        } else {
            word.value += c;
            word.offsets.append(i);
            inWord = true;
        }
    }
    endWord();
    return commands;
}

enum class PasswordForm {
    // -X<password> or -X <password>
    option,
    // -u / --user with user:password, as curl takes it
    userColonPassword,
    // -U / --user with user%password, as the SMB clients take it
    userPercentPassword,
    // the first operand after the sub-command, as vault login takes a token
    operand,
};

struct PasswordTaker {
    QStringView program;
    PasswordForm form;
    QChar letter;
    // The sub-command the option belongs to, where it means a password only there
    // (docker login -p; docker run -p publishes a port).
    QStringView subcommand = {};
};

// The programs that take a password on their command line.
constexpr std::array kPasswordTakers{
    PasswordTaker{u"mysql", PasswordForm::option, u'p'},
    PasswordTaker{u"mysqldump", PasswordForm::option, u'p'},
    PasswordTaker{u"mysqladmin", PasswordForm::option, u'p'},
    PasswordTaker{u"mysqlimport", PasswordForm::option, u'p'},
    PasswordTaker{u"mysqlshow", PasswordForm::option, u'p'},
    PasswordTaker{u"mysqlcheck", PasswordForm::option, u'p'},
    PasswordTaker{u"mysqlpump", PasswordForm::option, u'p'},
    PasswordTaker{u"mysqlslap", PasswordForm::option, u'p'},
    PasswordTaker{u"mysqlbinlog", PasswordForm::option, u'p'},
    PasswordTaker{u"mariadb", PasswordForm::option, u'p'},
    PasswordTaker{u"mariadb-dump", PasswordForm::option, u'p'},
    PasswordTaker{u"mariadb-admin", PasswordForm::option, u'p'},
    PasswordTaker{u"mariadb-import", PasswordForm::option, u'p'},
    PasswordTaker{u"mariadb-show", PasswordForm::option, u'p'},
    PasswordTaker{u"mariadb-check", PasswordForm::option, u'p'},
    PasswordTaker{u"mariadb-binlog", PasswordForm::option, u'p'},
    PasswordTaker{u"mongo", PasswordForm::option, u'p'},
    PasswordTaker{u"mongosh", PasswordForm::option, u'p'},
    PasswordTaker{u"mongodump", PasswordForm::option, u'p'},
    PasswordTaker{u"mongorestore", PasswordForm::option, u'p'},
    PasswordTaker{u"mongoexport", PasswordForm::option, u'p'},
    PasswordTaker{u"mongoimport", PasswordForm::option, u'p'},
    PasswordTaker{u"sshpass", PasswordForm::option, u'p'},
    PasswordTaker{u"7z", PasswordForm::option, u'p'},
    PasswordTaker{u"7za", PasswordForm::option, u'p'},
    PasswordTaker{u"7zr", PasswordForm::option, u'p'},
    PasswordTaker{u"zip", PasswordForm::option, u'P'},
    PasswordTaker{u"unzip", PasswordForm::option, u'P'},
    PasswordTaker{u"redis-cli", PasswordForm::option, u'a'},
    PasswordTaker{u"curl", PasswordForm::userColonPassword, u'u'},
    PasswordTaker{u"docker", PasswordForm::option, u'p', u"login"},
    PasswordTaker{u"podman", PasswordForm::option, u'p', u"login"},
    PasswordTaker{u"nerdctl", PasswordForm::option, u'p', u"login"},
    PasswordTaker{u"helm", PasswordForm::option, u'p', u"login"},
    PasswordTaker{u"az", PasswordForm::option, u'p', u"login"},
    PasswordTaker{u"openssl", PasswordForm::option, u'k', u"enc"},
    PasswordTaker{u"sqlcmd", PasswordForm::option, u'P'},
    PasswordTaker{u"bcp", PasswordForm::option, u'P'},
    PasswordTaker{u"ldapsearch", PasswordForm::option, u'w'},
    PasswordTaker{u"ldapmodify", PasswordForm::option, u'w'},
    PasswordTaker{u"ldapadd", PasswordForm::option, u'w'},
    PasswordTaker{u"ldapdelete", PasswordForm::option, u'w'},
    PasswordTaker{u"ldapwhoami", PasswordForm::option, u'w'},
    PasswordTaker{u"ldappasswd", PasswordForm::option, u'w'},
    PasswordTaker{u"smbclient", PasswordForm::userPercentPassword, u'U'},
    PasswordTaker{u"rpcclient", PasswordForm::userPercentPassword, u'U'},
    PasswordTaker{u"smbcacls", PasswordForm::userPercentPassword, u'U'},
    PasswordTaker{u"vault", PasswordForm::operand, u'\0', u"login"},
};

// The taker the words from `at` on start, and where its options begin.
const PasswordTaker* passwordTaker(const QList<Word>& words, qsizetype at, qsizetype& options) {
    const QString& word = words[at].value;
    const QStringView program = QStringView(word).mid(word.lastIndexOf(u'/') + 1);
    for (const PasswordTaker& taker : kPasswordTakers) {
        if (taker.program != program) {
            continue;
        }
        if (taker.subcommand.isEmpty()) {
            options = at + 1;
            return &taker;
        }
        // Its global options may come first: the sub-command is the first word
        // that is no option.
        for (qsizetype i = at + 1; i < words.size(); ++i) {
            if (!words[i].value.startsWith(u'-')) {
                if (words[i].value == taker.subcommand) {
                    options = i + 1;
                    return &taker;
                }
                break;
            }
        }
    }
    return nullptr;
}

// The password spans among the words after a password-taking program.
void findPasswords(const PasswordTaker& taker, const QList<Word>& words, qsizetype first,
                   QList<Span>& spans) {
    if (taker.form == PasswordForm::operand) {
        const auto operand = std::find_if(words.begin() + first, words.end(),
                                          [](const Word& word) { return !word.value.startsWith(u'-'); });
        if (operand != words.end() && !operand->value.isEmpty() && !operand->value.contains(u'=')) {
            spans.append(operand->spanFrom(0));
        }
        return;
    }
    const bool userAndPassword =
        taker.form == PasswordForm::userColonPassword || taker.form == PasswordForm::userPercentPassword;
    const QChar separator = taker.form == PasswordForm::userPercentPassword ? u'%' : u':';
    const QString shortOption = u'-' + QString(taker.letter);
    for (qsizetype i = first; i < words.size(); ++i) {
        const Word& word = words[i];
        // The operand of the option, and where in it the password starts.
        const Word* operand = nullptr;
        qsizetype from = 0;
        if (word.value == shortOption || (userAndPassword && word.value == u"--user")) {
            if (i + 1 < words.size() && !words[i + 1].value.startsWith(u'-')) {
                operand = &words[++i];
            }
        } else if (word.value.startsWith(shortOption) && word.value.size() > 2) {
            operand = &word;
            from = 2;
        } else if (userAndPassword && word.value.startsWith(u"--user=")) {
            operand = &word;
            from = 7;
        }
        if (!operand || from >= operand->value.size()) {
            continue;
        }
        if (userAndPassword) {
            const qsizetype at = operand->value.indexOf(separator, from);
            if (at < 0 || at + 1 >= operand->value.size()) {
                continue;
            }
            from = at + 1;
        }
        spans.append(operand->spanFrom(from));
    }
}

// Whether the text may name a program that takes a password: a piece of it
// between blanks and command separators names one by its file name, once its
// quotes and escapes are gone as a command line takes them away.
bool mayNamePasswordTaker(const QString& text) {
    QString unquoted = text;
    unquoted.removeIf([](QChar c) { return c == u'\'' || c == u'"' || c == u'\\'; });
    const auto separates = [](QChar c) {
        return c.isSpace() || c == u';' || c == u'&' || c == u'|' || c == u'(' || c == u')' || c == u'`';
    };
    const QStringView all = unquoted;
    for (qsizetype at = 0; at < all.size();) {
        while (at < all.size() && separates(all[at])) {
            ++at;
        }
        qsizetype end = at;
        while (end < all.size() && !separates(all[end])) {
            ++end;
        }
        const QStringView piece = all.sliced(at, end - at);
        const QStringView program = piece.sliced(piece.lastIndexOf(u'/') + 1);
        if (std::ranges::any_of(kPasswordTakers,
                                [program](const PasswordTaker& taker) { return taker.program == program; })) {
            return true;
        }
        at = end;
    }
    return false;
}

QString maskCommandPasswords(const QString& text, bool& masked) {
    if (!mayNamePasswordTaker(text)) {
        return text;
    }
    QList<Span> spans;
    for (const QList<Word>& words : commandsOf(text)) {
        for (qsizetype i = 0; i < words.size(); ++i) {
            qsizetype options = 0;
            if (const PasswordTaker* taker = passwordTaker(words, i, options)) {
                findPasswords(*taker, words, options, spans);
            }
        }
    }
    return masking(text, std::move(spans), masked);
}

} // namespace

bool isSecretName(QStringView name) {
    static const QRegularExpression pattern(secretWord(), kPatternOptions);
    return pattern.match(name).hasMatch();
}

QString maskText(const QString& text, bool* masked) {
    bool any = false;
    const QString result = maskCommandPasswords(maskPatterns(text, any), any);
    if (masked) {
        *masked = any;
    }
    return result;
}

} // namespace tolva::SecretMasking
