#pragma once

// Small helpers of the command panel and library dialog tests.

#include "automation/command_library.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QListWidget>
#include <QPushButton>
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

// The push buttons of a dialog, looked up by object name.
class NamedButtons
{
public:
    explicit NamedButtons(QWidget *root) : m_root(root) {}
    QPushButton *operator[](const char *name) const
    {
        return m_root->findChild<QPushButton *>(QLatin1String(name));
    }
    // Whether each named button is enabled, in the order given.
    QList<bool> enabled(std::initializer_list<const char *> names) const
    {
        QList<bool> states;
        for (const char *name : names)
            states << (*this)[name]->isEnabled();
        return states;
    }

private:
    QWidget *m_root;
};

inline QStringList listTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Deletes the widgets that a rebuild scheduled for deletion, and shows the ones that it
// added to a visible area (Qt shows those once control is back in the event loop).
inline void flushDeletes()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace commandtests
