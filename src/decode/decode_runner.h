#pragma once

#include "decode/decoded_frame.h"
#include "decode/frame_template.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

// Connects one port to one decoder: keeps the port's decoder choice and the template list,
// builds the Modbus or template decoder the choice calls for, feeds it the port's bytes with
// time stamps from its clocks, calls it back at its next deadline from one single-shot
// timer, renumbers what it produces so numbers rise for the runner's whole life, and says
// why it holds when it cannot decode. It never writes to the port.
class DecodeRunner : public QObject
{
    Q_OBJECT

public:
    enum class Hold { None, NoDecoder, PanelHidden, TemplateMissing, TemplateInvalid };
    Q_ENUM(Hold)

    explicit DecodeRunner(QObject *parent = nullptr);
    ~DecodeRunner() override;

    const DecoderChoice &choice() const { return m_choice; }
    const QList<FrameTemplate> &templates() const { return m_templates; }
    Hold hold() const { return m_hold; }
    const QString &holdText() const { return m_holdText; }
    quint32 generation() const { return m_generation; }

    void setChoice(const DecoderChoice &choice);
    void setTemplates(const QList<FrameTemplate> &templates,
                      const QHash<QString, QString> &renames);
    // An empty function object restores the default clock (monotonic milliseconds since
    // construction) or wall clock (the current local date and time).
    void setClock(std::function<qint64()> clock);
    void setWallClock(std::function<QDateTime()> clock);
    qint64 now() const;

    void reset();
    QList<DecodedField> explain(const DecodedFrame &frame) const;
    int nextTimeoutMs() const;
    void arm();

public slots:
    void ingestRx(const QByteArray &bytes, const QString &peer);
    void ingestTx(const QByteArray &bytes, const QString &peer);
    void flush();
    void tick();

signals:
    void framesDecoded(const QList<DecodedFrame> &frames);
    void framesPaired(const QList<PairUpdate> &pairs);
    void generationChanged(uint generation);
    void holdChanged();

private:
    void resolve();
    void setHold(Hold hold);
    void deliver(DecodeOutput &out);
    void ingest(FrameDirection direction, const QByteArray &bytes, const QString &peer);

    DecoderChoice m_choice;
    QList<FrameTemplate> m_templates;
    std::unique_ptr<FrameDecoder> m_decoder;
    DecoderKind m_activeKind = DecoderKind::None;
    bool m_activeFromTemplate = false;
    FrameTemplate m_activeTemplate;
    Hold m_hold = Hold::NoDecoder;
    QString m_holdText;
    quint32 m_generation = 0;
    qint64 m_numberBase = 0;
    qint64 m_highestDelivered = 0;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    std::function<qint64()> m_clock;
    std::function<QDateTime()> m_wallClock;
};
