/*
 * Builds fixed demonstration data for the picture scenes and holds the few decisions of a picture
 * run. Small factories in the unnamed namespace fill one command, step, field or rule, and the
 * public functions assemble these into libraries, a frame template and reply rules. Some pieces
 * depend on one another: the sample frames must fit the template byte for byte, and the command
 * library takes its Modbus read from the request list.
 */
#include "app/screenshot_demo.h"

#include "port/config.h"
#include "port/port_settings.h"

#include <limits>

namespace screenshotdemo {

namespace {

// Both literals are decoded as UTF-8, so the source has to stay in that encoding.
QString pick(bool chinese, const char *english, const char *chinese8)
{
    return chinese ? QString::fromUtf8(chinese8) : QString::fromUtf8(english);
}

Command textCommand(const QString &name, const QString &text, const QString &shortcut)
{
    Command command;
    command.name = name;
    command.format = 0;
    command.text = text;
    command.lineEnding = 3; // CR LF
    command.checksum = 0;
    command.shortcut = shortcut;
    return command;
}

Command hexCommand(const QString &name, const QString &text)
{
    Command command;
    command.name = name;
    command.format = 1;
    command.text = text;
    command.lineEnding = 0;
    command.checksum = 0;
    return command;
}

SequenceStep sendStep(const Command &command)
{
    SequenceStep step;
    step.kind = SequenceStepKind::Send;
    step.command = command;
    return step;
}

SequenceStep expectStep(AutoReplyMatch match, const QString &pattern, int ms)
{
    SequenceStep step;
    step.kind = SequenceStepKind::Expect;
    step.match = match;
    step.pattern = pattern;
    step.ms = ms;
    return step;
}

SequenceStep waitStep(int ms)
{
    SequenceStep step;
    step.kind = SequenceStepKind::Wait;
    step.ms = ms;
    return step;
}

// Fixes big endian for the template's fields: the temperature bytes 01 02 read as 0x0102, not
// 0x0201.
FieldSpec field(const QString &name, int offset, FieldType type, double scale, int decimals,
                const QString &unit, const QString &labels)
{
    FieldSpec spec;
    spec.name = name;
    spec.offset = offset;
    spec.type = type;
    spec.endian = Endian::Big;
    spec.scale = scale;
    spec.decimals = decimals;
    spec.unit = unit;
    spec.labels = labels;
    return spec;
}

AutoReplyRule rule(const QString &name, AutoReplyMatch match, const QString &pattern,
                   int replyFormat, const QString &reply, int delayMs, int checksum)
{
    AutoReplyRule r;
    r.enabled = true;
    r.name = name;
    r.match = match;
    r.pattern = pattern;
    r.replyFormat = replyFormat;
    r.reply = reply;
    r.delayMs = delayMs;
    r.checksum = checksum;
    r.maxHits = 0;
    r.everyN = 1;
    r.dropPercent = 0;
    return r;
}

} // namespace

bool chineseNames(const QString &language)
{
    return language == QLatin1String("zh");
}

QStringList modbusRequests()
{
    return {QStringLiteral("01 03 00 00 00 03 05 CB"), QStringLiteral("01 06 00 03 00 01 B8 0A"),
            QStringLiteral("01 03 00 03 00 05 75 C9"), QStringLiteral("01 03 00 10 00 02 C5 CE")};
}

CommandLibrary requestLibrary()
{
    CommandGroup group;
    group.name = QStringLiteral("Modbus");
    // The first five characters, address and function code, become the name. Names therefore
    // repeat: three commands are called "01 03" and one "01 06".
    for (const QString &request : modbusRequests())
        group.commands.append(hexCommand(request.left(5), request));
    CommandLibrary library;
    library.groups.append(group);
    return library;
}

FrameTemplate frameTemplate(bool chinese)
{
    FrameTemplate t;
    t.name = pick(chinese, "Sensor AA55", "传感器 AA55");
    t.framing = FramingKind::HeaderLength;
    t.header = QByteArray::fromHex("AA55");
    // The length byte counts what lies between itself and the checksum: command 1, temperature 2
    // and value 4 make 7. With two header bytes, the length byte and the checksum, a frame is 11
    // bytes long.
    t.length.offset = 2;
    t.length.width = 1;
    t.length.endian = Endian::Big;
    t.length.scope = LengthScope::AfterFieldToChecksum;
    t.length.adjust = 0;
    t.fixedLength = 8;
    t.delimiter = QByteArray::fromHex("0D0A");
    t.idleGapMs = 20;
    t.trailer.clear();
    t.checksum.kind = ChecksumKind::Sum8;
    t.checksum.start = 2;
    t.checksum.order = Endian::Little;
    t.checksum.crc = CrcCatalog::Crc16Modbus;
    t.checksum.custom = {16, 0x1021, 0xFFFF, 0, false, false};
    t.maxFrameBytes = 1024;
    t.frameTimeoutMs = 100;
    // Offsets count from the first header byte, and the value ends at offset 9, just before the
    // checksum at 10. A new or wider field also changes the length byte and checksum in
    // frameSample.
    t.fields = {
        field(pick(chinese, "Command", "命令"), 3, FieldType::U8, 1.0, -1, QString(),
              pick(chinese, "1=Reading;2=Calibration", "1=读数;2=校准")),
        field(pick(chinese, "Temperature", "温度"), 4, FieldType::I16, 0.1, 1,
              QString::fromUtf8("°C"), QString()),
        field(pick(chinese, "Value", "数值"), 6, FieldType::F32, 1.0, -1, QString(), QString()),
    };
    return t;
}

QString frameSample()
{
    // First frame: 07+01+01+02+41+20 gives 6C; 0102 is 258, scaled to 25.8, and 41200000 is the
    // float 10. Second frame: the sum is 12C, of which the low byte 2C is kept; 0064 scales to
    // 10.0 and 3F800000 is 1. Editing a byte after the header means working out that frame's last
    // byte again.
    return QStringLiteral("AA 55 07 01 01 02 41 20 00 00 6C AA 55 07 02 00 64 3F 80 00 00 2C");
}

CommandLibrary commandLibrary(bool chinese)
{
    const Command ping =
        textCommand(pick(chinese, "Ping", "握手"), QStringLiteral("AT"), QStringLiteral("Ctrl+1"));
    const Command version = textCommand(pick(chinese, "Version", "版本"), QStringLiteral("AT+VER?"),
                                        QStringLiteral("Ctrl+2"));
    const Command signal = textCommand(pick(chinese, "Signal", "信号"), QStringLiteral("AT+CSQ"),
                                       QStringLiteral("Ctrl+3"));
    const Command reset =
        textCommand(pick(chinese, "Reset", "复位"), QStringLiteral("AT+RST"), QString());

    CommandGroup modem;
    modem.name = pick(chinese, "Modem", "模组");
    modem.commands = {ping, version, signal, reset};
    CommandGroup modbus;
    modbus.name = QStringLiteral("Modbus");
    // Request 0 starts at address 0000 and reads 0003 registers, which the name gives as
    // 40001-40003; reordering modbusRequests would make the two disagree.
    modbus.commands = {
        hexCommand(pick(chinese, "Read 40001-40003", "读 40001-40003"), modbusRequests().at(0))};

    Sequence selfTest;
    selfTest.name = pick(chinese, "Modem self-test", "模组自检");
    // The plus is escaped in the regular expression, where it would otherwise be a quantifier. The
    // pattern accepts "+CSQ: 21".
    selfTest.steps = {
        sendStep(version), expectStep(AutoReplyMatch::Text, QStringLiteral("+VER:"), 1000),
        waitStep(200), sendStep(signal),
        expectStep(AutoReplyMatch::RegularExpression, QStringLiteral("\\+CSQ: \\d+"), 1000)};
    Sequence production;
    production.name = pick(chinese, "Production check", "产线检测");
    production.steps = {sendStep(ping),
                        expectStep(AutoReplyMatch::Text, QStringLiteral("OK"), 500)};

    CommandLibrary library;
    library.groups = {modem, modbus};
    library.sequences = {selfTest, production};
    return library;
}

AutoReplyConfig autoReplyConfig(bool chinese)
{
    AutoReplyConfig config;
    config.playDead = false;
    config.showNotes = true;
    config.rules = {
        rule(pick(chinese, "Version query", "版本查询"), AutoReplyMatch::Text,
             QStringLiteral("AT+VER?"), 0, QStringLiteral("+VER:1.2.0\\r\\nOK\\r\\n"), 0, 0),
        rule(pick(chinese, "Read registers", "读寄存器"), AutoReplyMatch::Hex,
             QStringLiteral("01 03 00 00 00 02 ?? ??"), 1, QStringLiteral("01 03 04 00 64 00 C8"),
             20, 4),
        rule(pick(chinese, "Slow reset", "慢速复位"), AutoReplyMatch::Text,
             QStringLiteral("AT+RST"), 0, QStringLiteral("OK\\r\\n"), 1500, 0),
    };
    return config;
}

QString autoReplyTestInput()
{
    return QStringLiteral("AT+VER?\\r\\n");
}

QString placeholderDeviceId()
{
    return QStringLiteral("5c1e7a2b-93d4-4f60-8a1b-2e7c9d04b3f8");
}

int plotDelayMs(const QString &extra)
{
    if (extra.isEmpty())
        return 13000;
    bool ok = false;
    // "3000000000" parses in 64 bits and then fails the range check, while "abc" fails in ok; both
    // give 0.
    const qlonglong value = extra.toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return 0;
    return value < 0 ? 0 : int(value);
}

int selectionStart(const QString &line)
{
    // lastIndexOf gives -1 without a bracket, so the result is 0. In "[12:00] OK" the bracket is
    // at 6 and the result is 7.
    return line.lastIndexOf(QLatin1Char(']')) + 1;
}

bool isLoopbackHost(const QString &host)
{
    return Config::isLoopbackHost(host.trimmed());
}

bool maySendThrough(int mode, const QString &host, bool open)
{
    // Both send to the one remote host of the form.
    return open && (mode == TcpClientMode || mode == UdpClientMode) && isLoopbackHost(host);
}

bool maySendThrough(const Settings &settings, bool open)
{
    return maySendThrough(settings.mode, settings.targetHost, open);
}

} // namespace screenshotdemo
