/*
 * Turns the argument list into a single action and carries nothing out itself. parseCommandLine
 * tries the options in a fixed order, whatever their order on the command line, and findOption
 * accepts one only if its required values follow.
 */
#include "app/command_line.h"

namespace {

// The index of the first occurrence of `option` that has `required` arguments after it;
// -1 when there is none.
int findOption(const QStringList &arguments, const QString &option, int required)
{
    // Starts at 1 to pass over the program. With four arguments and two required values, only
    // index 1 can match.
    for (int i = 1; i < arguments.size(); ++i)
        if (arguments.at(i) == option && i + required < arguments.size())
            return i;
    return -1;
}

QString argumentAt(const QStringList &arguments, int index)
{
    return index < arguments.size() ? arguments.at(index) : QString();
}

} // namespace

CommandLineAction parseCommandLine(const QStringList &arguments, const QString &rawFirstArgument)
{
    CommandLineAction action;
    // A match guarantees that i + 1 and i + 2 exist; the optional values after them go through
    // argumentAt, which gives an empty text past the end.
    if (const int i = findOption(arguments, QStringLiteral("--screenshot-scene"), 2); i >= 0) {
        action.kind = CommandLineAction::Kind::Scene;
        action.name = arguments.at(i + 1);
        action.outputPath = arguments.at(i + 2);
        action.language = argumentAt(arguments, i + 3);
        action.extra = argumentAt(arguments, i + 4);
    } else if (const int j = findOption(arguments, QStringLiteral("--screenshot-dialog"), 2);
               j >= 0) {
        action.kind = CommandLineAction::Kind::Dialog;
        action.name = arguments.at(j + 1);
        action.outputPath = arguments.at(j + 2);
        if (j + 3 < arguments.size())
            action.size = parseScreenshotSize(arguments.at(j + 3));
    } else if (const int k = findOption(arguments, QStringLiteral("--screenshot"), 1); k >= 0) {
        action.kind = CommandLineAction::Kind::Screenshot;
        action.outputPath = arguments.at(k + 1);
    } else if (arguments.size() > 1) {
        action.kind = CommandLineAction::Kind::PortName;
        action.name = rawFirstArgument;
    }
    return action;
}

// "800x600" gives 800 x 600, "800x" gives 800 x 0, and "800" gives -1 x -1.
QSize parseScreenshotSize(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return QSize(-1, -1);
    // toInt gives 0 for a part that is no number or lies outside the int range.
    return QSize(parts.at(0).toInt(), parts.at(1).toInt());
}
