#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// The keys of a project file (".vyn", an INI file read and written through QSettings) and
// the readers that take its values back within their ranges. The main window's writer and
// reader of the work space use them (app/mainwindow_project_file.cpp).
namespace VynDocument {

// Joins a pane's remembered hosts into one value.
extern const QString kHostJoin;
// The form of a log's rotation time, written as text so the file holds no binary
// "@Variant(...)" value for it.
extern const QString kRotateTimeFormat;

// "<pane>/<name>": a key of one pane's group.
QString paneKey(int pane, const char *name);
// The keys of a quick-settings group's field order and hidden fields.
QString quickOrderKey(const QString &group);
QString quickHiddenKey(const QString &group);

// Integers are read at 64 bits and only then narrowed, so 4294967297 is a large number,
// not 1. Absent: the fallback; present but no number: 0.
qint64 readWide(QSettings &settings, const QString &key, qint64 fallback);
// As readWide, clamped to int.
int readInt(QSettings &settings, const QString &key, int fallback);
// As readWide, clamped to [low, high].
int readClamped(QSettings &settings, const QString &key, int fallback, int low, int high);
// As readWide, kept to its low 16 bits.
quint16 readPort(QSettings &settings, const QString &key, quint16 fallback);
bool readBool(QSettings &settings, const QString &key, bool fallback);
QString readString(QSettings &settings, const QString &key, const QString &fallback = QString());
// The characters a name may have: a device path, host, file path or a peer's label longer
// than the system's longest path names nothing. A longer one (a damaged or made-up file
// can hold megabytes) would only be carried into every label, title and list that shows
// the name.
constexpr int kNameLength = 4096;
// As readString for a name: one longer than kNameLength reads as the fallback.
QString readName(QSettings &settings, const QString &key, const QString &fallback = QString());
// The stored time format, or the fallback when it is blank.
QString timeFormatOr(const QString &stored, const QString &fallback);

// The pane keys the refusal check recognises (the reader takes every one of them).
const QStringList &paneKeyNames();
// Whether the store holds anything a project file writes: without one of these keys a
// file would read as a project of defaults and throw the work space away.
bool holdsProjectKeys(QSettings &settings);

} // namespace VynDocument
