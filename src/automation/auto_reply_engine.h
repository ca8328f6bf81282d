#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QHash>
#include <QRegularExpression>
#include <QString>

#include <functional>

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

// What a match led to. Dropped also stands for a reply the runner had no room to queue.
enum class AutoReplyOutcome {
    Reply = 0,
    EmptyReply = 1,
    PlayingDead = 2,
    NotTheNth = 3,
    Dropped = 4,
};

// One pane's auto reply: the rules in priority order and two flags.
struct AutoReplyConfig
{
    bool playDead = false; // keep matching and counting, send nothing
    bool showNotes = true; // the pane notes each match in its receive view
    QList<AutoReplyRule> rules;

    friend bool operator==(const AutoReplyConfig &a, const AutoReplyConfig &b);
    friend bool operator!=(const AutoReplyConfig &a, const AutoReplyConfig &b) { return !(a == b); }
};

// One match: the reply to send and when, or why the rule stays silent.
struct AutoReplyHit
{
    int rule = -1;
    AutoReplyOutcome outcome = AutoReplyOutcome::Reply;
    QByteArray reply; // outcome Reply only
    qint64 dueMs = 0; // outcome Reply only
    QString peer;
};

// The byte rules shared by auto reply, Expect steps, hex commands and scripts (hex text, the
// four pattern kinds compiled into expressions over received bytes held as Latin-1 text, so
// offsets are byte offsets, and reply encoding), and the auto-reply engine of one pane: the
// compiled rules, a window of recent bytes per sender, and the hits each chunk gives.
// No timers, no clock, no I/O: the caller passes "now" in milliseconds and sends the replies.
// Out-parameters of the static functions may be null; a value is written only on success,
// the error only on failure.
class AutoReplyEngine
{
    Q_DECLARE_TR_FUNCTIONS(AutoReplyEngine)

public:
    static constexpr int kDefaultWindowBytes = 4096;
    static constexpr qint64 kIdleGapMs = 1000;
    // Windows kept at most; idle ones go first, then the least recently fed.
    static constexpr int kMaxWindows = 256;
    // Steps one search may take from one start offset before the expression library gives
    // up (its match limit). The library's own default lets one search of a full window
    // with a pattern such as (a|aa)*b run for seconds on the GUI thread.
    static constexpr int kSearchStepLimit = 100000;

    struct Compiled
    {
        QRegularExpression pattern;
        QByteArray reply;
        QString error;
        bool ok = false;
        // The pattern cannot look behind or anchor (every Text, Hex and Wildcard pattern,
        // and expressions without such syntax), so a search result stays valid while only
        // bytes in front of it go.
        bool stable = false;
        // Bytes every match spans when all matches have one length, else -1.
        int fixedLength = -1;
    };

    // A sender's unmatched recent bytes, kept as Latin-1 text (one character per byte) so
    // the expressions search it in place.
    struct Window
    {
        QString text;
        qint64 lastMs = 0;
        // Per rule: no match of that fixed-length rule starts before this offset.
        QList<qsizetype> clean;
    };

    AutoReplyEngine();

    void setConfig(const AutoReplyConfig &config, const QString &receiveEncoding,
                   const QString &sendEncoding);
    void setEncodings(const QString &receiveEncoding, const QString &sendEncoding);
    QList<AutoReplyHit> feed(const QByteArray &bytes, const QString &peer, qint64 now);
    int hits(int rule) const;
    void resetCounts();
    QString ruleError(int rule) const;
    bool ruleActive(int rule) const;
    int enabledRuleCount() const;
    int activeRuleCount() const;
    void setWindowBytes(int n);
    // Draws 0 to 99 for dropPercent; an empty function keeps the current source.
    void setRandomSource(std::function<int()> source);
    const AutoReplyConfig &config() const { return m_config; }
    QString receiveEncoding() const { return m_receiveEncoding; }
    QString sendEncoding() const { return m_sendEncoding; }
    void clearWindows();
    int windowCount() const { return int(m_windows.size()); }
    // The unmatched bytes kept for a sender (empty when it has no window).
    QByteArray windowBytes(const QString &peer) const;

    // Pairs of hex digits separated by blanks or commas; "??" is -1 (any byte) when allowed.
    static bool parseHex(const QString &text, bool allowAny, QList<int> *values, QString *error);
    // The rule's pattern as an optimised expression; patterns are encoded in `encoding`.
    static bool compilePattern(const AutoReplyRule &rule, const QString &encoding,
                               QRegularExpression *out, QString *error);
    // The bytes the rule answers with, checksum included; empty for a silent rule.
    static bool encodeReply(const AutoReplyRule &rule, const QString &encoding, QByteArray *out,
                            QString *error);
    // The expression with kSearchStepLimit as its match limit, placed after the pattern's own
    // leading option items (the library takes the last limit given, so a pattern cannot
    // raise it). Optimised; the options are kept.
    static QRegularExpression withSearchLimit(const QRegularExpression &pattern);

private:
    AutoReplyHit resolve(int rule, const QString &peer, qint64 now);
    void compileAll();
    void recomputeActive();
    Window &windowFor(const QString &peer, qint64 now);

    AutoReplyConfig m_config;
    QString m_receiveEncoding = QStringLiteral("UTF-8");
    QString m_sendEncoding = QStringLiteral("UTF-8");
    QList<Compiled> m_compiled;
    QList<int> m_hitCounts;
    QList<bool> m_active;
    int m_windowLimit = kDefaultWindowBytes;
    qint64 m_idleGap = kIdleGapMs;
    std::function<int()> m_random;
    QHash<QString, Window> m_windows;
};
