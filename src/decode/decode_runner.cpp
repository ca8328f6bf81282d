/*
 * Passes received and sent bytes to one stream decoder and emits the frames and request/response
 * pairs it finds. Changes of choice or templates go through resolve, which replaces the decoder
 * only when it has to and sets a hold under which input is dropped. After each ingest or tick a
 * single-shot timer is armed for the decoder's next timeout, so it can act without new bytes. Each
 * decoder numbers its own frames; deliver shifts them into one continuous sequence and stamps the
 * decoder's generation.
 */
#include "decode/decode_runner.h"

#include "decode/frame_splitter.h"
#include "decode/modbus_stream_decoder.h"

DecodeRunner::DecodeRunner(QObject *parent) : QObject(parent), m_timer(this)
{
    registerDecodeMetaTypes();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DecodeRunner::tick);
    m_elapsed.start();
}

DecodeRunner::~DecodeRunner() = default;

void DecodeRunner::setChoice(const DecoderChoice &choice)
{
    if (choice == m_choice)
        return;
    m_choice = choice;
    resolve();
}

void DecodeRunner::setTemplates(const QList<FrameTemplate> &templates,
                                const QHash<QString, QString> &renames)
{
    // Renames map an old name to a new one, and an empty new name turns decoding off. This runs
    // before resolve, which would otherwise look for the old name and report the template missing.
    if (m_choice.kind == DecoderKind::Template && renames.contains(m_choice.templateName)) {
        m_choice.templateName = renames.value(m_choice.templateName);
        if (m_choice.templateName.isEmpty())
            m_choice.kind = DecoderKind::None;
    }
    m_templates = templates;
    resolve();
}

void DecodeRunner::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

void DecodeRunner::setWallClock(std::function<QDateTime()> clock)
{
    m_wallClock = std::move(clock);
}

qint64 DecodeRunner::now() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

void DecodeRunner::reset()
{
    if (m_decoder)
        m_decoder->reset();
    m_timer.stop();
}

QList<DecodedField> DecodeRunner::explain(const DecodedFrame &frame) const
{
    // Frames of an older decoder are never explained by a newer one.
    if (!m_decoder || frame.generation != m_generation)
        return {};
    return m_decoder->explain(frame);
}

int DecodeRunner::nextTimeoutMs() const
{
    // -1 tells arm to stop the timer.
    if (m_hold != Hold::None || !m_decoder)
        return -1;
    return m_decoder->nextTimeoutMs(now());
}

void DecodeRunner::arm()
{
    const int wait = nextTimeoutMs();
    if (wait >= 0)
        m_timer.start(wait);
    else
        m_timer.stop();
}

void DecodeRunner::ingestRx(const QByteArray &bytes, const QString &peer)
{
    ingest(FrameDirection::Rx, bytes, peer);
}

void DecodeRunner::ingestTx(const QByteArray &bytes, const QString &peer)
{
    ingest(FrameDirection::Tx, bytes, peer);
}

void DecodeRunner::ingest(FrameDirection direction, const QByteArray &bytes, const QString &peer)
{
    // Bytes that arrive during a hold are dropped, not queued.
    if (m_hold != Hold::None || !m_decoder || bytes.isEmpty())
        return;
    const QDateTime time = m_wallClock ? m_wallClock() : QDateTime::currentDateTime();
    DecodeOutput out;
    // Timeouts are measured with now(), the clock nextTimeoutMs uses too; the date and time is
    // passed separately.
    m_decoder->ingest(direction, peer, bytes, now(), time, &out);
    deliver(out);
    arm();
}

void DecodeRunner::tick()
{
    if (m_hold != Hold::None || !m_decoder)
        return;
    DecodeOutput out;
    m_decoder->tick(now(), &out);
    deliver(out);
    arm();
}

void DecodeRunner::flush()
{
    if (!m_decoder)
        return;
    // Under a hold nothing is delivered, but the decoder is still reset below.
    if (m_hold == Hold::None) {
        DecodeOutput out;
        m_decoder->flush(&out);
        deliver(out);
    }
    // Buffered bytes and pending requests never outlive a flush.
    reset();
}

void DecodeRunner::resolve()
{
    bool changed = false;
    const FrameTemplate *found = nullptr;
    if (m_choice.kind == DecoderKind::Template) {
        for (const FrameTemplate &t : std::as_const(m_templates)) {
            if (t.name == m_choice.templateName) {
                found = &t;
                break;
            }
        }
        if (found) {
            // An unchanged template keeps its decoder and buffered bytes, so editing another
            // template does not interrupt decoding.
            const bool same = m_activeKind == DecoderKind::Template && m_activeFromTemplate &&
                              m_decoder && m_activeTemplate == *found;
            if (!same) {
                m_decoder = std::make_unique<TemplateStreamDecoder>(*found);
                m_activeKind = DecoderKind::Template;
                m_activeFromTemplate = true;
                m_activeTemplate = *found;
                changed = true;
            }
        } else if (!(m_activeKind == DecoderKind::Template && !m_activeFromTemplate)) {
            // Template kind without a template marks the missing state, so repeated calls do not
            // raise the generation again.
            m_decoder.reset();
            m_activeKind = DecoderKind::Template;
            m_activeFromTemplate = false;
            m_activeTemplate = FrameTemplate();
            changed = true;
        }
    } else if (m_choice.kind != m_activeKind) {
        // For None no case applies and the decoder stays null.
        m_decoder.reset();
        switch (m_choice.kind) {
        case DecoderKind::ModbusRtu:
            m_decoder = std::make_unique<ModbusStreamDecoder>(ModbusStreamDecoder::Variant::Rtu);
            break;
        case DecoderKind::ModbusAscii:
            m_decoder = std::make_unique<ModbusStreamDecoder>(ModbusStreamDecoder::Variant::Ascii);
            break;
        case DecoderKind::ModbusTcp:
            m_decoder = std::make_unique<ModbusStreamDecoder>(ModbusStreamDecoder::Variant::Tcp);
            break;
        default:
            break;
        }
        m_activeKind = m_choice.kind;
        m_activeFromTemplate = false;
        m_activeTemplate = FrameTemplate();
        changed = true;
    }
    if (changed) {
        // The new decoder's numbers continue after the last delivered frame.
        m_numberBase = m_highestDelivered;
        ++m_generation;
        emit generationChanged(m_generation);
    }

    Hold hold = Hold::None;
    QString text;
    if (m_choice.kind == DecoderKind::None)
        hold = Hold::NoDecoder;
    else if (!m_choice.panelVisible)
        hold = Hold::PanelHidden;
    else if (m_choice.kind == DecoderKind::Template && !found)
        hold = Hold::TemplateMissing;
    else if (m_choice.kind == DecoderKind::Template && !found->validate(&text))
        hold = Hold::TemplateInvalid;
    // Validation may have written text even on success; only an invalid template keeps it.
    if (hold != Hold::TemplateInvalid)
        text.clear();
    // setHold returns early when the hold is the same, so a new reason text alone is announced
    // here.
    if (text != m_holdText && hold == m_hold) {
        m_holdText = text;
        emit holdChanged();
        return;
    }
    m_holdText = text;
    setHold(hold);
}

void DecodeRunner::setHold(Hold hold)
{
    if (hold == m_hold)
        return;
    // Forgets a half-received frame, so it cannot join up with bytes that arrive after the hold.
    if (hold != Hold::None) {
        if (m_decoder)
            m_decoder->reset();
        m_timer.stop();
    }
    m_hold = hold;
    emit holdChanged();
}

void DecodeRunner::deliver(DecodeOutput &out)
{
    for (DecodedFrame &frame : out.frames) {
        frame.seq += m_numberBase;
        // 0 means unpaired and must not be shifted into a real number.
        if (frame.pairedSeq != 0)
            frame.pairedSeq += m_numberBase;
        // The maximum keeps the base from falling if frames come out of order.
        m_highestDelivered = qMax(m_highestDelivered, frame.seq);
        frame.generation = m_generation;
    }
    for (PairUpdate &pair : out.pairs) {
        pair.requestSeq += m_numberBase;
        pair.responseSeq += m_numberBase;
    }
    // Frames go out before pairs, so listeners already have the frames a pair refers to.
    if (!out.frames.isEmpty())
        emit framesDecoded(out.frames);
    if (!out.pairs.isEmpty())
        emit framesPaired(out.pairs);
}
