#include "transfer/xfer_safe_name.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QTimeZone>

namespace {

const QSet<QString> &reservedNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> set = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                             QStringLiteral("AUX"),    QStringLiteral("NUL"),
                             QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
        // COM0..COM9 and LPT0..LPT9, and the superscript digits Windows also maps.
        const QString digits = QStringLiteral("0123456789\u00B9\u00B2\u00B3");
        for (QChar d : digits) {
            set.insert(QStringLiteral("COM") + d);
            set.insert(QStringLiteral("LPT") + d);
        }
        return set;
    }();
    return names;
}

// Characters a user cannot see in a name: C0 and C1 controls, DEL, format characters
// (bidi overrides, zero-width marks), line and paragraph separators and unpaired
// surrogates.
bool invisible(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF))
        return true;
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Other_Format || cat == QChar::Separator_Line ||
           cat == QChar::Separator_Paragraph;
}

// Invisible characters and those Windows forbids in a name never reach the disk.
bool dropped(char32_t c)
{
    return invisible(c) || (c < 0x80 && QStringView(u"\"*/:<>?\\|").contains(QChar(char16_t(c))));
}

QString chopTrailingDots(QString name, bool trimBlanks)
{
    for (;;) {
        if (trimBlanks)
            name = name.trimmed();
        if (!name.endsWith(QLatin1Char('.')))
            return name;
        name.chop(1);
    }
}

// Cut to at most maxBytes of UTF-8 without splitting a character.
QString cutUtf8(const QString &name, int maxBytes)
{
    const QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= maxBytes)
        return name;
    return QString::fromUtf8(xferUtf8Prefix(utf8, maxBytes));
}

bool occupied(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QByteArray xferUtf8Prefix(const QByteArray &utf8, qsizetype maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    // A continuation byte (10xxxxxx) at the cut means the cut falls inside a character.
    qsizetype keep = qMax<qsizetype>(0, maxBytes);
    while (keep > 0 && (quint8(utf8.at(keep)) & 0xC0) == 0x80)
        --keep;
    return utf8.left(keep);
}

QString xferSafeFileName(const QString &input, qint64 nowSecs)
{
    QString name = input;
    const qsizetype slash =
        qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        name = name.left(colon);

    QString kept;
    kept.reserve(name.size());
    const QList<uint> codePoints = name.toUcs4();
    for (uint c : codePoints) {
        if (dropped(char32_t(c)))
            continue;
        const char32_t ch = char32_t(c);
        kept.append(QString::fromUcs4(&ch, 1));
    }

    name = chopTrailingDots(kept, true);
    name = cutUtf8(name, kXferSafeNameMaxBytes);
    // A cut may leave blanks or dots at the end, which Windows would strip.
    name = chopTrailingDots(name, true);

    if (!name.isEmpty()) {
        // Windows matches device names on the part before the first dot with its
        // trailing blanks and dots ignored ("CON .txt" is CON).
        QString base = name.section(QLatin1Char('.'), 0, 0);
        while (base.endsWith(QLatin1Char(' ')) || base.endsWith(QLatin1Char('.')))
            base.chop(1);
        // The mark goes in front, so the name is cut again to stay within the limit.
        if (reservedNames().contains(base.toUpper()))
            name = chopTrailingDots(cutUtf8(QLatin1Char('_') + name, kXferSafeNameMaxBytes), true);
    }
    if (name.isEmpty()) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(nowSecs, QTimeZone::utc());
        name =
            QStringLiteral("received_%1.bin").arg(when.toString(QStringLiteral("yyyyMMdd-hhmmss")));
    }
    return name;
}

QString xferNumberedName(const QString &name, int n)
{
    if (n <= 0)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    QString candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
    if (!suffix.isEmpty())
        candidate += QLatin1Char('.') + suffix;
    return candidate;
}

QString xferUniquePath(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    for (int n = 0; n <= 9999; ++n) {
        const QString candidate = dir.filePath(xferNumberedName(name, n));
        if (!occupied(candidate))
            return candidate;
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    return dir.filePath(
        QStringLiteral("%1 (%2)").arg(base).arg(QDateTime::currentMSecsSinceEpoch()));
}

QString xferEscapedName(const QString &name)
{
    QString out;
    const QList<uint> codePoints = name.toUcs4();
    for (uint c : codePoints) {
        const char32_t ch = char32_t(c);
        const bool hidden =
            invisible(ch) || (ch != ' ' && QChar::category(ch) == QChar::Separator_Space);
        if (!hidden) {
            out.append(QString::fromUcs4(&ch, 1));
            continue;
        }
        const QString digits = QString::number(c, 16).toUpper();
        if (c <= 0xFF)
            out += QStringLiteral("\\x") + digits.rightJustified(2, QLatin1Char('0'));
        else if (c <= 0xFFFF)
            out += QStringLiteral("\\u") + digits.rightJustified(4, QLatin1Char('0'));
        else
            out += QStringLiteral("\\U") + digits.rightJustified(8, QLatin1Char('0'));
    }
    return out;
}
