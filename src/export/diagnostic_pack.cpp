// The diagnostic pack's plan: which files it holds, in which order, and what each file's
// producer yields (README, app/ files, per-port files, bridge files, manifest data).

#include "export/diagnostic_pack.h"
#include "port/config.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace DiagnosticPack {

namespace {

// 1 MiB (1024 * 1024). It bounds both the events kept for session.txt and the part of a bridge
// capture that goes into the pack. The descriptions of those entries spell out "1 MiB" as plain
// text, so a change here needs the same change there.
constexpr qint64 kTailBytes = 1048576;

// One option the user left unchecked: the key goes into the manifest's notIncluded list, the two
// wordings into the matching halves of the README.
struct Omission
{
    QString key;
    QString english;
    QString chinese;
};

// Builds the list by testing each option in turn, so the README and the manifest name the
// omissions in the same order. With everything chosen the list is empty and the README shows no
// "not included" lines.
QList<Omission> omissions(const Options &options)
{
    QList<Omission> rows;
    // A row is added when the option is off, not when it is on. The Chinese literals hold UTF-8
    // bytes, hence fromUtf8; fromLatin1 would garble them.
    const auto add = [&rows](bool chosen, const char *key, const char *english,
                             const char *chinese) {
        if (!chosen)
            rows.append(
                {QString::fromLatin1(key), QString::fromUtf8(english), QString::fromUtf8(chinese)});
    };
    add(options.traffic, "traffic",
        "Data sent and received this session (includes everything you sent)",
        "本次会话的收发数据（包含你发送的全部内容）");
    add(options.project, "project", "Project settings", "工程设置");
    add(options.library, "library",
        "Command library, sequences, auto reply rules and frame templates",
        "命令库、序列、自动应答规则与帧模板");
    add(options.sendHistory, "sendHistory", "Send history", "发送历史");
    add(options.sequences, "sequences", "Sequence reports", "序列报告");
    add(options.bridgeCaptures, "bridgeCaptures", "Bridge captures", "桥接抓包");
    return rows;
}

// Holds bare literals rather than QString so that the table below can be constexpr; readme()
// converts them when it prints.
struct ContentsRow
{
    const char *path;
    const char *english;
    const char *chinese;
};

// Printed in full whatever the options are; what was left out is told by the omission lines that
// follow it. The rows are independent of the entries plan() creates, so a path renamed there must
// be renamed here by hand.
constexpr ContentsRow kContents[] = {
    {"app/environment.json", "app version, Qt version, operating system, screen scaling",
     "应用版本、Qt 版本、操作系统、屏幕缩放"},
    {"app/preferences.json", "display and connection preferences", "显示与连接偏好"},
    {"app/serial-ports.json",
     "serial ports this computer listed (name, description, maker, VID/PID)",
     "本机列出的串口（名称、描述、厂商、VID/PID）"},
    {"app/live-sync.json", "whether RFC 2217 / Live Console / Live Relay / Live Share were on",
     "RFC 2217 / Live Console / Live Relay / Live Share 是否开启"},
    {"project/project.vyn", "the open project, without file paths under your home folder",
     "当前工程，已去除用户目录下的文件路径"},
    {"ports/*/",
     "per port: settings, data sent and received (everything you sent included), sequence "
     "results",
     "每个端口：设置、收发数据（包含你发送的全部内容）、序列结果"},
    {"bridges/", "bridge settings, counters and the end of each capture file",
     "桥接设置、计数器和每个抓包文件的末尾"},
    {"manifest.json", "the same list for programs, with sizes", "供程序读取的同一份清单，含大小"},
};

// Gives the creation time as a wall clock in the input's zone, followed by a blank and that zone's
// offset, such as "09:30:00 +02:00" after the day. The offset is taken at that same instant, so it
// agrees with the clock shown when daylight saving applies.
QString stampText(const Input &input)
{
    const QDateTime at = input.createdAt.toTimeZone(input.timeZone);
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') +
           offsetText(input.createdAt, input.timeZone);
}

// The program's help address (the one Help opens), closing both halves of the README.
QString supportAddress()
{
    return Config::helpAddress();
}

// Builds the English text, then the Chinese one from the same stamp, platform, omissions and
// address, and joins them with a dashed line. The notes come from plan()'s walk over the ports, so
// this can run only after that walk has finished.
QByteArray readme(const Input &input, const QStringList &englishNotes,
                  const QStringList &chineseNotes)
{
    const QString stamp = stampText(input);
    const Environment &env = input.environment;
    const QString platform = QStringLiteral("%1, %2 %3").arg(env.channel, env.os, env.cpuArch);
    const QList<Omission> left = omissions(input.options);
    const QString address = supportAddress();

    QString en = QStringLiteral("Pelorin diagnostic pack\n");
    // The three-argument arg() fills all placeholders in one pass, so a percent sign inside the
    // version or platform text is not taken for another placeholder.
    en +=
        QStringLiteral("Created %1 by Pelorin %2 (%3)\n\n").arg(stamp, input.appVersion, platform);
    en += QStringLiteral("What is inside\n");
    // Paths are padded to 24 columns so the descriptions line up. The longest path in the table,
    // app/serial-ports.json, has 21 characters; one over 24 would not be cut but would push its
    // description out of line.
    for (const ContentsRow &row : kContents)
        en += QLatin1String("  ") + QString::fromLatin1(row.path).leftJustified(24) +
              QString::fromUtf8(row.english) + QLatin1Char('\n');
    for (const Omission &o : left)
        en += QStringLiteral("  (not included: you left \"%1\" unchecked)\n").arg(o.english);
    en +=
        QStringLiteral("\nNever inside\n"
                       "  account (id, email, name, tokens),\n"
                       "  this computer's machine ID (CID), MAC address, CPU ID, user or computer "
                       "name.\n"
                       "  Serial port names are kept because support needs them; on macOS a USB\n"
                       "  adapter's name can include its serial number, and a Bluetooth serial\n"
                       "  port's name the name of the device.\n"
                       "\nData limits\n");
    for (const QString &line : englishNotes)
        en += QLatin1String("  ") + line + QLatin1Char('\n');
    en += QStringLiteral(
        "\nOpen session.jsonl with any text editor; every line is one JSON record.\n");
    en += address + QLatin1Char('\n');

    QString zh = QStringLiteral("Pelorin 诊断包\n");
    // The placeholders stand in a different order than in the English line because of Chinese word
    // order. The numbers decide which argument goes where, so the argument list stays the same.
    zh +=
        QStringLiteral("由 Pelorin %2（%3）于 %1 生成\n\n").arg(stamp, input.appVersion, platform);
    zh += QStringLiteral("包内有什么\n");
    for (const ContentsRow &row : kContents)
        zh += QLatin1String("  ") + QString::fromLatin1(row.path).leftJustified(24) +
              QString::fromUtf8(row.chinese) + QLatin1Char('\n');
    for (const Omission &o : left)
        zh += QStringLiteral("  （未包含：你没有勾选“%1”）\n").arg(o.chinese);
    zh += QStringLiteral("\n永远不会包含\n"
                         "  账户信息（ID、邮箱、姓名、令牌）、\n"
                         "  本机机器码（CID）、MAC 地址、CPU ID、用户名或计算机名。\n"
                         "  串口名称是排查所必需的，予以保留；macOS 上 USB "
                         "转接器的名称可能含其序列号，蓝牙串口的名称可能含设备名。\n"
                         "\n数据限制\n");
    for (const QString &line : chineseNotes)
        zh += QLatin1String("  ") + line + QLatin1Char('\n');
    zh += QStringLiteral("\nsession.jsonl 可用任意文本编辑器打开，每行是一条 JSON 记录。\n");
    zh += address + QLatin1Char('\n');

    return (en + QLatin1String("\n----\n") + zh).toUtf8();
}

// Both overloads pass Qt's indented output through tidyJson(), so the pack's own JSON files share
// one form for empty containers and the DEL character.
QByteArray indented(const QJsonObject &object)
{
    return tidyJson(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QByteArray indented(const QJsonArray &array)
{
    return tidyJson(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

// Turns a USB vendor or product number into four upper-case hex digits: 6790 becomes "1A86" and
// 1027 becomes "0403". A negative number yields JSON null, which keeps a port without an id
// distinct from one whose id is "0000".
QJsonValue hexId(int id)
{
    if (id < 0)
        return QJsonValue(QJsonValue::Null);
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper();
}

// Asks the reader only for the names in preferenceKeys(), so a setting outside that list cannot
// get into the file. An empty reader gives an empty object.
QByteArray preferencesJson(const std::function<QVariant(const QString &)> &read)
{
    QJsonObject out;
    if (read) {
        for (const QString &key : preferenceKeys()) {
            const QVariant value = read(key);
            // A preference that has no stored value is left out instead of being written as null.
            if (value.isValid())
                out.insert(key, QJsonValue::fromVariant(value));
        }
    }
    return indented(out);
}

QByteArray serialPortsJson(const QList<SerialPortEntry> &ports)
{
    QJsonArray out;
    for (const SerialPortEntry &p : ports) {
        out.append(QJsonObject{{QStringLiteral("portName"), p.portName},
                               {QStringLiteral("description"), p.description},
                               {QStringLiteral("manufacturer"), p.manufacturer},
                               {QStringLiteral("systemLocation"), p.systemLocation},
                               {QStringLiteral("vid"), hexId(p.vid)},
                               {QStringLiteral("pid"), hexId(p.pid)}});
    }
    return indented(out);
}

QByteArray liveSyncJson(const QList<LiveSyncEntry> &rows)
{
    QJsonArray out;
    for (const LiveSyncEntry &r : rows) {
        out.append(QJsonObject{{QStringLiteral("peer"), r.peer},
                               {QStringLiteral("level"), r.level},
                               {QStringLiteral("count"), r.count},
                               {QStringLiteral("inUse"), r.inUse}});
    }
    return indented(out);
}

// Writes a port's settings and counters, with the recorder's statistics nested under "record". No
// traffic is written here, so the file is produced even when the traffic option is off.
QByteArray portJson(const PortSnapshot &p)
{
    const SessionRecorder::Stats &s = p.stats;
    const QJsonObject record{{QStringLiteral("retainedEvents"), s.retainedEvents},
                             {QStringLiteral("retainedBytes"), s.retainedBytes},
                             {QStringLiteral("droppedEvents"), s.droppedEvents},
                             {QStringLiteral("droppedBytes"), s.droppedBytes},
                             {QStringLiteral("totalRxBytes"), s.totalRxBytes},
                             {QStringLiteral("totalTxBytes"), s.totalTxBytes},
                             {QStringLiteral("firstUs"), s.firstUs},
                             {QStringLiteral("lastUs"), s.lastUs},
                             {QStringLiteral("capacityBytes"), p.capacityBytes}};
    // The index is zero-based in the snapshot and one-based here, which matches the number at the
    // front of the port's folder name and the "p1" style id in the session export.
    return indented(QJsonObject{{QStringLiteral("index"), p.index + 1},
                                {QStringLiteral("label"), p.info.label},
                                {QStringLiteral("mode"), p.info.mode},
                                {QStringLiteral("settings"), p.info.settings},
                                {QStringLiteral("rxEncoding"), p.info.rxEncoding},
                                {QStringLiteral("txEncoding"), p.info.txEncoding},
                                {QStringLiteral("open"), p.open},
                                {QStringLiteral("rxBytes"), p.rxBytes},
                                {QStringLiteral("txBytes"), p.txBytes},
                                {QStringLiteral("bridged"), p.bridged},
                                {QStringLiteral("autoReplyRules"), p.autoReplyRules},
                                {QStringLiteral("plotVisible"), p.plotVisible},
                                {QStringLiteral("record"), record}});
}

// Entries whose bytes are already at hand.
std::function<QByteArray()> fixedBytes(const QByteArray &bytes)
{
    // The lambda holds its own QByteArray, which shares the data with the original, so the
    // producer stays usable after the caller's variable is gone.
    return [bytes] { return bytes; };
}

// Every entry of the plan is made here, which is why they all start with scrub set. An empty
// producer is accepted: the README entry begins that way and gets its bytes at the end of plan().
// Callers that can also write straight to a device set stream afterwards.
Entry entry(const QString &path, const char *about, std::function<QByteArray()> produce)
{
    Entry e;
    e.path = path;
    e.about = QString::fromLatin1(about);
    e.produce = std::move(produce);
    e.scrub = true;
    return e;
}

// Events of kind 2 carry their content in text, the others in data. For text this counts UTF-16
// units, not encoded bytes, so the limit in tailBytes() is measured in those units for such
// events.
qint64 payloadSize(const SessionEvent &e)
{
    return e.kind == 2 ? e.text.size() : e.data.size();
}

// Takes the list by value, so the caller's runs keep their names while the copy is rewritten. Only
// run names and step titles are replaced; the other fields of a run pass through unchanged.
QList<SequenceRunRecord> anonymised(QList<SequenceRunRecord> runs)
{
    for (int i = 0; i < runs.size(); ++i) {
        SequenceRunRecord &run = runs[i];
        run.name = QStringLiteral("Sequence #%1").arg(i + 1);
        for (SequenceStepRecord &step : run.steps) {
            QString word = step.kindName;
            // Without a kind name the word depends on the expect flag: a step with index 2 becomes
            // "Expect #3" if it is set and "Step #3" if not.
            if (word.isEmpty())
                word = step.expect ? QStringLiteral("Expect") : QStringLiteral("Step");
            step.title = QStringLiteral("%1 #%2").arg(word).arg(step.index + 1);
        }
    }
    return runs;
}

} // namespace

// Rewrites JSON text so that an empty container takes one form, "[\n    ]" becoming "[]", and a
// DEL character is written as an escape. The parsed value is the same before and after.
QByteArray tidyJson(QByteArray text)
{
    // A raw line feed never stands inside a JSON string, so an opening bracket directly
    // followed by a line feed, blanks and the closing bracket is an empty container; a raw
    // DEL only stands inside a string.
    qsizetype out = 0;
    const qsizetype n = text.size();
    // The text is compacted in place. The write position never overtakes the read position,
    // because each step writes at most as many characters as it reads.
    char *d = text.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = d[i];
        if ((c == '[' || c == '{') && i + 1 < n && d[i + 1] == '\n') {
            // Skips the line feed and the indentation. If the next character is not the matching
            // closing bracket the container has content, and the opening bracket is copied like
            // any other character.
            qsizetype j = i + 2;
            while (j < n && d[j] == ' ')
                ++j;
            if (j < n && d[j] == (c == '[' ? ']' : '}')) {
                d[out++] = c;
                d[out++] = d[j];
                // Resumes at the closing bracket, which has just been written; the loop's
                // increment then steps past it.
                i = j;
                continue;
            }
        }
        d[out++] = c;
    }
    // The cut has to come before the DEL replacement: until then the end of the buffer still holds
    // leftover characters from the longer text. The replacement makes the text grow, so it cannot
    // be part of the in-place pass.
    text.truncate(out);
    if (text.contains('\x7f'))
        text.replace('\x7f', QByteArrayLiteral("\\u007f"));
    return text;
}

// Field names must stay in step with environmentKeys(), which repeats them by hand; a field added
// here needs its name added there.
QJsonObject Environment::toJson() const
{
    QJsonArray scales;
    for (const double s : screenScales)
        scales.append(s);
    // Swaps a null string for an empty, non-null one, so an unset field is still written as a
    // string. createdAt gets the same treatment when the time is invalid.
    const auto text = [](const QString &s) {
        return QJsonValue(s.isNull() ? QString(QLatin1String("")) : s);
    };
    return QJsonObject{
        {QStringLiteral("appName"), text(appName)},
        {QStringLiteral("appVersion"), text(appVersion)},
        {QStringLiteral("appBuild"), text(appBuild)},
        {QStringLiteral("channel"), text(channel)},
        {QStringLiteral("qtRuntime"), text(qtRuntime)},
        {QStringLiteral("qtBuild"), text(qtBuild)},
        {QStringLiteral("os"), text(os)},
        {QStringLiteral("osType"), text(osType)},
        {QStringLiteral("osVersion"), text(osVersion)},
        {QStringLiteral("kernelType"), text(kernelType)},
        {QStringLiteral("kernelVersion"), text(kernelVersion)},
        {QStringLiteral("cpuArch"), text(cpuArch)},
        {QStringLiteral("buildAbi"), text(buildAbi)},
        {QStringLiteral("locale"), text(locale)},
        {QStringLiteral("uiLanguage"), text(uiLanguage)},
        {QStringLiteral("appearance"), text(appearance)},
        {QStringLiteral("screens"), screens},
        {QStringLiteral("screenScales"), scales},
        {QStringLiteral("signedIn"), signedIn},
        {QStringLiteral("uptimeSeconds"), double(uptimeSeconds)},
        {QStringLiteral("portCount"), portCount},
        {QStringLiteral("layout"), text(layout)},
        {QStringLiteral("createdAt"), createdAt.isValid()
                                          ? createdAt.toLocalTime().toString(Qt::ISODate)
                                          : QString(QLatin1String(""))},
    };
}

QStringList environmentKeys()
{
    static const QStringList keys{QStringLiteral("appName"),
                                  QStringLiteral("appVersion"),
                                  QStringLiteral("appBuild"),
                                  QStringLiteral("channel"),
                                  QStringLiteral("qtRuntime"),
                                  QStringLiteral("qtBuild"),
                                  QStringLiteral("os"),
                                  QStringLiteral("osType"),
                                  QStringLiteral("osVersion"),
                                  QStringLiteral("kernelType"),
                                  QStringLiteral("kernelVersion"),
                                  QStringLiteral("cpuArch"),
                                  QStringLiteral("buildAbi"),
                                  QStringLiteral("locale"),
                                  QStringLiteral("uiLanguage"),
                                  QStringLiteral("appearance"),
                                  QStringLiteral("screens"),
                                  QStringLiteral("screenScales"),
                                  QStringLiteral("signedIn"),
                                  QStringLiteral("uptimeSeconds"),
                                  QStringLiteral("portCount"),
                                  QStringLiteral("layout"),
                                  QStringLiteral("createdAt")};
    return keys;
}

// The list of settings allowed into app/preferences.json. It is built once, on the first call, and
// returned by reference afterwards. A new setting stays out of the pack until its key is added
// here.
const QStringList &preferenceKeys()
{
    static const QStringList keys = [] {
        QStringList k;
        for (const char *key :
             {"OpenLastConnection",       "AutoReconnect",          "Appearance",
              "LastConnectionOpen",       "LastConnMode",           "LastPortName",
              "LastUdpLocalPort",         "LastUdpServerPort",      "LastDisplayFontFamily",
              "LastDisplayFontSize",      "LastFormatDisplayColor", "LastShowControlLineLeds",
              "LastTerminalEnterMode",    "LastReceiveEncoding",    "LastSendEncoding",
              "LastSendEscapes",          "LastLogAppend",          "LastLogPromptForName",
              "LastLogStartOnConnect",    "LastTransferProtocol",   "TransferRecvSizeCapMiB",
              "QuickSettings/Connection", "QuickSettings/Receive",  "QuickSettings/Send",
              "QuickSettings/GroupOrder"})
            k << QString::fromLatin1(key);
        // Each group contributes two keys, for example "QuickSettings/Fields/send/Order" and
        // "QuickSettings/Fields/send/Hidden".
        for (const char *group : {"connection", "controlLines", "receive", "send"}) {
            k << QStringLiteral("QuickSettings/Fields/%1/Order").arg(QLatin1String(group));
            k << QStringLiteral("QuickSettings/Fields/%1/Hidden").arg(QLatin1String(group));
        }
        for (const char *key : {"LastLayoutTabs", "CommandPanelVisible", "LastCloudConsole",
                                "CloudConsoleAllowRemoteSend", "CloudConsoleAllowPortControl",
                                "CloudConsoleAllowRelay"})
            k << QString::fromLatin1(key);
        return k;
    }();
    return keys;
}

// Turns a label into a path part made of ASCII letters, digits, underscore, hyphen and dot, with a
// number in front. "COM3 (USB)" with number 1 gives "01-COM3_USB". The number keeps two ports with
// the same label in separate folders.
QString entryDirName(int number, const QString &name)
{
    QString cleaned;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                          (u >= '0' && u <= '9') || u == '_' || u == '-' || u == '.';
        // A run of other characters becomes a single underscore: the blank and the bracket in
        // "COM3 (USB)" leave one, not two.
        if (kept)
            cleaned += c;
        else if (!cleaned.endsWith(QLatin1Char('_')))
            cleaned += QLatin1Char('_');
    }
    // Leading dots and underscores go before the cut, so they don't use up the 40 characters:
    // "/dev/ttyUSB0" becomes "_dev_ttyUSB0" and then "dev_ttyUSB0".
    while (cleaned.startsWith(QLatin1Char('_')) || cleaned.startsWith(QLatin1Char('.')))
        cleaned.remove(0, 1);
    cleaned.truncate(40);
    // Trimmed after the cut, since cutting at 40 can itself leave an underscore or a dot at the
    // end.
    while (cleaned.endsWith(QLatin1Char('_')) || cleaned.endsWith(QLatin1Char('.')))
        cleaned.chop(1);
    // A label with no usable character, such as one written wholly in Chinese, is empty by now and
    // gets a fixed word; the number still tells such ports apart.
    if (cleaned.isEmpty())
        cleaned = QStringLiteral("port");
    return QStringLiteral("%1-%2").arg(number, 2, 10, QLatin1Char('0')).arg(cleaned);
}

QString offsetText(const QDateTime &at, const QTimeZone &zone)
{
    const int offset = zone.offsetFromUtc(at);
    // The sign is split off first because C++ division would carry it into both hours and minutes.
    // An offset of -12600 seconds gives 12600 / 3600 = 3 and 210 % 60 = 30, hence "-03:30".
    const int magnitude = offset < 0 ? -offset : offset;
    return QStringLiteral("%1%2:%3")
        .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
        .arg(magnitude / 60 % 60, 2, 10, QLatin1Char('0'));
}

// Returns the newest events whose payloads together fit in kTailBytes, in their original order.
// Whole events are kept, except when the newest one alone is over the limit.
QList<SessionEvent> tailBytes(const QList<SessionEvent> &events)
{
    qint64 sum = 0;
    // Walks from the newest event back and stops at the first one that breaks the limit. With
    // payloads of 600000, 500000 and 500000 the sum reaches 1000000 after two and 1600000 at the
    // oldest, so the last two are returned. A sum exactly equal to the limit still fits.
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        sum += payloadSize(events.at(i));
        if (sum <= kTailBytes)
            continue;
        if (i + 1 < events.size())
            return events.mid(i + 1);
        // The newest event alone is larger than the limit: its last 1 MiB.
        SessionEvent last = events.last();
        if (last.kind == 2)
            last.text = last.text.right(kTailBytes);
        else
            last.data = last.data.right(kTailBytes);
        return {last};
    }
    // Reached when everything fits, and also for an empty list, for which the loop body never
    // runs.
    return events;
}

// Statistics and capacity are copied even with traffic off, because port.json reports them in
// either case. Events and the omitted count are reset first, so a snapshot that is filled again
// keeps nothing from the earlier call.
void fillTraffic(PortSnapshot &snapshot, const SessionRecorder &recorder, const Options &options)
{
    snapshot.stats = recorder.stats();
    snapshot.capacityBytes = recorder.capacity();
    snapshot.events.clear();
    snapshot.omitted = 0;
    if (!options.traffic)
        return;
    snapshot.events = recorder.tail(0, options.trafficLimitPerPort, -1);
    // Counts records the recorder still holds but the per-port limit kept out: 500 retained and
    // 450 taken give 50. Records the recorder has already discarded are counted separately, in
    // droppedEvents.
    snapshot.omitted = snapshot.stats.retainedEvents - snapshot.events.size();
}

// Decides paths, order and omissions now, but leaves most file contents to producers that run
// later. The producers capture copies, not references into the input, so the plan can outlive it.
// README comes first, then app, project, ports and bridges.
Plan plan(const Input &input)
{
    const Options &options = input.options;
    Plan out;
    out.identifiers = input.identifiers;
    out.userNames = input.userNames;
    out.hostNames = input.hostNames;
    out.homeFolders = input.homeFolders;
    QJsonObject truncation;
    QJsonArray unreadable;
    QStringList englishNotes;
    QStringList chineseNotes;
    // Used here only for names that become part of a path, since the folder of a port or the file
    // of a capture is fixed before any content is produced.
    Scrubber names(input.identifiers, input.userNames, input.hostNames, input.homeFolders);

    // Added without a producer to hold the first place, because its notes are known only after the
    // ports have been walked. It must stay at index 0, where the end of this function looks for
    // it.
    out.entries.append(entry(QStringLiteral("README.txt"), "What this pack contains", {}));
    const Environment environment = input.environment;
    out.entries.append(entry(QStringLiteral("app/environment.json"), "App, Qt and system versions",
                             [environment] { return indented(environment.toJson()); }));
    // The callable is copied but not called yet; preferences are read when the entry is produced,
    // so whatever the callable refers to must still exist then.
    const auto readPreference = input.readPreference;
    out.entries.append(entry(QStringLiteral("app/preferences.json"),
                             "Display and connection preferences (whitelisted)",
                             [readPreference] { return preferencesJson(readPreference); }));
    const QList<SerialPortEntry> serialPorts = input.serialPorts;
    out.entries.append(entry(QStringLiteral("app/serial-ports.json"),
                             "Serial ports this computer listed",
                             [serialPorts] { return serialPortsJson(serialPorts); }));
    const QList<LiveSyncEntry> liveSync = input.liveSync;
    out.entries.append(entry(QStringLiteral("app/live-sync.json"),
                             "Live Sync peers: level and counts",
                             [liveSync] { return liveSyncJson(liveSync); }));

    if (options.project && !input.projectValues.isEmpty()) {
        // Filtering happens now, so the producer captures just the filtered values and never the
        // full project.
        const QMap<QString, QVariant> filtered =
            filterProject(input.projectValues, input.homeFolders, options);
        out.entries.append(entry(QStringLiteral("project/project.vyn"),
                                 "The open project, filtered",
                                 [filtered] { return renderIni(filtered); }));
    }

    SessionExport::Options exportOptions;
    exportOptions.timeZone = input.timeZone;
    exportOptions.textColumn = 0;
    exportOptions.hexData = true;
    exportOptions.appVersion = input.appVersion;
    // Milliseconds times 1000, so the export receives the creation time in microseconds.
    exportOptions.exportedAt = input.createdAt.toMSecsSinceEpoch() * 1000;

    for (const PortSnapshot &port : input.ports) {
        // The scrubber sees the label as written, before entryDirName() replaces characters and
        // shortens it, as either change could break up a name it has to recognise.
        const QString dir = QStringLiteral("ports/") +
                            entryDirName(port.index + 1, names.applyToName(port.info.label));
        out.entries.append(entry(dir + QStringLiteral("/port.json"),
                                 "Port settings, state and record statistics",
                                 [port] { return portJson(port); }));
        if (options.traffic) {
            // Carries the port's events together with what is absent from them: omitted for the
            // limit, dropped for the recorder's own losses. The text export below starts from a
            // copy of it.
            SessionExport::Source full;
            full.info = port.info;
            full.info.id = QStringLiteral("p%1").arg(port.index + 1);
            full.events = port.events;
            full.omitted = port.omitted;
            full.dropped = port.stats.droppedEvents;
            const QList<SessionExport::Source> fullSources{full};
            Entry jsonl =
                entry(dir + QStringLiteral("/session.jsonl"), "Data sent and received (JSON Lines)",
                      [fullSources, exportOptions] {
                          return SessionExport::toJsonl(fullSources, exportOptions);
                      });
            // A second way to get the same records, written to a device instead of returned as one
            // byte array. It uses the same sources and options as the producer, and the two must
            // be changed together.
            jsonl.stream = [fullSources, exportOptions](QIODevice *device) {
                return SessionExport::writeJsonl(device, fullSources, exportOptions);
            };
            out.entries.append(jsonl);

            SessionExport::Source tail = full;
            tail.events = tailBytes(port.events);
            // Adds the events cut for the text file to those already missing: with 10 omitted
            // before and 30 of 100 events kept, the text export reports 10 + 70 = 80.
            tail.omitted = port.omitted + (port.events.size() - tail.events.size());
            const QList<SessionExport::Source> tailSources{tail};
            Entry text =
                entry(dir + QStringLiteral("/session.txt"),
                      "The most recent 1 MiB of data, as hex text", [tailSources, exportOptions] {
                          return SessionExport::toText(tailSources, exportOptions);
                      });
            text.stream = [tailSources, exportOptions](QIODevice *device) {
                return SessionExport::writeText(device, tailSources, exportOptions);
            };
            out.entries.append(text);

            const qint64 dropped = port.stats.droppedEvents;
            // Either cause is enough for a manifest record, keyed by the port's folder. "records"
            // adds omitted and exported events, while the recorder's drops stand apart in
            // "droppedByRecorder".
            if (port.omitted >= 1 || dropped >= 1) {
                truncation.insert(
                    dir, QJsonObject{
                             {QStringLiteral("records"), double(port.omitted + port.events.size())},
                             {QStringLiteral("exported"), double(port.events.size())},
                             {QStringLiteral("limitBytes"), double(options.trafficLimitPerPort)},
                             {QStringLiteral("droppedByRecorder"), double(dropped)},
                         });
            }
            if (dropped >= 1) {
                englishNotes << QStringLiteral(
                                    "%1: %2 older records had already been dropped by VYN's "
                                    "session record.")
                                    .arg(port.info.label, QString::number(dropped));
                chineseNotes << QStringLiteral("%1：更早的 %2 条记录已被 VYN 的会话记录丢弃。")
                                    .arg(port.info.label, QString::number(dropped));
            }
        }
        if (options.sequences && !port.sequenceRuns.isEmpty()) {
            // With the library left out, sequence names and step titles are replaced by numbered
            // ones, as they would otherwise show the user's own wording in the reports. The text
            // and JSON reports use the same list, so their numbering agrees.
            const QList<SequenceRunRecord> runs =
                options.library ? port.sequenceRuns : anonymised(port.sequenceRuns);
            const QTimeZone zone = input.timeZone;
            out.entries.append(
                entry(dir + QStringLiteral("/sequences.txt"), "Recent sequence runs, step by step",
                      [runs, zone] { return SequenceReport::toText(runs, zone).toUtf8(); }));
            out.entries.append(entry(dir + QStringLiteral("/sequences.json"),
                                     "The same runs as JSON",
                                     [runs] { return tidyJson(SequenceReport::toJson(runs)); }));
        }
    }

    if (!options.traffic) {
        englishNotes << QStringLiteral("Data sent and received was not included.");
        chineseNotes << QStringLiteral("未包含收发数据。");
    } else if (englishNotes.isEmpty()) {
        englishNotes << QStringLiteral("None: every port's whole session record is included.");
        chineseNotes << QStringLiteral("无：包含每个端口完整的会话记录。");
    }

    if (!input.bridges.isEmpty()) {
        QJsonArray bridges;
        for (int i = 0; i < input.bridges.size(); ++i) {
            const BridgeSnapshot &b = input.bridges.at(i);
            const int n = i + 1;
            // The manifest-style value in bridges.json says what became of the capture: "none"
            // when the option is off or there is nothing captured, "unreadable" when it could not
            // be read, otherwise the path of the entry added for it.
            QString capture = QStringLiteral("none");
            if (options.bridgeCaptures) {
                if (b.captureUnreadable) {
                    capture = QStringLiteral("unreadable");
                    unreadable.append(QStringLiteral("bridge %1").arg(n));
                } else if (!b.captureTail.isEmpty()) {
                    capture = QStringLiteral("bridges/") +
                              entryDirName(n, names.applyToName(b.name)) + QStringLiteral(".log");
                    out.entries.append(entry(capture, "The last 1 MiB of the bridge capture",
                                             fixedBytes(b.captureTail.right(kTailBytes))));
                }
            }
            bridges.append(QJsonObject{{QStringLiteral("name"), b.name},
                                       {QStringLiteral("config"), b.config},
                                       {QStringLiteral("statsAToB"), b.statsAToB},
                                       {QStringLiteral("statsBToA"), b.statsBToA},
                                       {QStringLiteral("capture"), capture}});
        }
        // Puts bridges.json ahead of the captures just appended by stepping back over the trailing
        // entries under "bridges/". Without captures nothing is stepped over and it goes at the
        // end. README's path does not match, so index 0 is never displaced.
        qsizetype at = out.entries.size();
        while (at > 0 && out.entries.at(at - 1).path.startsWith(QLatin1String("bridges/")))
            --at;
        out.entries.insert(at, entry(QStringLiteral("bridges/bridges.json"),
                                     "Bridge settings and counters",
                                     [bridges] { return indented(bridges); }));
    }

    // The notes are complete by this point, so the README can be rendered and its bytes stored in
    // the entry reserved at the start.
    out.entries[0].produce = fixedBytes(readme(input, englishNotes, chineseNotes));

    const Environment &env = input.environment;
    QJsonArray notIncluded;
    for (const Omission &o : omissions(options))
        notIncluded.append(o.key);
    // Describes the pack for programs: the chosen options, the keys left out, and the truncation
    // and unreadable lists gathered above. Here the offset follows the time without a blank, as in
    // "T09:30:00+02:00", unlike in the README stamp.
    out.manifest = QJsonObject{
        {QStringLiteral("format"), QStringLiteral("vyn-diagnostic-pack")},
        {QStringLiteral("formatVersion"), 1},
        {QStringLiteral("createdAt"), input.createdAt.toTimeZone(input.timeZone)
                                              .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
                                          offsetText(input.createdAt, input.timeZone)},
        {QStringLiteral("app"), QJsonObject{{QStringLiteral("name"), env.appName},
                                            {QStringLiteral("version"), input.appVersion},
                                            {QStringLiteral("build"), env.appBuild},
                                            {QStringLiteral("channel"), env.channel}}},
        {QStringLiteral("options"),
         QJsonObject{{QStringLiteral("traffic"), options.traffic},
                     {QStringLiteral("project"), options.project},
                     {QStringLiteral("library"), options.library},
                     {QStringLiteral("sendHistory"), options.sendHistory},
                     {QStringLiteral("sequences"), options.sequences},
                     {QStringLiteral("bridgeCaptures"), options.bridgeCaptures},
                     {QStringLiteral("trafficLimitPerPort"), double(options.trafficLimitPerPort)}}},
        {QStringLiteral("notIncluded"), notIncluded},
        {QStringLiteral("never"),
         QJsonArray{QStringLiteral("account (id, email, name, tokens)"),
                    QStringLiteral("machine ID (CID)"), QStringLiteral("MAC address"),
                    QStringLiteral("CPU ID"), QStringLiteral("user name"),
                    QStringLiteral("computer name")}},
        {QStringLiteral("truncation"), truncation},
        {QStringLiteral("unreadable"), unreadable},
    };
    return out;
}

} // namespace DiagnosticPack
