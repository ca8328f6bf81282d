#pragma once

#include "port/port_settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class WireTextDecoder;

// The outcome of encoding one message for sending.
struct EncodeSendResult
{
    QByteArray bytes; // what goes on the wire, checksum included
    QString text;     // the message as the sender keeps it in its send history
    QString error;    // translated reason when the message cannot be sent
    bool ok = false;  // bytes may be sent (also an empty message, which gives none)
};

// Removes terminal escape sequences (CSI and OSC, 7-bit and 8-bit introducers) from a
// received byte stream for the terminal view. The state survives between calls, so a
// sequence split across two reads vanishes all the same; sequences that run too long or
// break off are shown as they came. One per stream; reset it when the stream restarts.
class AnsiEscapeFilter
{
public:
    enum State { TextState, EscapeState, CsiState, OscState, OscEscapeState };

    // The longest CSI and OSC sequences held back before they are shown as they came.
    static constexpr int kMaxCsiHeld = 256;
    static constexpr int kMaxOscHeld = 4096;

    QByteArray process(const QByteArray &in);
    // Back to text; a partial sequence is dropped unseen.
    void reset();

    int state = TextState;
    QByteArray held; // the sequence seen so far, not yet output
    // The previous text byte was 0x80 or above. Then 0x9B and 0x9D are the trail of a
    // multi-byte character (UTF-8 continuation, GBK or Big5 trail), not 8-bit CSI/OSC.
    bool afterHighByte = false;
};

// Stateless helpers between what users type and the wire, and between received
// records and the text of the view and the log. The caller holds every piece of state
// that links one record to the next and passes it by reference.
class MessageCodec
{
public:
    MessageCodec() = delete;

    // Text or hex typed by a user as bytes to send, with line ending, escapes, the
    // send encoding and the checksum of `format`.
    static EncodeSendResult encodeSend(const QString &text, bool hex, const FormatSetting &format);
    // Line feeds converted: 1 LF to CR, 3 CR put before every LF, 4 CR put after every LF;
    // 0 and 2 unchanged. Existing CRs are not looked at.
    static QString applyLineEnding(QString text, _tagLineEndingMode mode);
    static QByteArray applyLineEnding(QByteArray bytes, _tagLineEndingMode mode);
    // Enter in terminal mode: 2 LF, 3 CR LF, 4 LF CR, anything else CR.
    static QByteArray terminalEnterBytes(_tagLineEndingMode mode);
    // The checksum of all bytes appended: 1 SUM8, 2 XOR, 3 CRC-8, 4 CRC-16/MODBUS (low byte
    // first), 5 CRC-32 (least significant byte first). Unchanged for other kinds and for
    // empty bytes.
    static QByteArray appendChecksum(QByteArray bytes, int kind);
    // Each byte as two upper-case hex digits and a blank, the last one too.
    static QString toHexString(const QByteArray &bytes);
    static QByteArray fromHexString(const QString &text);
    // Control characters other than tab, LF and CR become U+25A1, so that they show.
    static QString sanitizeText(QString text);

    // The text to append to the receive view for one record. `prefixLength`, when given,
    // gets the number of characters put in front of the record's own text.
    static QString decodeForUi(const rxData &record, const FormatSetting &format, bool &atLineStart,
                               QDateTime &hexLineStart, QDateTime &lastRecordTime,
                               WireTextDecoder *decoder, int *prefixLength = nullptr);
    // The text to append to the log buffer for one record.
    static QString decodeForLog(const rxData &record, const FormatSetting &format,
                                bool &atLineStart, bool &pendingStamp, QDateTime &hexLineStart,
                                WireTextDecoder *decoder);
    // The bytes as display-safe text, through the caller's decoder when given (so a
    // character split between records is completed), else a temporary one.
    static QString decodeWireText(const QByteArray &bytes, WireTextDecoder *decoder,
                                  const QString &encoding);
    // CR LF and LF CR made LF, then the stamp put after every LF but a final one.
    static QString insertTimeStamp(const QString &text, const QString &stamp);
};
