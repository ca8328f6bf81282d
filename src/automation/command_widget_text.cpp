/*
 * Prepares stored command text for display in Qt widgets: tool tip text is escaped only when Qt
 * might take it for markup, and a shortcut is parsed and written back in native form.
 */
#include "automation/command_widget_text.h"

#include <QKeySequence>
#include <QTextDocument>

namespace CommandWidgetText {

QString literal(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Kept as typed, line breaks and runs of blanks included.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

QString buttonText(const QString &text)
{
    QString shown = text;
    // "R&D" becomes "R&&D".
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    return shown;
}

QString nativeShortcut(const QString &portable)
{
    return QKeySequence::fromString(portable, QKeySequence::PortableText)
        .toString(QKeySequence::NativeText);
}

} // namespace CommandWidgetText
