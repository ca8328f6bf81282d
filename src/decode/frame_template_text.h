#pragma once

#include "decode/frame_template.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

// The short texts of the template editor and their parsers: hex byte strings, field type
// names, "When" conditions ("3=01"), bit ranges ("5..7") and unique template names. Static
// functions; a failed parse returns false and leaves its outputs untouched.
class FrameTemplateText
{
    Q_DECLARE_TR_FUNCTIONS(FrameTemplateText)

public:
    static QList<FieldType> fieldTypes();
    static QString typeName(FieldType type);
    static QString formatHex(const QByteArray &bytes);
    static bool parseHex(const QString &text, QByteArray *bytes, QString *error);
    static bool parseWhen(const QString &text, int *offset, unsigned char *value);
    static QString formatWhen(int offset, unsigned char value);
    static bool parseBits(const QString &text, int *firstBit, int *bitCount);
    static QString formatBits(int firstBit, int bitCount);
    static QString uniqueName(const QString &name, const QList<QString> &names);
};
