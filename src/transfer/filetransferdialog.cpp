/*
 * Collects the choices for one file transfer and leaves the transfer itself to others. The
 * constructor builds the form from the direction and the connection settings, fills it from the
 * stored choices and only then connects the signals. After that refreshEnabledState() works out,
 * whenever protocol or path changes, which rows show and whether OK can be pressed. Pressing OK
 * stores the choices and closes the dialog, while getters such as config() and path() read the
 * widgets directly.
 */
#include "transfer/filetransferdialog.h"

#include "port/config.h"
#include "port/settings_file.h"
#include "ui/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Changing one of these names loses what users have stored under it. Sending and receiving have a
// folder key each, so neither overwrites the other's folder.
const char kProtocolKey[] = "LastTransferProtocol";
const char kSendDirKey[] = "LastTransferSendDir";
const char kRecvDirKey[] = "LastTransferRecvDir";
const char kSizeCapKey[] = "TransferRecvSizeCapMiB";

QSettings userSettings()
{
    // QSettings cannot be copied. Returning the unnamed object builds it directly in the caller's
    // place; a named local variable would not compile.
    return QSettings(QString::fromLatin1(AppId::kOrganisation),
                     QString::fromLatin1(AppId::kApplication));
}

QString downloadsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

const char *folderKey(XferDirection direction)
{
    return direction == XferDirection::Receive ? kRecvDirKey : kSendDirKey;
}

QString parityChar(const QString &text)
{
    // Shortens a word to its first letter for the compact notation, so "Even" becomes "E"; a
    // single character or an empty text passes unchanged.
    return text.size() <= 1 ? text : text.left(1);
}

// The variants that carry neither file name nor length; the hints and the name and limit rows
// depend on this.
bool isXmodem(XferProtocol p)
{
    return p == XferProtocol::Xmodem || p == XferProtocol::XmodemCrc || p == XferProtocol::Xmodem1K;
}

} // namespace

QString FileTransferDialog::connectionSummary(const Settings &s)
{
    switch (s.mode) {
    case SerialPortMode: {
        // Stays in place for any value other than 1 and 2.
        QString flow = tr("no flow control");
        if (s.flowControl == 1)
            flow = tr("RTS/CTS");
        else if (s.flowControl == 2)
            flow = tr("XON/XOFF");
        // A port COM3 at 115200 with 8 data bits, parity "None", 1 stop bit and flow control 1
        // reads "COM3 · 115200 8N1 · RTS/CTS".
        return QStringLiteral("%1 · %2 %3%4%5 · %6")
            .arg(s.name)
            .arg(s.baudRate)
            .arg(s.dataBitsText, parityChar(s.parityText), s.stopBitsText, flow);
    }
    case TcpServerMode:
        return tr("TCP server, port %1").arg(s.targetPort);
    case TcpClientMode:
        return QStringLiteral("TCP %1:%2").arg(s.targetHost).arg(s.targetPort);
    case Rfc2217ClientMode:
        return QStringLiteral("RFC 2217 %1:%2 · %3 %4%5%6")
            .arg(s.targetHost)
            .arg(s.targetPort)
            .arg(s.baudRate)
            .arg(s.dataBitsText, parityChar(s.parityText), s.stopBitsText);
    default:
        // Any other mode leaves the summary label blank.
        return QString();
    }
}

QString FileTransferDialog::storedFolder(XferDirection direction)
{
    // The downloads folder serves until a folder has been stored for this direction.
    return userSettings().value(QLatin1String(folderKey(direction)), downloadsFolder()).toString();
}

FileTransferDialog::FileTransferDialog(XferDirection direction, const Settings &settings,
                                       const QStringList &clients, const QString &peer,
                                       QWidget *parent)
    : QDialog(parent), m_direction(direction), m_settings(settings)
{
    const bool receive = direction == XferDirection::Receive;
    setWindowTitle(receive ? tr("Receive File") : tr("Send File"));

    auto *layout = new QVBoxLayout(this);
    auto *summary = new QLabel(connectionSummary(settings), this);
    summary->setObjectName(QStringLiteral("connectionSummary"));
    summary->setStyleSheet(QStringLiteral("QLabel { color: palette(mid); }"));
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(summary);

    auto *form = new QFormLayout;
    m_protocol = new QComboBox(this);
    m_protocol->setObjectName(QStringLiteral("protocolCombo"));
    // Each entry carries its enum value, and both protocol() and the stored choice go by that
    // value. Entries can change places freely, but renumbering the enum would change what a stored
    // choice means.
    m_protocol->addItem(tr("XMODEM (128 bytes, checksum)"), int(XferProtocol::Xmodem));
    m_protocol->addItem(tr("XMODEM-CRC (128 bytes, CRC-16)"), int(XferProtocol::XmodemCrc));
    m_protocol->addItem(tr("XMODEM-1K (1024 bytes)"), int(XferProtocol::Xmodem1K));
    m_protocol->addItem(tr("YMODEM"), int(XferProtocol::Ymodem));
    m_protocol->addItem(tr("YMODEM-G (streaming, no retries)"), int(XferProtocol::YmodemG));
    form->addRow(tr("Protocol:"), m_protocol);

    m_blockSize = new QComboBox(this);
    m_blockSize->setObjectName(QStringLiteral("blockSizeCombo"));
    // The first entry is the one selected at the start, so 1024 is the default.
    m_blockSize->addItem(QStringLiteral("1024"), 1024);
    m_blockSize->addItem(QStringLiteral("128"), 128);
    m_blockSizeLabel = new QLabel(tr("Block size:"), this);
    form->addRow(m_blockSizeLabel, m_blockSize);

    auto *pathRow = new QHBoxLayout;
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("pathEdit"));
    auto *browseButton = new QPushButton(tr("Browse..."), this);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(browseButton);
    form->addRow(receive ? tr("Save into:") : tr("File:"), pathRow);

    m_saveAs = new QLineEdit(this);
    m_saveAs->setObjectName(QStringLiteral("saveAsEdit"));
    m_saveAsLabel = new QLabel(tr("Save as:"), this);
    form->addRow(m_saveAsLabel, m_saveAs);

    m_sizeCap = new QSpinBox(this);
    m_sizeCap->setObjectName(QStringLiteral("sizeCapSpin"));
    m_sizeCap->setRange(0, 65536);
    // Shown in place of the number at the minimum, 0, which config() passes on as a cap of 0.
    m_sizeCap->setSpecialValueText(tr("no limit"));
    // One unit is 1048576 bytes, so 100 becomes 104857600 in config().
    m_sizeCap->setSuffix(tr(" MB"));
    m_sizeCapLabel = new QLabel(tr("Stop after (MB):"), this);
    form->addRow(m_sizeCapLabel, m_sizeCap);

    m_client = new QComboBox(this);
    m_client->setObjectName(QStringLiteral("clientCombo"));
    m_client->addItems(clients);
    // A peer that is not in the list leaves the first client selected.
    if (!peer.isEmpty())
        m_client->setCurrentText(peer);
    // With fewer than two clients there is nothing to choose.
    m_client->setEnabled(clients.size() >= 2);
    m_clientLabel = new QLabel(tr("Client:"), this);
    form->addRow(m_clientLabel, m_client);
    const bool server = settings.mode == TcpServerMode;
    // Only a TCP server shows this row, and peer() relies on that to tell whether a client
    // applies.
    m_client->setVisible(server);
    m_clientLabel->setVisible(server);
    layout->addLayout(form);

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("hintLabel"));
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(QStringLiteral("QLabel { color: palette(mid); }"));
    layout->addWidget(m_hint);
    m_keepOpen = new QCheckBox(tr("Keep this window open afterwards"), this);
    m_keepOpen->setChecked(false);
    layout->addWidget(m_keepOpen);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(receive ? tr("Receive") : tr("Send"));
    layout->addWidget(m_buttons);

    QSettings store = userSettings();
    const int remembered =
        store.value(QLatin1String(kProtocolKey), int(XferProtocol::Ymodem)).toInt();
    // findData() gives -1 for a stored number that matches no entry; YMODEM then takes its place.
    const int index = m_protocol->findData(remembered);
    m_protocol->setCurrentIndex(index >= 0 ? index
                                           : m_protocol->findData(int(XferProtocol::Ymodem)));
    // When sending, the path starts empty, so OK stays disabled until a file is named.
    if (receive) {
        m_path->setText(storedFolder(direction));
        m_saveAs->setText(QStringLiteral("received.bin"));
    }
    // The spin box pulls a stored value outside its range to the nearest end.
    m_sizeCap->setValue(store.value(QLatin1String(kSizeCapKey), 100).toInt());

    // Connected only after the fields are filled, so loading them does not run the refresh on a
    // half-filled form; the one call below covers it all.
    connect(browseButton, &QPushButton::clicked, this, &FileTransferDialog::browse);
    connect(m_protocol, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &FileTransferDialog::refreshEnabledState);
    connect(m_path, &QLineEdit::textChanged, this, &FileTransferDialog::refreshEnabledState);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &FileTransferDialog::storeAndAccept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    refreshEnabledState();
    // Comes after the refresh, so that the height matches the rows now shown.
    resize(520, sizeHint().height());
}

XferProtocol FileTransferDialog::protocol() const
{
    return XferProtocol(m_protocol->currentData().toInt());
}

bool FileTransferDialog::flowOk() const
{
    // Among serial ports only RTS/CTS passes; XON/XOFF does not. Every other mode passes whatever
    // its flow control setting says.
    return m_settings.mode != SerialPortMode || m_settings.flowControl == 1;
}

XferConfig FileTransferDialog::config() const
{
    XferConfig c;
    c.protocol = protocol();
    c.direction = m_direction;
    // Passed on even while the box is disabled for the chosen protocol.
    c.blockSize = m_blockSize->currentData().toInt();
    // 64 bits: the largest limit, 65536 MB, does not fit in 32.
    c.receiveCapBytes = m_sizeCap->value() < 1 ? 0 : qint64(m_sizeCap->value()) * 1048576;
    return c;
}

QString FileTransferDialog::path() const
{
    // A path of blanks only counts as empty, which keeps OK disabled.
    return m_path->text().trimmed();
}

QString FileTransferDialog::saveAsName() const
{
    const QString name = m_saveAs->text().trimmed();
    // A blank field falls back to the default, so the result is never empty.
    return name.isEmpty() ? QStringLiteral("received.bin") : name;
}

QString FileTransferDialog::protocolHint() const
{
    const XferProtocol p = protocol();
    // Can be reached although the list entry is disabled, because the constructor selects a
    // remembered YMODEM-G without asking for flow control.
    if (p == XferProtocol::YmodemG && !flowOk())
        return tr("YMODEM-G does not resend anything, so it needs hardware flow control "
                  "(RTS/CTS). This connection has none: a single error would abandon the whole "
                  "transfer.");
    // Must precede the plain XMODEM check below, which would otherwise catch receiving too. As an
    // example of the padding, 200 bytes sent in 128-byte blocks arrive as 256.
    if (isXmodem(p) && m_direction == XferDirection::Receive)
        return tr("XMODEM carries no file name or length, so you must supply the name, and the "
                  "received file is always padded up to a whole number of blocks.");
    if (isXmodem(p))
        return tr("XMODEM carries no file name or length. The device will receive the data "
                  "padded up to a whole number of blocks.");
    return QString();
}

void FileTransferDialog::refreshEnabledState()
{
    const bool ok = flowOk();
    // Single entries can be disabled only through a standard item model; with another model the
    // cast gives null and the step is skipped.
    if (auto *model = qobject_cast<QStandardItemModel *>(m_protocol->model())) {
        if (QStandardItem *item = model->item(m_protocol->findData(int(XferProtocol::YmodemG))))
            item->setEnabled(ok);
    }
    const XferProtocol p = protocol();
    // The two XMODEM variants left out work with 128-byte blocks only.
    const bool blocks =
        p == XferProtocol::Xmodem1K || p == XferProtocol::Ymodem || p == XferProtocol::YmodemG;
    m_blockSize->setEnabled(blocks);
    m_blockSizeLabel->setEnabled(blocks);
    // YMODEM sends the name and length itself, so only an XMODEM receive needs a name and a limit
    // from the user.
    const bool named = m_direction == XferDirection::Receive && isXmodem(p);
    m_saveAs->setVisible(named);
    m_saveAsLabel->setVisible(named);
    m_sizeCap->setVisible(named);
    m_sizeCapLabel->setVisible(named);
    const QString hint = protocolHint();
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());

    bool accept = !path().isEmpty();
    // Sending needs an existing regular file, so a folder or a mistyped name keeps OK disabled.
    // For receiving, any text that is not blank is enough here.
    if (accept && m_direction == XferDirection::Send)
        accept = QFileInfo(path()).isFile();
    // Disabling the list entry does not deselect it, so a YMODEM-G choice already made has to be
    // stopped here as well.
    if (p == XferProtocol::YmodemG)
        accept = accept && ok;
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(accept);
}

void FileTransferDialog::browse()
{
    const QString start = path().isEmpty() ? storedFolder(m_direction) : path();
    QString picked;
    if (m_direction == XferDirection::Receive)
        picked = Prompts::instance().existingDirectory(this, tr("Save into"), start);
    else
        picked = Prompts::instance().openFileName(this, tr("File to send"), start, QString());
    // An empty result means nothing was picked, and the path typed so far must stay.
    if (picked.isEmpty())
        return;
    // Setting the text emits textChanged, which runs refreshEnabledState(), so OK follows without
    // a call here.
    m_path->setText(picked);
    if (m_direction == XferDirection::Send)
        m_saveAs->setText(QFileInfo(picked).fileName());
}

bool FileTransferDialog::keepOpenAfterwards() const
{
    return m_keepOpen->isChecked();
}

QString FileTransferDialog::peer() const
{
    // isVisible() would be false for every widget once the dialog has closed. isVisibleTo()
    // ignores that and tells only whether the row itself was hidden, so the client can still be
    // read after OK.
    return m_client->isVisibleTo(this) ? m_client->currentText() : QString();
}

// OK leads here instead of straight to accept(); Cancel goes to reject() and stores nothing.
void FileTransferDialog::storeAndAccept()
{
    QSettings settings = userSettings();
    // For sending, the folder around the file is kept: /data/fw.bin stores /data.
    const QString folder =
        m_direction == XferDirection::Receive ? m_path->text() : QFileInfo(path()).absolutePath();
    SettingsFile::update(settings, [&](QSettings &store) {
        store.setValue(QLatin1String(kProtocolKey), int(protocol()));
        // Only this direction's key is written; the other folder keeps its value.
        store.setValue(QLatin1String(folderKey(m_direction)), folder);
        // Stored even while the row is hidden, in which case it is the value loaded at the start
        // or last set while the row was shown.
        store.setValue(QLatin1String(kSizeCapKey), m_sizeCap->value());
    });
    accept();
}
