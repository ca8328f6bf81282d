/*
 * Builds and checks client ids made of five hexadecimal groups. generateCid() gathers the time,
 * random bits and a salted machine hash, and assembleCid() formats them and adds a check byte.
 * validateCid() recomputes that byte from the same digits, so the two must change together.
 */
#include "cloud/cid_generator.h"

#include "cloud/getsysinfo.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// Mixed into the machine hash so the id does not reveal the raw machine identifier.
// Never change it: ids already made keep their hash part, new ones would differ.
constexpr char kMachineSalt[] = "Kelvane-CID1";
// The array also holds the terminating zero, hence 13 for 12 characters.
static_assert(sizeof(kMachineSalt) == 13, "the salt is 12 characters");

int digitSum(const QString &hexDigits)
{
    int sum = 0;
    for (const QChar c : hexDigits) {
        const int value = QString(c).toInt(nullptr, 16);
        sum += value;
    }
    return sum;
}

// The width pads but never cuts, so hex(10, 4) gives "000a" and larger values must be masked
// first.
QString hex(quint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0'));
}

} // namespace

QString assembleCid(quint32 time, quint16 random, quint16 fixed, quint8 marker, quint64 hash)
{
    const QString g1 = hex(time, 8);
    const QString g2 = hex(random, 4);
    const QString g3 = hex(fixed, 4);
    const QString m = hex(marker, 2);
    const QString g5 = hex(hash & 0xFFFFFFFFFFFFULL, 12);
    // Thirty digits of up to 15 can add up to 450, so the sum is reduced to fit one byte. For
    // assembleCid(1, 2, 3, 0xa0, 0) it is 1+2+3+10 = 16, giving
    // 00000001-0002-0003-a010-000000000000.
    const int check = digitSum(g1 + g2 + g3 + m + g5) % 256;
    return g1 + QLatin1Char('-') + g2 + QLatin1Char('-') + g3 + QLatin1Char('-') + m +
           hex(quint64(check), 2) + QLatin1Char('-') + g5;
}

bool validateCid(const QString &cid)
{
    static const QRegularExpression shape(QStringLiteral(
        "^([0-9a-fA-F]{8})-([0-9a-fA-F]{4})-([0-9a-fA-F]{4})-([0-9a-fA-F]{2})([0-9a-fA-F]{2})-"
        "([0-9a-fA-F]{12})$"));
    const QRegularExpressionMatch match = shape.match(cid);
    if (!match.hasMatch())
        return false;
    // Group 5 is the check byte itself and is left out of the sum.
    const QString counted = match.captured(1) + match.captured(2) + match.captured(3) +
                            match.captured(4) + match.captured(6);
    return match.captured(5).toInt(nullptr, 16) == digitSum(counted) % 256;
}

QString generateCid()
{
    const quint32 time = quint32(QDateTime::currentSecsSinceEpoch());
    const quint16 random = quint16(QRandomGenerator::system()->generate64());
    const QByteArray digest = QCryptographicHash::hash(
        get_machine_guid().toUtf8() + QByteArray(kMachineSalt), QCryptographicHash::Sha256);
    quint64 hash = 0;
    // Takes the first six digest bytes, highest first: 48 bits, exactly the twelve digits of the
    // last group.
    for (int i = 0; i < 6; ++i)
        hash = (hash << 8) | quint8(digest.at(i));
    return assembleCid(time, random, 1, 0xa0, hash);
}
