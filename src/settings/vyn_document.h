#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QSettings;
struct PaneRecord;

// A project file (".vyn", an INI file read and written through QSettings): the pane groups,
// written and read by the rows of StoredFields, and the readers that take its values back
// within their ranges. The main window's writer and reader of the work space use them
// (app/mainwindow_project_file.cpp), with the top-level keys and the embedded blocks.
namespace VynDocument {

// Joins a pane's remembered hosts into one value.
extern const QString kHostJoin;
// The form of a log's rotation time, written as text so the file holds no binary
// "@Variant(...)" value for it.
extern const QString kRotateTimeFormat;

// "<pane>/<name>": a key of one pane's group.
QString paneKey(int pane, const char *name);
QString paneKey(int pane, const QString &name);

// Writes the keys of pane `pane`'s group from its records, in the rows' order; after a key
// with a progress step the writer calls `step` with it (when set).
void writePane(QSettings &settings, int pane, const PaneRecord &record,
               const std::function<void(int)> &step);
// Reads pane `pane`'s group into `record`, which holds the new pane's records: an absent
// key reads as its row says, a present one is converted as its kind is (a number that does
// not parse reads as 0).
void readPane(QSettings &settings, int pane, PaneRecord &record);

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
// The stored time format, or the fallback when it is blank.
QString timeFormatOr(const QString &stored, const QString &fallback);

// Whether the store holds anything a project file writes: without one of these keys a
// file would read as a project of defaults and throw the work space away.
bool holdsProjectKeys(QSettings &settings);

} // namespace VynDocument
