/*
 * Ties each stored pane option to its key in a project, its twin in the remembered application
 * state, its key in the per-user store and its key in a synced snapshot, so that loading, saving
 * and copying can loop over rows instead of naming fields. Each row reaches its struct member
 * through a get and set pair that trades in QVariant, made by templates from a member pointer. The
 * two tables are built on their first use and stay unchanged after that, and the list of
 * remembered fields is made of pointers into them. Values then flow from the state into a pane
 * record through give(), and the rows flagged for it flow back through takeBack().
 */
#include "port/stored_fields.h"

#include "port/settings_service.h"
#include "port/utility.h"

#include <QSerialPort>

#include <type_traits>

namespace StoredFields {

namespace {

// ---- members reached through QVariant ----

template <typename T> constexpr Kind kindOf()
{
    // The settings loader and saver choose their conversion by kind, so a wrong kind misreads the
    // stored value. The C++ type settles it in most rows; an encoding name is a QString like any
    // other text, so its rows pass Kind::Encoding themselves.
    if constexpr (std::is_same_v<T, int>)
        return Kind::Int;
    else if constexpr (std::is_same_v<T, bool>)
        return Kind::Bool;
    else if constexpr (std::is_same_v<T, QString>)
        return Kind::Text;
    else if constexpr (std::is_same_v<T, QStringList>)
        return Kind::TextList;
    else if constexpr (std::is_same_v<T, quint16>)
        return Kind::Port;
    else if constexpr (std::is_same_v<T, QColor>)
        return Kind::Colour;
    else if constexpr (std::is_same_v<T, QTime>)
        return Kind::Time;
    else {
        // The condition depends on T, so it is checked just when a member reaches this last
        // branch. A member of a type not listed above, say double, stops the build here instead of
        // being handled as a font.
        static_assert(std::is_same_v<T, QFont>, "a stored member of an unknown type");
        return Kind::Font;
    }
}

// Declared without a body, because they are used inside decltype alone: they split a member
// pointer into its class and its value type. For a pointer of type int Settings::* the first gives
// Settings and the second int.
template <typename C, typename T> C classOf(T C::*);
template <typename C, typename T> T typeOf(T C::*);

// The pane record's part that holds a member of class C.
template <typename C> const C &part(const PaneRecord &r)
{
    // Any class but Settings is taken to mean the format part. A pointer to a member of a class
    // that FormatSetting does not convert to fails to compile, since the reference cannot bind.
    if constexpr (std::is_same_v<C, Settings>)
        return r.settings;
    else
        return r.format;
}
template <typename C> C &part(PaneRecord &r)
{
    // std::as_const selects the const overload above; without it this function would call itself
    // without end. Casting the const away again is well defined, as the record came in as a
    // non-const reference. The choice of part thus stays in one place.
    return const_cast<C &>(part<C>(std::as_const(r)));
}

// A member of the pane's Settings or FormatSetting.
template <auto M> Member<PaneRecord> onPane(Kind kind = kindOf<decltype(typeOf(M))>())
{
    using C = decltype(classOf(M));
    using T = decltype(typeOf(M));
    // The member pointer is a template argument, so the two lambdas capture nothing. The setter
    // overwrites the member even when the variant does not convert: value<T>() then yields a
    // default T, such as 0 or an empty text. Whoever wants a fallback has to apply it before
    // calling set.
    Member<PaneRecord> m;
    m.kind = kind;
    m.get = [](const PaneRecord &r) { return QVariant::fromValue(part<C>(r).*M); };
    m.set = [](PaneRecord &r, const QVariant &v) { part<C>(r).*M = v.value<T>(); };
    return m;
}

// A member of the remembered state.
template <auto M> Member<SessionState> inState(Kind kind)
{
    using T = decltype(typeOf(M));
    // give() and takeBack() pass the variant from one side's getter straight to the other side's
    // setter, so a state member and its pane twin need types that QVariant converts both ways.
    Member<SessionState> m;
    m.kind = kind;
    m.get = [](const SessionState &s) { return QVariant::fromValue(s.*M); };
    m.set = [](SessionState &s, const QVariant &v) { s.*M = v.value<T>(); };
    return m;
}

template <auto M> Member<SessionState> inState()
{
    // For state members without a pane twin, where no row supplies a kind and the member's own
    // type has to.
    return inState<M>(kindOf<decltype(typeOf(M))>());
}

// The pane's connection mode: a number outside the modes becomes the serial mode.
Member<PaneRecord> connectionModeOnPane()
{
    // Not made by onPane(), because the setter has to convert the number first. The kind stays as
    // Member initialises it, and remember() copies that same kind to the state's twin.
    Member<PaneRecord> m;
    m.get = [](const PaneRecord &r) { return QVariant(r.settings.mode); };
    m.set = [](PaneRecord &r, const QVariant &v) {
        // give() goes through this setter as well, so a remembered number that names no mode is
        // converted before it reaches the pane.
        r.settings.mode = connectionModeFromInt(v.toInt());
    };
    return m;
}

// The address a TCP server listens on, as the number the files keep.
Member<PaneRecord> serverBindOnPane()
{
    Member<PaneRecord> m;
    // The cast puts a plain int in the variant whatever type the member has, matching the int that
    // the row gives as its value for an absent key.
    m.get = [](const PaneRecord &r) { return QVariant(int(r.settings.tcpServerBind)); };
    m.set = [](PaneRecord &r, const QVariant &v) {
        r.settings.tcpServerBind = tcpServerBindFromInt(v.toInt());
    };
    return m;
}

// The send history sits directly in the pane record, in neither its settings nor its format, so
// part() cannot reach it and it needs a pair of its own.
Member<PaneRecord> sendHistoryOfPane()
{
    Member<PaneRecord> m;
    m.kind = Kind::TextList;
    m.get = [](const PaneRecord &r) { return QVariant(r.sendHistory); };
    m.set = [](PaneRecord &r, const QVariant &v) { r.sendHistory = v.toStringList(); };
    return m;
}

// ---- the values a received snapshot may bring ----
// The domains of this computer's own readers and editors: anything else keeps the local
// value.

bool positive(int value)
{
    // Checks the baud rate. There is no list of standard rates and no upper bound, so an unusual
    // rate such as 250000 passes, while 0 and negative numbers do not.
    return value > 0;
}

bool nonNegative(int value)
{
    // Checks the two splitter sizes, where 0 is a valid size for a side with no room; -1 is
    // refused.
    return value >= 0;
}

bool dataBits(int value)
{
    // Qt numbers these values by their bit count, without gaps, so a range is enough: 5 to 8 pass,
    // 4 and 9 do not.
    return value >= QSerialPort::Data5 && value <= QSerialPort::Data8;
}

bool stopBits(int value)
{
    // The numbers are not half-bit counts: Qt uses 1 for one stop bit, 2 for two and 3 for one and
    // a half.
    return value == QSerialPort::OneStop || value == QSerialPort::OneAndHalfStop ||
           value == QSerialPort::TwoStop;
}

bool parity(int value)
{
    // Listed one by one because Qt's numbering has a gap: no parity is 0, even is 2, odd 3, space
    // 4 and mark 5. A range from 0 to 5 would let the meaningless 1 through.
    switch (value) {
    case QSerialPort::NoParity:
    case QSerialPort::EvenParity:
    case QSerialPort::OddParity:
    case QSerialPort::SpaceParity:
    case QSerialPort::MarkParity:
        return true;
    default:
        return false;
    }
}

bool flowControl(int value)
{
    // The three values run from 0 to 2 without a gap; a negative number is refused.
    return value >= QSerialPort::NoFlowControl && value <= QSerialPort::SoftwareControl;
}

bool connectionMode(int value)
{
    // Two ranges, so a number lying between TcpClientMode and UdpServerMode is refused. Unlike the
    // pane's setter, which turns an unknown number into the serial mode, a refusal here keeps the
    // local mode. A mode numbered above LiveRelayMode stays refused until the upper bound is
    // moved.
    return (value >= SerialPortMode && value <= TcpClientMode) ||
           (value >= UdpServerMode && value <= LiveRelayMode);
}

bool networkPort(int value)
{
    // Both ends pass, 0 included. The test is made on the full int: 65536 is refused here, whereas
    // cut to 16 bits it would look like port 0.
    return value >= 0 && value <= 65535;
}

bool messageFormat(int value)
{
    // Takes HexFormat and TextFormat as the two ends of the numbering: a format numbered outside
    // them is refused until the bounds change.
    return value >= HexFormat && value <= TextFormat;
}

bool checksum(int value)
{
    // ChecksumNone is accepted, so a snapshot can also switch the checksum off. A kind numbered
    // above ChecksumCrc32 needs the upper bound moved.
    return value >= ChecksumNone && value <= ChecksumCrc32;
}

bool lineEnding(int value)
{
    // Shared by the receive, transmit and terminal Enter rows, so widening the range changes what
    // all three accept.
    return value >= LineEndingNone && value <= LineEndingLFCR;
}

// The auto line-feed gap as the settings panel offers it.
bool autoFeedGap(int value)
{
    // Both limits are included: 10 passes and 9 does not. Keep them equal to those of the settings
    // panel, or a gap set on one computer could be refused on another.
    return value >= 10 && value <= 1000000;
}

// The receive view's buffer as its editor offers it: 1 to 1024 MiB, held in bytes.
bool displayBuffer(int value)
{
    // The upper limit is 1024 * 1048576 = 1073741824, which still fits a 32-bit int. A limit of
    // 2048 MiB would overflow the multiplication.
    constexpr int kMiB = 1024 * 1024;
    return value >= kMiB && value <= 1024 * kMiB;
}

// ---- the rows ----

// One pane field, built up key by key.
class Row
{
public:
    // The key may be null for a field that no project keeps; projectKeys() then yields no name for
    // it. The builder methods below each return a changed copy, so the calls chain in any order
    // and a row never alters an earlier one.
    Row(Member<PaneRecord> pane, const char *key)
    {
        m_field.pane = pane;
        m_field.project.key = key;
    }
    Row absent(const QVariant &value) const
    {
        // absent() and keepWhenAbsent() write the same form, so a row should use one of them: with
        // two in a chain, the last decides.
        Row r = *this;
        r.m_field.project.absent.form = Absent::Value;
        r.m_field.project.absent.value = value;
        return r;
    }
    Row absent(QString (*compute)()) const
    {
        // Keeps the function and not its result, so the value is not fixed at the moment the table
        // is built.
        Row r = *this;
        r.m_field.project.absent.form = Absent::Computed;
        r.m_field.project.absent.compute = compute;
        return r;
    }
    Row keepWhenAbsent() const
    {
        // Stores no substitute value: it marks that a project without the key leaves the field as
        // the pane already has it.
        Row r = *this;
        r.m_field.project.absent.form = Absent::Keep;
        return r;
    }
    Row form(ProjectForm form) const
    {
        Row r = *this;
        r.m_field.project.form = form;
        return r;
    }
    Row pack(PackClass pack) const
    {
        Row r = *this;
        r.m_field.project.pack = pack;
        return r;
    }
    Row progress(int step) const
    {
        // The steps in the table rise with the order of its rows: 20, 30, then 50. Mind this when
        // moving a row that carries one.
        Row r = *this;
        r.m_field.project.progress = step;
        return r;
    }
    // The remembered state's twin, of the pane member's kind.
    template <auto M> Row remember(unsigned handover, StoreKey store, SyncKey sync = {}) const
    {
        // The twin takes the pane member's kind instead of deducing its own. For ReceiveEncoding a
        // deduced kind would be Text, and the per-user store would then read and write the name
        // without normalising it.
        Row r = *this;
        r.m_field.remembered.member = inState<M>(m_field.pane.kind);
        r.m_field.remembered.store = store;
        r.m_field.remembered.sync = sync;
        r.m_field.handover = handover;
        return r;
    }
    // Implicit on purpose: it lets the initialiser list of the table take finished chains directly
    // as PaneField values.
    operator PaneField() const { return m_field; }

private:
    PaneField m_field;
};

template <auto M> Row row(const char *key, Kind kind = kindOf<decltype(typeOf(M))>())
{
    return Row(onPane<M>(kind), key);
}

// A field of the remembered state that no pane holds.
template <auto M> Remembered remembered(StoreKey store, SyncKey sync = {})
{
    // There is no pane member and no handover here, so give() and takeBack() do not touch such a
    // field; it moves between the state and the stores alone.
    Remembered field;
    field.member = inState<M>();
    field.store = store;
    field.sync = sync;
    return field;
}

QString defaultLogPath()
{
    // Has the exact signature that absent() takes for a computed value.
    return defaultLogFilePath();
}

} // namespace

// Built on the first call and kept until the program ends, so pointers to its rows stay valid. The
// row order is also the order in which give() sets the members and projectKeyNames() lists the
// keys.
const std::vector<PaneField> &paneFields()
{
    using S = Settings;
    using F = FormatSetting;
    using St = SessionState;
    using K = StoreKey;
    using namespace SettingsKeys;
    // A row reads as project key, state twin, handover bits, store key, snapshot key with its
    // check. BaudRate, for example, is LastBaudrate in the store, written for a serial session
    // alone, and a snapshot's value must be positive. The key texts are file formats: changing one
    // orphans stored values, even where the names differ, as DisplayMsgTime and
    // LastDisplaySendTime do. A row without remember(), such as AutoSend, has no twin, so a new
    // pane keeps what its record started with.
    static const std::vector<PaneField> rows = {
        row<&S::name>("PortName")
            .remember<&St::portName>(kShared, {"LastPortName"}, {"connection/port_name"}),
        row<&S::baudRate>("BaudRate")
            .remember<&St::baudRate>(kShared, {"LastBaudrate", K::SerialOnly},
                                     {"connection/serial/baud_rate", positive}),
        row<&S::dataBits>("DataBits")
            .remember<&St::dataBits>(kShared, {"LastDatabits", K::SerialOnly},
                                     {"connection/serial/data_bits", dataBits}),
        row<&S::stopBits>("StopBits")
            .remember<&St::stopBits>(kShared, {"LastStopbits", K::SerialOnly},
                                     {"connection/serial/stop_bits", stopBits}),
        row<&S::parity>("Parity").remember<&St::parity>(kShared, {"LastParity", K::SerialOnly},
                                                        {"connection/serial/parity", parity}),
        row<&S::flowControl>("FlowControl")
            .remember<&St::flowControl>(kShared, {"LastFlowControl", K::SerialOnly},
                                        {"connection/serial/flow_control", flowControl}),
        row<&S::dtrOn>("DtrOn").absent(true).remember<&St::dtrOn>(kShared, {"LastDtrOn"}),
        row<&S::rtsOn>("RtsOn").absent(true).progress(20).remember<&St::rtsOn>(kShared,
                                                                               {"LastRtsOn"}),
        // Spelled so in every project file.
        row<&F::ReceiveMsgFormat>("ReceiveMsgForamt")
            .remember<&St::receiveMsgFormat>(kShared, {"LastReceiveMessageFormat"},
                                             {"display/receive_msg_format", messageFormat}),
        row<&F::ReceiveEncoding>("ReceiveEncoding", Kind::Encoding)
            .remember<&St::receiveEncoding>(kShared, {"LastReceiveEncoding"},
                                            {"display/receive_encoding"}),
        row<&F::RxAutoFeedLine>("RxAutoFeedLine")
            .remember<&St::rxAutoFeedLine>(kShared, {LastRxAutoFeedLine},
                                           {"display/rx_auto_feed_line"}),
        row<&F::RxLineEndingMode>("RxLineEndingMode")
            .remember<&St::rxLineEndingMode>(kShared, {LastRxLineEndingMode},
                                             {"display/rx_line_ending_mode", lineEnding}),
        // The pane's splitter is laid out from the remembered sizes, never handed over.
        row<&F::SplitterLeft>("SplitterLeft")
            .remember<&St::splitterLeft>(ReadBack, {"LastSplitterLeft"},
                                         {"display/splitter_left", nonNegative}),
        row<&F::SplitterRight>("SplitterRight")
            .remember<&St::splitterRight>(ReadBack, {"LastSplitterRight"},
                                          {"display/splitter_right", nonNegative}),
        row<&F::AutoFeedInterval>("AutoFeedInterval")
            .remember<&St::autoFeedInterval>(kShared, {"LastAutoFeedInterval"},
                                             {"display/auto_feed_interval", autoFeedGap}),
        row<&F::DisplaySendMsg>("DisplaySendMsg")
            .remember<&St::displaySendMsg>(kShared, {"LastDisplaySendMsg"},
                                           {"display/display_send_msg"}),
        row<&F::LocalEcho>("LocalEcho")
            .remember<&St::localEcho>(kShared, {"LastLocalEcho"}, {"display/local_echo"}),
        row<&F::DisplayMsgTime>("DisplayMsgTime")
            .remember<&St::displayMsgTime>(kShared, {"LastDisplaySendTime"},
                                           {"display/display_msg_time"}),
        row<&F::RxTimeFormat>("RxTimeFormat")
            .form(ProjectForm::TimeFormat)
            .absent(QStringLiteral("[Rx][hh:mm:ss.zzz] "))
            .remember<&St::rxTimeFormat>(kShared, {"LastDisplayRxTimeFormat"},
                                         {"display/rx_time_format"}),
        row<&F::TxTimeFormat>("TxTimeFormat")
            .form(ProjectForm::TimeFormat)
            .absent(QStringLiteral("[Tx][hh:mm:ss.zzz] "))
            .remember<&St::txTimeFormat>(kShared, {"LastDisplayTxTimeFormat"},
                                         {"display/tx_time_format"}),
        row<&F::SendMsgFormat>("SendMsgFormat")
            .remember<&St::sendMsgFormat>(kShared, {"LastSendMessageFormat"},
                                          {"display/send_msg_format", messageFormat}),
        row<&F::SendEncoding>("SendEncoding", Kind::Encoding)
            .remember<&St::sendEncoding>(kShared, {"LastSendEncoding"}, {"display/send_encoding"}),
        row<&F::AutoSend>("AutoSend"),
        row<&F::SendInterval>("SendInterval"),
        row<&F::SendTimeUnit>("SendTimeUnit"),
        row<&F::SupportComment>("SupportComment"),
        row<&F::FormatSend>("FormatSend"),
        row<&F::SendChecksum>("SendChecksum")
            .remember<&St::sendChecksum>(kShared, {"LastSendChecksum"},
                                         {"display/send_checksum", checksum}),
        row<&F::SendEscapes>("SendEscapes")
            .remember<&St::sendEscapes>(kShared, {"LastSendEscapes"}, {"display/send_escapes"}),
        row<&F::TxAutoFeedLine>("TxAutoFeedLine")
            .remember<&St::txAutoFeedLine>(kShared, {LastTxAutoFeedLine},
                                           {"display/tx_auto_feed_line"}),
        row<&F::TxLineEndingMode>("TxLineEndingMode")
            .remember<&St::txLineEndingMode>(kShared, {LastTxLineEndingMode},
                                             {"display/tx_line_ending_mode", lineEnding}),
        row<&F::TerminalEnterMode>("TerminalEnterMode")
            .absent(int(LineEndingCR))
            .remember<&St::terminalEnterMode>(kShared, {"LastTerminalEnterMode"},
                                              {"display/terminal_enter_mode", lineEnding}),
        Row(sendHistoryOfPane(), "SendList")
            .pack(PackClass::SendHistory)
            .progress(30)
            .remember<&St::sendList>(kShared, {"SendList"}, {"send_history", nullptr, true}),
        row<&F::LogSaveFlag>("LogSaveFlag").remember<&St::logSaveFlag>(kLocal, {"LastLogSaveFlag"}),
        row<&F::LogAppend>("LogAppend")
            .absent(true)
            .remember<&St::logAppend>(kLocal, {"LastLogAppend"}),
        row<&F::LogPromptForName>("LogPromptForName")
            .remember<&St::logPromptForName>(kLocal, {"LastLogPromptForName"}),
        row<&F::LogStartOnConnect>("LogStartOnConnect")
            .remember<&St::logStartOnConnect>(kLocal, {"LastLogStartOnConnect"}),
        row<&F::LogFilePath>("LogFilePath")
            .absent(defaultLogPath)
            .pack(PackClass::HomePath)
            .remember<&St::logFilePath>(kLocal, {"LastLogFilePath"}),
        row<&F::LogTimestampEnabled>("LogTimestampEnabled")
            .remember<&St::logTimestampEnabled>(kLocal, {"LastLogTimestampEnabled"}),
        row<&F::LogFileTime>("LogFileTime")
            .progress(50)
            .remember<&St::logTimestamp>(kLocal, {"LastLogTimestamp"}),
        // Rotation and the hourly line: files older than these keys keep the new pane's.
        row<&F::LogRotateAtSize>("LogRotateAtSize")
            .keepWhenAbsent()
            .remember<&St::logRotateAtSize>(kLocal, {"LastLogRotateAtSize"}),
        row<&F::LogRotateSize>("LogRotateSize")
            .keepWhenAbsent()
            .remember<&St::logRotateSize>(kLocal, {"LastLogRotateSize"}),
        row<&F::LogRotateAtTime>("LogRotateAtTime")
            .keepWhenAbsent()
            .remember<&St::logRotateAtTime>(kLocal, {"LastLogRotateAtTime"}),
        row<&F::LogRotateTime>("LogRotateTime")
            .keepWhenAbsent()
            .remember<&St::logRotateTime>(kLocal, {"LastLogRotateTime"}),
        row<&F::NeedHourTimeStamp>("NeedHourTimeStamp")
            .keepWhenAbsent()
            .remember<&St::needHourTimeStamp>(kLocal, {"LastNeedHourTimeStamp"}),
        row<&F::DisplayBufferSize>("DisplayBufferSize")
            .remember<&St::displayBufferSize>(kShared, {"LastDisplayBufferSize"},
                                              {"display/display_buffer_size", displayBuffer}),
        row<&F::LogFont>("LogFont").remember<&St::font>(kShared, {"LastDisplayFont"},
                                                        {"display/font"}),
        row<&F::FormatDisplayColor>("FormatDisplayColor")
            .remember<&St::formatDisplayColor>(kShared, {"LastFormatDisplayColor"},
                                               {"display/format_display_color"}),
        row<&F::ShowControlLineLeds>("ShowControlLineLeds")
            .absent(true)
            .remember<&St::showControlLineLeds>(kShared, {"LastShowControlLineLeds"}),
        row<&F::SendTextColor>("SendTextColor")
            .remember<&St::sendTextColor>(kShared, {"LastSendTextColor"},
                                          {"display/colors/send_text"}),
        row<&F::ReceiveTextColor>("ReceiveTextColor")
            .remember<&St::receiveTextColor>(kShared, {"LastReceiveTextColor"},
                                             {"display/colors/receive_text"}),
        // The project's "LastTargetHost" is the history; the host dialled is "TargetHost".
        row<&S::targetHosts>("LastTargetHost")
            .form(ProjectForm::JoinedList)
            .remember<&St::targetHosts>(kShared, {LastTargetHosts},
                                        {"connection/network/target_hosts"}),
        row<&S::targetPort>("LastTargetPort")
            .remember<&St::targetPort>(kShared, {"LastTargetPort"},
                                       {"connection/network/target_port", networkPort}),
        row<&S::udpLocalPort>("UdpLocalPort")
            .absent(60001)
            .remember<&St::udpLocalPort>(kShared, {"LastUdpLocalPort"},
                                         {"connection/network/udp_local_port"}),
        // Without these a UDP or TCP server pane would reopen on the default port and address.
        row<&S::udpServerPort>("UdpServerPort")
            .absent(60000)
            .pack(PackClass::Unlisted)
            .remember<&St::udpServerPort>(kShared, {"LastUdpServerPort"},
                                          {"connection/network/udp_server_port"}),
        Row(serverBindOnPane(), "TcpServerBind")
            .absent(int(QHostAddress::Any))
            .pack(PackClass::Unlisted),
        // A key of its own, so a version that does not know it reads the file as before.
        row<&S::targetHost>("TargetHost")
            .form(ProjectForm::DialledHost)
            .pack(PackClass::Unlisted)
            .remember<&St::targetHost>(kShared, {LastTargetHost},
                                       {"connection/network/target_host"}),
        Row(connectionModeOnPane(), "ConnMode")
            .remember<&St::connMode>(kShared, {"LastConnMode"},
                                     {"connection/conn_mode", connectionMode}),
        row<&S::useRemoteSerialConfig>("UseRemoteSerialConfig").absent(true),
        // The relay's device and the share's label and guest name identify people: never in
        // a pack.
        row<&S::relayCid>("RelayCid").pack(PackClass::Drop),
        row<&S::relayPortName>("RelayPortName"),
        row<&S::relayPortKey>("RelayPortKey"),
        row<&S::relayShareLabel>("RelayShareLabel").pack(PackClass::Drop),
        row<&S::relayGuestName>("RelayGuestName").pack(PackClass::Drop),
        // The current log file is chosen on this computer; only a new pane and pane 1 at
        // start-up get the remembered (unresolved) name.
        row<&F::LogFileName>(nullptr).remember<&St::logFileName>(AtStart, {}),
    };
    return rows;
}

// State of the window rather than of a pane.
const std::vector<Remembered> &windowFields()
{
    using St = SessionState;
    using K = StoreKey;
    // SettingsService::load() reads every row here, but save() skips the ReadOnly ones. Without
    // that mark, saving the state would put the value read earlier over one written to the store
    // since.
    static const std::vector<Remembered> rows = {
        remembered<&St::recentFiles>({"RecentFiles"}),
        remembered<&St::lastFile>({"LastFile"}),
        remembered<&St::lastLogFile>({"LastLogFile"}),
        remembered<&St::quickConnection>({"QuickSettings/Connection"}),
        remembered<&St::quickReceive>({"QuickSettings/Receive"}),
        remembered<&St::quickSend>({"QuickSettings/Send"}),
        remembered<&St::layoutTabs>({"LastLayoutTabs"}),
        remembered<&St::quickGroupOrder>({"QuickSettings/GroupOrder"}),
        remembered<&St::lastDirectory>({"LastDirectory"}),
        remembered<&St::lastConnectionOpen>({"LastConnectionOpen"}),
        // An older key, only ever read.
        remembered<&St::legacyLogFileName>({"LastLogFileName", K::ReadOnly}),
        // Written by the window's own commands and its settings dialog.
        remembered<&St::restoreLastConnection>({"OpenLastConnection", K::ReadOnly},
                                               {"behavior/restore_last_connection"}),
        remembered<&St::autoReconnect>({"AutoReconnect", K::ReadOnly}, {"behavior/auto_reconnect"}),
    };
    return rows;
}

std::vector<const Remembered *> rememberedFields()
{
    // The vector is made anew on each call, while its pointers lead into the two static tables and
    // stay valid after it is gone.
    std::vector<const Remembered *> fields;
    for (const Remembered &field : windowFields())
        fields.push_back(&field);
    // A row without a twin has an empty member and is left out, as calling its getter would fail.
    // LogFileName does come through although it has no store key, which is why load() and save()
    // test the key themselves.
    for (const PaneField &field : paneFields())
        if (field.remembered.member)
            fields.push_back(&field.remembered);
    return fields;
}

QStringList projectKeys(const PaneField &field)
{
    // Without this test the LogFileName row, which has no project key, would add an empty name to
    // the list.
    if (!field.project.key)
        return {};
    const QString key = QLatin1String(field.project.key);
    // One font takes three keys: LogFont becomes LogFontFamily, LogFontSize and LogFontWeight. The
    // per-user store keeps just the family and the size, so the two formats are not
    // interchangeable.
    if (field.pane.kind == Kind::Font)
        return {key + QLatin1String("Family"), key + QLatin1String("Size"),
                key + QLatin1String("Weight")};
    return {key};
}

const QStringList &projectKeyNames()
{
    // Gathered once, in table order, with a font's three names in place of its single key.
    static const QStringList names = [] {
        QStringList all;
        for (const PaneField &field : paneFields())
            all += projectKeys(field);
        return all;
    }();
    return names;
}

// Overwrites every pane member it hands over, so order matters to callers.
// SettingsService::defaultFormatSettings() sets SendInterval before the call, which works because
// that row has no twin; defaultPortSettings() sets the port name after it, because the remembered
// name would replace it.
void give(const SessionState &state, PaneRecord &pane, Moment moment)
{
    // For NewPane the result is not used, since the test below lets that moment through before
    // looking at the bits.
    const unsigned wanted = moment == Moment::Start ? AtStart : AfterSync;
    for (const PaneField &field : paneFields()) {
        if (!field.remembered.member)
            continue;
        // A new pane takes every field that has a twin; the other moments take the rows with their
        // bit. LogFileName, flagged AtStart, is thus given to a new pane and at Start, and
        // SplitterLeft, flagged ReadBack, to a new pane.
        if (moment != Moment::NewPane && !(field.handover & wanted))
            continue;
        field.pane.set(pane, field.remembered.member.get(state));
    }
}

// The opposite direction of give(), limited to rows with the ReadBack bit. The state is changed in
// place, and the members of other rows keep their values.
void takeBack(SessionState &state, const PaneRecord &pane)
{
    for (const PaneField &field : paneFields())
        if (field.remembered.member && (field.handover & ReadBack))
            field.remembered.member.set(state, field.pane.get(pane));
}

} // namespace StoredFields
