#pragma once

#include <QString>
#include <QStringList>

namespace bridgetest {

// One step of a scripted table: "command word word @time => expected"; the time is
// optional (0 without it).
struct ScriptStep
{
    QString command;
    QStringList words;
    qint64 at = 0;
    QString expected;
};

// False when the step has no " => " or no command.
inline bool parseScriptStep(const QString &step, ScriptStep *out)
{
    const QStringList sides = step.split(QStringLiteral(" => "));
    if (sides.size() != 2)
        return false;
    QStringList words = sides.at(0).split(QLatin1Char(' '));
    out->command = words.takeFirst();
    out->at = 0;
    if (!words.isEmpty() && words.last().startsWith(QLatin1Char('@')))
        out->at = words.takeLast().mid(1).toLongLong();
    out->words = words;
    out->expected = sides.at(1);
    return !out->command.isEmpty();
}

} // namespace bridgetest
