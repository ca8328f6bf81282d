#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

class QRegularExpression;

// How a byte pattern is written: text with send escapes, hex with "??" for any byte,
// a wildcard text with "*" and "?", or a regular expression over the received bytes.
enum class AutoReplyMatch {
    Text = 0,
    Hex = 1,
    Wildcard = 2,
    RegularExpression = 3,
};

// One auto-reply rule: what to look for in the received bytes and what to answer.
struct AutoReplyRule
{
    bool enabled = true;
    QString name;
    AutoReplyMatch match = AutoReplyMatch::Text;
    QString pattern;
    int replyFormat = 0; // 0 text, 1 hex
    QString reply;       // empty: match and stay silent
    int delayMs = 0;
    int checksum = 0; // kinds of MessageCodec::appendChecksum
    int maxHits = 0;  // 0: no limit
    int everyN = 1;
    int dropPercent = 0;

    friend bool operator==(const AutoReplyRule &a, const AutoReplyRule &b);
    friend bool operator!=(const AutoReplyRule &a, const AutoReplyRule &b) { return !(a == b); }
};

// The byte rules shared by auto reply, Expect steps, hex commands and scripts: hex text,
// the four pattern kinds compiled into expressions over received bytes held as Latin-1
// text (one character per byte, so offsets are byte offsets), and reply encoding.
// Out-parameters may be null; a value is written only on success, the error only on failure.
class AutoReplyEngine
{
    Q_DECLARE_TR_FUNCTIONS(AutoReplyEngine)

public:
    // Pairs of hex digits separated by blanks or commas; "??" is -1 (any byte) when allowed.
    static bool parseHex(const QString &text, bool allowAny, QList<int> *values, QString *error);
    // The rule's pattern as an optimised expression; patterns are encoded in `encoding`.
    static bool compilePattern(const AutoReplyRule &rule, const QString &encoding,
                               QRegularExpression *out, QString *error);
    // The bytes the rule answers with, checksum included; empty for a silent rule.
    static bool encodeReply(const AutoReplyRule &rule, const QString &encoding, QByteArray *out,
                            QString *error);
};
