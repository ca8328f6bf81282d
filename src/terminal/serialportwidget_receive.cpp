// The receive road: from the connection's signals through the router into the display
// queue, which the 20 ms display tick drains into the receive view and the log text; the
// pane's pause and clear, and its text decoders.
#include "terminal/serialportwidget.h"

#include "port/log_writer.h"
#include "port/message_codec.h"
#include "port/wire_text_codec.h"
#include "terminal/receive_renderer.h"

void SerialPortWidget::onReadData() {}

void SerialPortWidget::readUdpSocket() {}

void SerialPortWidget::handleNewMessage(QString peer)
{
    Q_UNUSED(peer);
}

void SerialPortWidget::ingestRx(const QByteArray &bytes, bool holdAllowed, const QString &peer)
{
    Q_UNUSED(bytes);
    Q_UNUSED(holdAllowed);
    Q_UNUSED(peer);
}

void SerialPortWidget::pushByteArray(QByteArray data, bool count, int direction,
                                     const QString &peer)
{
    Q_UNUSED(data);
    Q_UNUSED(count);
    Q_UNUSED(direction);
    Q_UNUSED(peer);
}

void SerialPortWidget::onRefreshDisplay()
{
    saveAutoFeedLine();
    if (m_runState == 0)
        displayPortBuffer(262144);
    refreshAutoFeedDisplay();
}

void SerialPortWidget::displayPortBuffer(qint64 byteBudget)
{
    if (m_displayQueue.isEmpty())
        return;
    const bool streaming = byteBudget >= 0;
    QString logText;
    qint64 count = 0;
    while (!m_displayQueue.isEmpty()) {
        const rxData piece = m_displayQueue.takeFirst();
        count += piece.data.size();
        m_renderer->render(piece);
        // A local echo of typed keys is shown, never logged.
        if (!piece.flag) {
            WireTextDecoder *decoder =
                piece.dir == RxDirection ? m_rxLogDecoder.get() : m_txLogDecoder.get();
            logText += MessageCodec::decodeForLog(piece, m_format, m_logLineStart,
                                                  m_logPendingStamp, m_logHexLineStart, decoder);
        }
        // Checked after the piece, so every tick shows at least one.
        if (streaming && count >= byteBudget)
            break;
    }
    m_renderer->trimToBudget();
    // The find bar's refresh after a drain stands here once the bar searches.
    m_logWriter->appendLine(logText, m_format);
}

void SerialPortWidget::pause() {}

void SerialPortWidget::clear() {}

void SerialPortWidget::resetTextDecoders()
{
    // Partial characters and escape sequences the old objects held are dropped.
    m_renderer->resetDecoders();
    m_rxLogDecoder = WireTextCodecRegistry::createDecoder(m_format.ReceiveEncoding);
    m_txLogDecoder = WireTextCodecRegistry::createDecoder(m_format.SendEncoding);
    m_rxConsoleDecoder = WireTextCodecRegistry::createDecoder(m_format.ReceiveEncoding);
    m_txConsoleDecoder = WireTextCodecRegistry::createDecoder(m_format.SendEncoding);
    m_escapeFilter.reset();
}

QString SerialPortWidget::decodeByteArray(QByteArray bytes, int format, WireTextDecoder *decoder,
                                          int direction)
{
    Q_UNUSED(bytes);
    Q_UNUSED(format);
    Q_UNUSED(decoder);
    Q_UNUSED(direction);
    return {};
}

QString SerialPortWidget::decodeBufferForLog(rxData buffer)
{
    Q_UNUSED(buffer);
    return {};
}
