#pragma once

// Small helpers of the command panel and library dialog tests.

#include "automation/command_library.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QString>
#include <QTextDocument>
#include <QWidget>

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(SequenceStep)
Q_DECLARE_METATYPE(SequenceStepKind)

namespace commandtests {

// What Qt shows for a tooltip or message text: rich text rendered, plain text as it stands.
inline QString shownText(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// A counted message as the class's context translates it (the plural forms follow the
// installed translation, so the tests never spell "(s)" out).
inline QString counted(const char *context, const char *source, int n)
{
    return QCoreApplication::translate(context, source, nullptr, n);
}

inline QString native(const QString &portable)
{
    return QKeySequence::fromString(portable, QKeySequence::PortableText)
        .toString(QKeySequence::NativeText);
}

inline Command command(const QString &name, const QString &text, int format = 0,
                       const QString &shortcut = {}, const QString &note = {})
{
    Command c;
    c.name = name;
    c.text = text;
    c.format = format;
    c.shortcut = shortcut;
    c.note = note;
    return c;
}

// Groups "G1", "G2", ... with the given numbers of commands "c<g>.<i>" sending "t<g>.<i>".
inline CommandLibrary groupsOf(const QList<int> &counts)
{
    CommandLibrary library;
    for (int g = 0; g < counts.size(); ++g) {
        CommandGroup group{QStringLiteral("G%1").arg(g + 1), {}};
        for (int i = 0; i < counts.at(g); ++i)
            group.commands << command(QStringLiteral("c%1.%2").arg(g + 1).arg(i + 1),
                                      QStringLiteral("t%1.%2").arg(g + 1).arg(i + 1));
        library.groups << group;
    }
    return library;
}

inline SequenceStep stepOf(SequenceStepKind kind, const QString &label = {})
{
    SequenceStep step;
    step.kind = kind;
    step.label = label;
    if (kind == SequenceStepKind::Send)
        step.command = command(QStringLiteral("Ping"), QStringLiteral("AT"));
    if (kind == SequenceStepKind::Expect)
        step.pattern = QStringLiteral("OK");
    return step;
}

// Deletes the widgets that a rebuild scheduled for deletion, and shows the ones that it
// added to a visible area (Qt shows those once control is back in the event loop).
inline void flushDeletes()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace commandtests
