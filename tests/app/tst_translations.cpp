#include "port/utility.h"
#include "port/wire_text_codec.h"

#include "support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

const QString kCompiled = QStringLiteral(":/i18n/pelorin_zh_CN.qm");

struct TsMessage
{
    QString context;
    QString source;
    QString comment;
    bool numerus = false;
    bool unfinished = false;
    QStringList translations; // one entry, or the numerus forms
    qint64 line = 0;
};

// Reads every message of a Qt Linguist .ts file; `error` gets the parser's complaint.
QList<TsMessage> readTs(const QString &path, QString *error)
{
    QList<TsMessage> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage current;
    bool inMessage = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == u"name" && !inMessage) {
                context = xml.readElementText();
            } else if (name == u"message") {
                current = TsMessage{};
                current.context = context;
                current.numerus = xml.attributes().value(QLatin1String("numerus")) == u"yes";
                current.line = xml.lineNumber();
                inMessage = true;
            } else if (inMessage && name == u"source") {
                current.source = xml.readElementText();
            } else if (inMessage && name == u"comment") {
                current.comment = xml.readElementText();
            } else if (inMessage && name == u"translation") {
                const auto type = xml.attributes().value(QLatin1String("type"));
                current.unfinished =
                    type == u"unfinished" || type == u"vanished" || type == u"obsolete";
                if (!current.numerus)
                    current.translations << xml.readElementText();
            } else if (inMessage && name == u"numerusform") {
                current.translations << xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == u"message") {
            messages << current;
            inMessage = false;
        }
    }
    if (xml.hasError())
        *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return messages;
}

// The sorted placeholders (%1, %L2, %n) of a text.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("%(?:L?\\d+|n)"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

} // namespace

// The Chinese translation that the library carries in its resources: it loads, real texts of
// the program come out in Chinese, and the source .ts leaves no message untranslated.
class TestTranslations : public QObject
{
    Q_OBJECT

private:
    QTranslator m_translator;

private slots:
    void initTestCase()
    {
        QStringList found;
        QDirIterator it(QStringLiteral(":/"), QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        QVERIFY2(found.contains(kCompiled), qPrintable(found.join(u' ')));
        QVERIFY(m_translator.load(kCompiled));
        QVERIFY(!m_translator.isEmpty());
        QVERIFY(QCoreApplication::installTranslator(&m_translator));
    }

    void cleanupTestCase() { QCoreApplication::removeTranslator(&m_translator); }

    void knownTexts_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("parity") << "ConnectionController"
                                << "parity" << -1 << u"校验位"_qs;
        QTest::newRow("stop bits") << "ConnectionController"
                                   << "stop bits" << -1 << u"停止位"_qs;
        QTest::newRow("baud rate") << "ConnectionController"
                                   << "baud rate %1" << -1 << u"波特率 %1"_qs;
        QTest::newRow("modbus function") << "ModbusDecoder"
                                         << "Read Holding Registers" << -1 << u"读保持寄存器"_qs;
        QTest::newRow("plural") << "ModbusDecoder"
                                << "%n register(s)" << 3 << u"3 个寄存器"_qs;
        QTest::newRow("checksum") << "FrameTemplate"
                                  << "Checksum" << -1 << u"校验和"_qs;
        // The backslashes are literal characters the user types.
        QTest::newRow("escape") << "MessageCodec"
                                << "\\x must be followed by two hex digits, as in \\x1B." << -1
                                << u"\\x 后面必须跟两位十六进制数字，如 \\x1B。"_qs;
    }

    void knownTexts()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(int, n);
        QFETCH(QString, expected);
        const QByteArray c = context.toUtf8();
        const QByteArray s = source.toUtf8();
        QCOMPARE(QCoreApplication::translate(c.constData(), s.constData(), nullptr, n), expected);
    }

    // Texts produced by the code itself, so a context name that drifted from the .ts shows.
    void codeTextsComeOutTranslated()
    {
        QCOMPARE(QuotaText::formatBytes(5), u"5 字节"_qs);
        QCOMPARE(QuotaText::formatBytes(1), u"1 字节"_qs);
        const auto result = WireTextCodecRegistry::encode(u"温度", QStringLiteral("ISO-8859-1"));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, u"字符“温”无法按 ISO-8859-1 编码。请更改编码或修改消息。"_qs);
    }

    // Every message of the source file is translated, keeps its placeholders, and the
    // compiled file in the resources carries that translation (so it is not stale).
    void everyMessageIsTranslated()
    {
        const QString dir = qEnvironmentVariable("PELORIN_SOURCE_DIR");
        QVERIFY2(!dir.isEmpty(), "PELORIN_SOURCE_DIR is not set");
        QString error;
        const QList<TsMessage> messages =
            readTs(dir + QStringLiteral("/resources/translations/pelorin_zh_CN.ts"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(messages.size() > 100);
        QStringList problems;
        for (const TsMessage &m : messages) {
            // Concatenated: the source text may hold placeholders of its own.
            const QString where = m.context + QStringLiteral(" \"") + m.source +
                                  QStringLiteral("\" (line %1)").arg(m.line);
            if (m.unfinished || m.translations.isEmpty() ||
                std::any_of(m.translations.cbegin(), m.translations.cend(),
                            [](const QString &t) { return t.isEmpty(); })) {
                problems << where + QStringLiteral(": untranslated");
                continue;
            }
            for (const QString &t : m.translations) {
                if (placeholders(t) != placeholders(m.source))
                    problems << where + QStringLiteral(": placeholders differ in \"%1\"").arg(t);
            }
            const QByteArray c = m.context.toUtf8();
            const QByteArray s = m.source.toUtf8();
            const QByteArray d = m.comment.toUtf8();
            const QString compiled = m_translator.translate(
                c.constData(), s.constData(), m.comment.isEmpty() ? nullptr : d.constData(),
                m.numerus ? 2 : -1);
            if (compiled.isEmpty())
                problems << where + QStringLiteral(": missing from the compiled translation");
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

PELORIN_TEST_MAIN(TestTranslations)
#include "tst_translations.moc"
