#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

// What the command line asks of a start: one of the screenshot options, a serial port to
// open in pane 1, or nothing. Pure functions; start-up carries the action out.
struct CommandLineAction
{
    enum class Kind { None, Scene, Dialog, Screenshot, PortName };
    Kind kind = Kind::None;
    QString name;       // the scene or dialog name, or the port name
    QString outputPath; // where a screenshot option saves its picture
    QString language;   // scene: "zh" for the Chinese demonstration data
    QString extra;      // scene: its extra argument
    QSize size{-1, -1}; // dialog: the size asked for, -1 x -1 for none

    friend bool operator==(const CommandLineAction &a, const CommandLineAction &b)
    {
        return a.kind == b.kind && a.name == b.name && a.outputPath == b.outputPath &&
               a.language == b.language && a.extra == b.extra && a.size == b.size;
    }
};

// `arguments` is the whole argument list (index 0 the program); `rawFirstArgument` is the
// first argument after the program decoded as UTF-8 (a port name such as a pty link need
// not be listed anywhere). Options are whole arguments compared case-sensitively; an
// option lacking its arguments counts as absent. The first that applies wins:
// "--screenshot-scene SCENE OUT [LANG [EXTRA]]", "--screenshot-dialog NAME OUT [SIZE]",
// "--screenshot OUT"; with none, the first argument is a port name.
CommandLineAction parseCommandLine(const QStringList &arguments, const QString &rawFirstArgument);

// "WxH" split at "x" with empty parts kept: exactly two parts give their decimal values
// (a part that is no int gives 0), anything else -1 x -1.
QSize parseScreenshotSize(const QString &text);
