// The project filter of the diagnostic pack: which keys of the work space reach
// project/project.vyn, and the INI text of what is left.

#include "export/diagnostic_pack.h"

#include "port/stored_fields.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

namespace DiagnosticPack {

namespace {

// Matched by exact, case-sensitive name. A key missing here falls through the later tests of
// classifyProjectKey() and ends as Drop, unrecognised.
const QSet<QString> &topLevelKeys()
{
    static const QSet<QString> keys{QStringLiteral("PortNumber"), QStringLiteral("ColumnNumber"),
                                    QStringLiteral("LayoutMode"), QStringLiteral("QuickView")};
    return keys;
}

// Anchored at both ends, so "QuickSettings/Fields/send/Order" is kept while
// "QuickSettings/Fields/send" or a deeper key is not.
const QRegularExpression &quickSettingsKey()
{
    static const QRegularExpression re(
        QStringLiteral("^QuickSettings/(Connection|Receive|Send|GroupOrder|"
                       "Fields/(connection|controlLines|receive|send)/(Order|Hidden))$"));
    return re;
}

// Takes exactly one part after the number: "Bridge/2/Name" captures "Name", but "Bridge/Count" and
// "Bridge/2/A/B" do not match.
const QRegularExpression &bridgeKey()
{
    static const QRegularExpression re(QStringLiteral("^Bridge/\\d+/([^/]+)$"));
    return re;
}

// Captures all that follows the first slash, further slashes included: "3/Plot/YMin" gives
// "Plot/YMin", the form the field tables below use.
const QRegularExpression &portKey()
{
    static const QRegularExpression re(QStringLiteral("^\\d+/(.+)$"));
    return re;
}

// Every bridge field the bridge storage writes except the capture path (handled apart).
const QSet<QString> &bridgeFields()
{
    static const QSet<QString> fields{
        QStringLiteral("Name"),
        QStringLiteral("PortA"),
        QStringLiteral("PortB"),
        QStringLiteral("UseBuiltinListener"),
        QStringLiteral("ListenPort"),
        QStringLiteral("ListenAllInterfaces"),
        QStringLiteral("Direction"),
        QStringLiteral("Enabled"),
        QStringLiteral("AutoOpenPeer"),
        QStringLiteral("ShowForwardedInDisplay"),
        QStringLiteral("DisplayMuteBytesPerSec"),
        QStringLiteral("FramingMode"),
        QStringLiteral("FramingIdleGapMs"),
        QStringLiteral("FramingMaxHoldMs"),
        QStringLiteral("FramingMaxBytes"),
        QStringLiteral("FramingDelimiterHex"),
        QStringLiteral("FramingFixedLength"),
        QStringLiteral("QueueLimitBytes"),
        QStringLiteral("HighWatermark"),
        QStringLiteral("LowWatermark"),
        QStringLiteral("OverflowPolicy"),
        QStringLiteral("SinkPendingLimitBytes"),
        QStringLiteral("FloodGuardEnabled"),
        QStringLiteral("FloodRateBytesPerSec"),
        QStringLiteral("FloodWindowMs"),
        QStringLiteral("FanoutMode"),
        QStringLiteral("UdpTargetMode"),
        QStringLiteral("ArbiterResponseTimeoutMs"),
        QStringLiteral("ArbiterMaxQueuedRequests"),
        QStringLiteral("Protocol"),
        QStringLiteral("ModbusTransactionTimeoutMs"),
        QStringLiteral("AllowedPeers"),
        QStringLiteral("LogEnabled"),
        QStringLiteral("LogHex"),
        QStringLiteral("LogRotateBytes"),
    };
    return fields;
}

// The default branch leaves out every class not named here, so a class added to PackClass stays
// out of the pack until it gets a case of its own.
ProjectKeyClass keyClass(StoredFields::PackClass pack)
{
    switch (pack) {
    case StoredFields::PackClass::Keep:
        return ProjectKeyClass::Keep;
    case StoredFields::PackClass::SendHistory:
        return ProjectKeyClass::SendHistory;
    case StoredFields::PackClass::HomePath:
        return ProjectKeyClass::HomePath;
    default:
        return ProjectKeyClass::Drop;
    }
}

// The class of every pane key of the pane rows, but of those the filter does not list
// ("ReceiveMsgForamt" is spelled so in project files).
const QHash<QString, ProjectKeyClass> &paneFieldClasses()
{
    static const QHash<QString, ProjectKeyClass> classes = [] {
        QHash<QString, ProjectKeyClass> c;
        for (const StoredFields::PaneField &field : StoredFields::paneFields()) {
            // Skipping differs from storing Drop: a stored Drop is reported as recognised, while a
            // skipped key goes on to the later tests and counts as unrecognised if none of them
            // takes it.
            if (field.project.pack == StoredFields::PackClass::Unlisted)
                continue;
            // One field can be stored under several keys; they all get the same class.
            for (const QString &key : StoredFields::projectKeys(field))
                c.insert(key, keyClass(field.project.pack));
        }
        return c;
    }();
    return classes;
}

// The plot and decoder fields of a pane's blocks, kept as they stand.
const QSet<QString> &keptBlockFields()
{
    static const QSet<QString> fields = [] {
        QSet<QString> f;
        for (const char *name :
             {"Plot/Visible", "Plot/Format", "Plot/Regex", "Plot/XAxis", "Plot/Window",
              "Plot/AutoScale", "Plot/YMin", "Plot/YMax", "Plot/ChannelNames",
              "Plot/HiddenChannels", "Decode/Kind", "Decode/PanelVisible"})
            f.insert(QString::fromLatin1(name));
        return f;
    }();
    return fields;
}

} // namespace

// Tests run from the most specific to the catch-all, and the first match wins. The class and
// `recognised` are separate answers: "Scripts/" keys are Drop but recognised, an unknown key is
// Drop and unrecognised. `recognised` may be null. User options play no part here; filterProject()
// applies them to the class.
ProjectKeyClass classifyProjectKey(const QString &key, bool *recognised)
{
    const auto result = [recognised](ProjectKeyClass c, bool known) {
        if (recognised)
            *recognised = known;
        return c;
    };
    // "Bridge/Count" needs its own test because bridgeKey() wants a number after "Bridge/".
    if (topLevelKeys().contains(key) || quickSettingsKey().match(key).hasMatch() ||
        key == QLatin1String("Bridge/Count"))
        return result(ProjectKeyClass::Keep, true);
    const QRegularExpressionMatch bridge = bridgeKey().match(key);
    if (bridge.hasMatch()) {
        const QString field = bridge.captured(1);
        if (field == QLatin1String("LogFilePath"))
            return result(ProjectKeyClass::HomePath, true);
        if (bridgeFields().contains(field))
            return result(ProjectKeyClass::Keep, true);
        // An unlisted bridge field is left out, so a new field in the bridge storage reaches the
        // pack only once bridgeFields() names it.
        return result(ProjectKeyClass::Drop, false);
    }
    if (key.startsWith(QLatin1String("Commands/")) || key.startsWith(QLatin1String("Sequences/")) ||
        key.startsWith(QLatin1String("FrameTemplates/")))
        return result(ProjectKeyClass::Library, true);
    if (key.startsWith(QLatin1String("Scripts/")))
        return result(ProjectKeyClass::Drop, true);
    const QRegularExpressionMatch port = portKey().match(key);
    if (!port.hasMatch())
        return result(ProjectKeyClass::Drop, false);
    const QString field = port.captured(1);
    // The pane table is asked first, so its class wins over the tests below for the same field.
    const auto known = paneFieldClasses().constFind(field);
    if (known != paneFieldClasses().constEnd())
        return result(*known, true);
    if (keptBlockFields().contains(field))
        return result(ProjectKeyClass::Keep, true);
    if (field == QLatin1String("Decode/Template") || field.startsWith(QLatin1String("AutoReply/")))
        return result(ProjectKeyClass::Library, true);
    // The current log file: a path no project writes, kept without the home folder.
    if (field == QLatin1String("LogFileName"))
        return result(ProjectKeyClass::HomePath, true);
    return result(ProjectKeyClass::Drop, false);
}

// An allow-list copy: only keys given a class other than Drop can get through, and the input map
// stays untouched. Library and SendHistory keys also need their option switched on.
QMap<QString, QVariant> filterProject(const QMap<QString, QVariant> &values,
                                      const QList<QString> &homes, const Options &options)
{
    QMap<QString, QVariant> out;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        switch (classifyProjectKey(it.key(), nullptr)) {
        case ProjectKeyClass::Keep:
            out.insert(it.key(), it.value());
            break;
        case ProjectKeyClass::Library:
            if (options.library)
                out.insert(it.key(), it.value());
            break;
        case ProjectKeyClass::SendHistory:
            if (options.sendHistory)
                out.insert(it.key(), it.value());
            break;
        case ProjectKeyClass::HomePath:
            // The value is stored as a string whatever its type was. With the home "/home/ann",
            // "/home/ann/logs/a.txt" becomes "~/logs/a.txt"; a path outside every home stays as it
            // is.
            out.insert(it.key(), redactHome(it.value().toString(), homes));
            break;
        case ProjectKeyClass::Drop:
            break;
        }
    }
    return out;
}

// QSettings writes INI only to a file, so the text goes through a temporary one and is read back.
// An empty map also gives empty bytes, so the caller cannot tell it from a failure.
QByteArray renderIni(const QMap<QString, QVariant> &values)
{
    if (values.isEmpty())
        return {};
    // Deletes the folder and its file on every return. It is declared before `file`, so the file
    // is closed before the folder goes.
    QTemporaryDir folder;
    if (!folder.isValid())
        return {};
    const QString path = folder.filePath(QStringLiteral("project.vyn"));
    {
        // The inner scope destroys the settings object before the file is read, so nothing is
        // written to it afterwards.
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            settings.setValue(it.key(), it.value());
        // setValue() only changes memory; sync() writes to disk, so a write error shows in
        // status() only after it.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace DiagnosticPack
