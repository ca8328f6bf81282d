#pragma once

#include "decode/decoded_frame.h"
#include "decode/frame_template.h"

#include <QList>
#include <QSettings>
#include <QString>

// Stores the frame template list and a port's decoder choice in a QSettings object (the
// per-user settings or a project file, told apart by the prefix) and reads them back.
// Reading never fails: each value has a default and is forced into its range; templates are
// clamped, not validated.
class FrameTemplateCodec
{
public:
    static void save(QSettings &settings, const QString &prefix,
                     const QList<FrameTemplate> &templates);
    static QList<FrameTemplate> load(QSettings &settings, const QString &prefix);
    static bool contains(QSettings &settings, const QString &prefix);
    static void saveChoice(QSettings &settings, const QString &prefix, const DecoderChoice &choice);
    static DecoderChoice loadChoice(QSettings &settings, const QString &prefix);
    // A Template choice naming no template of the list (exact names) becomes None.
    static DecoderChoice withKnownTemplate(const DecoderChoice &choice,
                                           const QList<FrameTemplate> &templates);
};
