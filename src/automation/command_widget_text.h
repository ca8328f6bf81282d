#pragma once

#include <QString>

// Small text helpers shared by the command panel and the library dialogs. Names, notes and
// texts of commands come from command and project files that others hand over, so
// whatever they hold must show exactly as typed: never as markup, never as a mnemonic.
namespace CommandWidgetText {

// The error colour of previews and check lines.
inline const QString kErrorStyle = QStringLiteral("color: #c0392b;");

// A text for a tooltip or a message box that shows literally: unchanged when Qt would read
// it as plain text anyway, else escaped into rich text whose line breaks stay.
QString literal(const QString &text);
// A text for a button or tab label whose "&" shows as typed instead of marking a mnemonic.
QString buttonText(const QString &text);
// A shortcut stored in portable text, written in the platform's native text.
QString nativeShortcut(const QString &portable);

} // namespace CommandWidgetText
