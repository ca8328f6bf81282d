#pragma once

#include "automation/sequence_report.h"
#include "export/session_exporter.h"
#include "terminal/session_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class ZipWriter;

// The diagnostic pack: a ZIP file for support with the program's state and recent traffic,
// personal data scrubbed. Three stages: the main window gathers an Input, plan() turns it
// into an ordered list of entries whose producers own copies of what they need, and write()
// produces, scrubs and stores one entry at a time, manifest.json last. Plain data and pure
// functions: no widgets, no timers; the caller owns the ZIP writer and its device.
namespace DiagnosticPack {

// The user's content choices.
struct Options
{
    bool traffic = true;
    bool project = true;
    bool library = true;
    bool sendHistory = false;
    bool sequences = true;
    bool bridgeCaptures = true;
    qint64 trafficLimitPerPort = 0; // 0: no limit
};

// Which program, Qt and computer made the pack; becomes app/environment.json.
struct Environment
{
    QString appName;
    QString appVersion;
    QString appBuild;
    QString channel;
    QString qtRuntime;
    QString qtBuild;
    QString os;
    QString osType;
    QString osVersion;
    QString kernelType;
    QString kernelVersion;
    QString cpuArch;
    QString buildAbi;
    QString locale;
    QString uiLanguage;
    QString appearance;
    int screens = 0;
    QList<double> screenScales;
    bool signedIn = false;
    qint64 uptimeSeconds = 0;
    int portCount = 0;
    QString layout;
    QDateTime createdAt;

    QJsonObject toJson() const;
};

// The 23 keys of app/environment.json, in the record's field order.
QStringList environmentKeys();

struct SerialPortEntry
{
    QString portName;
    QString description;
    QString manufacturer;
    QString systemLocation;
    int vid = -1; // negative: not reported
    int pid = -1;
};

struct LiveSyncEntry
{
    QString peer;  // "rfc2217", "console", "relay" or "share"
    QString level; // "off", "armed", "in-use" or "attention"
    int count = 0;
    int inUse = 0;
};

struct PortSnapshot
{
    int index = 0;
    SessionExport::PortInfo info;
    bool open = false;
    qint64 rxBytes = 0;
    qint64 txBytes = 0;
    bool bridged = false;
    int autoReplyRules = 0;
    bool plotVisible = false;
    SessionRecorder::Stats stats;
    qint64 capacityBytes = 0;
    QList<SessionEvent> events; // oldest first
    qint64 omitted = 0;
    QList<SequenceRunRecord> sequenceRuns;
};

struct BridgeSnapshot
{
    QString name;
    QJsonObject config;
    QJsonObject statsAToB;
    QJsonObject statsBToA;
    QByteArray captureTail;
    bool captureUnreadable = false;
};

struct Input
{
    Environment environment;
    std::function<QVariant(const QString &key)> readPreference; // may be empty
    QMap<QString, QVariant> projectValues;
    QList<SerialPortEntry> serialPorts;
    QList<LiveSyncEntry> liveSync;
    QList<PortSnapshot> ports;
    QList<BridgeSnapshot> bridges;
    QList<QString> homeFolders;
    QList<QString> userNames;
    QList<QString> hostNames;
    QList<QString> identifiers;
    QDateTime createdAt;
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    QString appVersion;
    Options options;
};

// One file of the pack. Its bytes come from `stream` when set (the producer writes them to
// the device in blocks, so a large file is never held whole), else from `produce`.
struct Entry
{
    QString path;  // inside the ZIP, "/" separated
    QString about; // one English line for the manifest
    std::function<QByteArray()> produce;
    bool scrub = true;
    std::function<bool(QIODevice *out)> stream;
};

struct Plan
{
    QList<Entry> entries;
    QJsonObject manifest;
    QList<QString> identifiers;
    QList<QString> userNames;
    QList<QString> hostNames;
    QList<QString> homeFolders; // written as "~" in every entry
};

// Qt's indented JSON as the pack writes it: empty arrays and objects on one line and U+007F
// escaped, as later Qt versions and jq write them (Qt 6.4 puts the brackets of an empty
// container on two lines and DEL unescaped).
QByteArray tidyJson(QByteArray indented);

// The preference keys app/preferences.json may hold (39, fixed).
const QStringList &preferenceKeys();

// Home-folder redaction of a path value: the home folder (either slash, any case, not
// after a letter, digit or underscore, followed by the end or a slash) becomes "~". The
// list form applies the longest home first.
QString redactHome(const QString &text, const QString &home);
QString redactHome(const QString &text, const QList<QString> &homes);

// Replaces stored identifiers, user names, host names and home folders with "[redacted]"
// (a home with "~") in the bytes of pack files and in the names pack folders are made of.
// The patterns of each list follow their own rules (see the constructor); on top of them
// every value is removed by its exact value, from 8 characters anywhere (also as upper-case
// hex of its bytes, compact and spaced, as home folders are too), shorter ones as whole
// words, names in any ASCII case. JSON text is scrubbed inside string values only, so it
// keeps parsing. Pure text work: no input or output.
class Scrubber
{
public:
    Scrubber(const QList<QString> &identifiers, const QList<QString> &userNames,
             const QList<QString> &hostNames, const QList<QString> &homeFolders = {});
    ~Scrubber();
    Scrubber(const Scrubber &) = delete;
    Scrubber &operator=(const Scrubber &) = delete;

    // The whole text at once: plain text, or JSON (string values only).
    QByteArray apply(const QByteArray &data);
    QByteArray applyJson(const QByteArray &data);
    QString applyToName(const QString &name);

    // Replacements made by this Scrubber so far.
    int replacements() const { return m_replacements; }

    // The patterns of the three lists (the lists the identifiers, user names and host names
    // give; the exact-value patterns come on top of them).
    const QList<QByteArray> &identifiers() const { return m_identifiers; }
    const QList<QByteArray> &userNames() const { return m_userNames; }
    const QList<QByteArray> &hostNames() const { return m_hostNames; }

    // One entry's bytes as they come: feed() returns what is final so far (it holds back
    // the last bytes a later pattern could still reach), finish() the rest. The result is
    // the same as apply() or applyJson() of the whole, however the bytes were cut.
    class Stream
    {
    public:
        Stream(Scrubber &scrubber, bool json);
        ~Stream();
        QByteArray feed(QByteArrayView bytes);
        QByteArray finish();

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };

    struct Engine; // the compiled stages, shared with Stream

private:
    std::unique_ptr<Engine> m_engine;
    QList<QByteArray> m_identifiers;
    QList<QByteArray> m_userNames;
    QList<QByteArray> m_hostNames;
    int m_replacements = 0;
};

// Project filter: which keys of the work space reach project/project.vyn.
enum class ProjectKeyClass : qint32 {
    Keep = 0,
    Library = 1,
    SendHistory = 2,
    HomePath = 3,
    Drop = 4
};

ProjectKeyClass classifyProjectKey(const QString &key, bool *recognised);
QMap<QString, QVariant> filterProject(const QMap<QString, QVariant> &values,
                                      const QList<QString> &homes, const Options &options);
// The map as a project file (INI) on disk would hold it; empty bytes on failure.
QByteArray renderIni(const QMap<QString, QVariant> &values);

// Planning.
Plan plan(const Input &input);
void fillTraffic(PortSnapshot &snapshot, const SessionRecorder &recorder, const Options &options);
QString entryDirName(int number, const QString &name);
// The UTC offset of the zone at that moment, "+08:00", "-03:30".
QString offsetText(const QDateTime &at, const QTimeZone &zone);
// The newest events whose payloads add up to at most 1 MiB (a lone larger newest event cut
// to its last 1 MiB), oldest first.
QList<SessionEvent> tailBytes(const QList<SessionEvent> &events);

// Writes the planned entries, scrubbed, and manifest.json into the ZIP writer and finishes
// it. progress(done, total) is called after each entry and, while a large entry is written,
// about every 10 ms between its slices with the same counts; false cancels ("cancelled").
// clockMs (milliseconds, any origin) times those calls; empty: a monotonic clock.
bool write(const Plan &plan, ZipWriter &zip, const QDateTime &stamp, QString *error,
           const std::function<bool(int done, int total)> &progress,
           const std::function<qint64()> &clockMs = {});

} // namespace DiagnosticPack
