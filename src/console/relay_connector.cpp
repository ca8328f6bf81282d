#include "console/relay_connector.h"

QString normalizeInviteCode(const QString &text)
{
    QString code = text.trimmed();
    // An invite link: keep only its last path section. Text without "/" is taken as typed,
    // so a "?" there is not cut off and makes the code invalid.
    if (!code.isEmpty() && code.contains(QLatin1Char('/'))) {
        const int query = code.indexOf(QLatin1Char('?'));
        if (query >= 0)
            code.truncate(query);
        const int fragment = code.indexOf(QLatin1Char('#'));
        if (fragment >= 0)
            code.truncate(fragment);
        while (code.endsWith(QLatin1Char('/')))
            code.chop(1);
        code = code.mid(code.lastIndexOf(QLatin1Char('/')) + 1);
    }
    code = code.toUpper();
    QString cleaned;
    cleaned.reserve(code.size());
    for (const QChar c : qAsConst(code)) {
        if (c == QLatin1Char('-') || c.isSpace())
            continue;
        if (c == QLatin1Char('I') || c == QLatin1Char('L'))
            cleaned.append(QLatin1Char('1'));
        else if (c == QLatin1Char('O'))
            cleaned.append(QLatin1Char('0'));
        else
            cleaned.append(c);
    }
    if (cleaned.size() != kInviteCodeLength)
        return {};
    for (const QChar c : qAsConst(cleaned)) {
        if (!kInviteCodeAlphabet.contains(c))
            return {};
    }
    return cleaned;
}
