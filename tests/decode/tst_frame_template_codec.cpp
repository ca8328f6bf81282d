/*
 * Checks how frame templates and decoder choices are written to QSettings and read back, including
 * what damaged or hand-edited values turn into. Each test works on an INI file of its own: it
 * saves through FrameTemplateCodec, inspects or overwrites single keys, then loads and compares.
 * The data functions supply the rows for the test of the same name, so a new reading rule usually
 * means one more row. Bad input is expected to give a default or a clamped value while loading
 * still returns a template.
 */
#include "decode/frame_template_codec.h"

#include "support/test_support.h"

#include <QSettings>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Fills a template with settings chosen to survive only an exact round trip: blanks around the
// name, a negative adjustment, a word-swapped length and two fields of different types. A value
// that was dropped and came back as its default would break the comparison in roundTrip.
FrameTemplate sample()
{
    FrameTemplate t;
    t.name = QStringLiteral(" Sensor ");
    t.framing = FramingKind::HeaderFixed;
    t.header = hex("AA55");
    t.length = {4, 2, Endian::WordSwap, LengthScope::AfterField, -3};
    t.fixedLength = 12;
    // Empty on purpose. The default delimiter is 0D 0A, so an empty one must be written as an
    // empty key; if it were left out, loading would bring the default back.
    t.delimiter = QByteArray();
    t.idleGapMs = 35;
    t.trailer = hex("0D");
    t.checksum.kind = ChecksumKind::Crc;
    t.checksum.crc = CrcCatalog::Custom;
    // A 12-bit CRC whose numbers all fit in 12 bits. Loading cuts such values to the width, so a
    // larger one here could not come back equal.
    t.checksum.custom = {12, 0x80F, 0xABC, 0x123, true, false};
    t.checksum.start = 2;
    t.checksum.order = Endian::Big;
    t.maxFrameBytes = 512;
    t.frameTimeoutMs = 250;
    FieldSpec f;
    f.name = QStringLiteral("temp");
    f.offset = 3;
    f.type = FieldType::I16;
    f.endian = Endian::Little;
    f.scale = 0.1;
    f.addend = -40;
    f.decimals = 1;
    f.unit = QStringLiteral("\u00B0C");
    f.labels = QStringLiteral("0=Off;1=On");
    f.whenOffset = 2;
    f.whenValue = 7;
    FieldSpec bits;
    bits.name = QStringLiteral("flags");
    bits.type = FieldType::Bits;
    bits.length = 2;
    // Extreme bit numbers: the codec must return the pair as stored, without checking it against
    // the 2-byte length of the field.
    bits.bitStart = 63;
    bits.bitCount = 64;
    t.fields << f << bits;
    return t;
}

} // namespace

class TestFrameTemplateCodec : public QObject
{
    Q_OBJECT

private:
    testsupport::TempFolder m_folder;
    int m_files = 0;

    // The counter is raised before use, giving t1.ini, t2.ini and so on. A new file for each call
    // keeps keys of one data row from being read by the next.
    std::unique_ptr<QSettings> freshFile()
    {
        return std::make_unique<QSettings>(
            m_folder.filePath(QStringLiteral("t%1.ini").arg(++m_files)), QSettings::IniFormat);
    }

private slots:
    // The same keys must work below a group and at the top level. The prefix is put straight in
    // front of "FrameTemplates", so a non-empty one has to bring its own slash.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("settings") << QStringLiteral("FrameTemplateLibrary/");
        QTest::newRow("project") << QString();
    }

    void roundTrip()
    {
        QFETCH(QString, prefix);
        auto s = freshFile();
        QVERIFY(!FrameTemplateCodec::contains(*s, prefix));
        FrameTemplate plain;
        plain.name = QStringLiteral("Plain");
        const QList<FrameTemplate> list{sample(), plain};
        FrameTemplateCodec::save(*s, prefix, list);
        QVERIFY(FrameTemplateCodec::contains(*s, prefix));
        // The stored text is pinned as well as the round trip, because files already written
        // depend on it: bytes as spaced upper-case hex pairs, polynomials as hex without a prefix,
        // CRC algorithms by catalogue name.
        QCOMPARE(s->value(prefix + "FrameTemplates/Format").toInt(), 1);
        QCOMPARE(s->value(prefix + "FrameTemplates/0/Header").toString(), QStringLiteral("AA 55"));
        QCOMPARE(s->value(prefix + "FrameTemplates/0/ChecksumCustom/Poly").toString(),
                 QStringLiteral("80F"));
        // The algorithm name is written even for a template left at its default checksum settings,
        // so the choice is there when a CRC is switched on later.
        QCOMPARE(s->value(prefix + "FrameTemplates/1/ChecksumCrc").toString(),
                 QStringLiteral("CRC-16/MODBUS"));
        const QList<FrameTemplate> back = FrameTemplateCodec::load(*s, prefix);
        QCOMPARE(back.size(), 2);
        QVERIFY(back.at(0) == list.at(0));
        QVERIFY(back.at(1) == list.at(1));

        // Saving fewer templates leaves no keys of the old ones behind.
        FrameTemplateCodec::save(*s, prefix, {plain});
        s->sync();
        QVERIFY(!s->contains(prefix + "FrameTemplates/1/Name"));
        QVERIFY(!s->contains(prefix + "FrameTemplates/0/Fields/1/Name"));
        QCOMPARE(FrameTemplateCodec::load(*s, prefix).size(), 1);
    }

    // Each row damages one key of a saved template. The key is relative to "FrameTemplates/0/", a
    // leading "-" removes it instead of setting it, and the check is "name=expected text", where
    // the name picks the value that reading() looks at.
    void reading_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("check");
        QTest::newRow("framing 7") << "Framing" << QVariant(7) << "framing=0";
        // Numbers with a range are clamped to the nearest limit, so 100 becomes 64. Text that is
        // no whole number, as in the next row, gives the default 0 and is not rounded to 12.
        QTest::newRow("adjust 100") << "LengthAdjust" << QVariant(100) << "adjust=64";
        QTest::newRow("adjust text") << "LengthAdjust" << QVariant("12.5") << "adjust=0";
        QTest::newRow("decimals -7") << "Fields/0/Decimals" << QVariant(-7) << "decimals=-1";
        QTest::newRow("scale inf") << "Fields/0/Scale" << QVariant("inf") << "scale=1";
        QTest::newRow("scale nan") << "Fields/0/Scale" << QVariant("nan") << "scale=1";
        QTest::newRow("header case and blanks")
            << "Header" << QVariant("aa55 01") << "header=AA5501";
        // Forty digits are 20 bytes; the limit of 16 bytes leaves 32 digits.
        QTest::newRow("header cut to 16")
            << "Header" << QVariant(QString(40, QLatin1Char('1'))) << "header=" + QString(32, '1');
        // A missing key and an empty one differ: the first gives the default CR LF, the second
        // stays empty.
        QTest::newRow("no delimiter key") << "-Delimiter" << QVariant() << "delimiter=0D0A";
        QTest::newRow("empty delimiter") << "Delimiter" << QVariant("") << "delimiter=";
        // Names match without regard to case. An unknown name becomes entry 8, the custom CRC,
        // while a blank one falls back to entry 5, CRC-16/MODBUS.
        QTest::newRow("crc name case") << "ChecksumCrc" << QVariant("crc-32") << "crc=7";
        QTest::newRow("crc name unknown") << "ChecksumCrc" << QVariant("Foo") << "crc=8";
        QTest::newRow("crc name empty") << "ChecksumCrc" << QVariant(" ") << "crc=5";
        // The template has width 8, so 0x1FF keeps its low eight bits, 0xFF. In the next row the
        // text overwrites the stored 0x21, yet 21 is expected: the default polynomial 0x1021 cut
        // to eight bits is also 0x21.
        QTest::newRow("poly masked") << "ChecksumCustom/Poly" << QVariant("1FF") << "poly=FF";
        QTest::newRow("poly unreadable") << "ChecksumCustom/Poly" << QVariant("xyz") << "poly=21";
        QTest::newRow("when value") << "Fields/0/WhenValue" << QVariant(300) << "when=255";
        QTest::newRow("type 13") << "Fields/0/Type" << QVariant(13) << "type=0";
        QTest::newRow("type -1") << "Fields/0/Type" << QVariant(-1) << "type=0";
        // Out-of-range choices fall back to the default of that setting, which need not be 0:
        // order 9 gives 1 and scope 3 gives 2.
        QTest::newRow("order 9") << "ChecksumOrder" << QVariant(9) << "order=1";
        QTest::newRow("scope 3") << "LengthScope" << QVariant(3) << "scope=2";
        QTest::newRow("max frame 2") << "MaxFrameBytes" << QVariant(2) << "max=4";
        QTest::newRow("fields 300") << "Fields/Count" << QVariant(300) << "fields=128";
        // Numbers beyond 32 bits read as the number stored (then clamped), whether the store
        // holds them as numbers or, as a file does, as text; never cut to their low 32 bits.
        QTest::newRow("max frame 3000000000")
            << "MaxFrameBytes" << QVariant(qint64(3000000000)) << "max=4096";
        QTest::newRow("max frame text 3000000000")
            << "MaxFrameBytes" << QVariant("3000000000") << "max=4096";
        // 4294967298 is 2^32 + 2. Cut to 32 bits it would be 2, a valid framing, so the expected 0
        // shows that the range is tested on the full number.
        QTest::newRow("framing 4294967298")
            << "Framing" << QVariant(qint64(4294967298)) << "framing=0";
        QTest::newRow("framing text 4294967298")
            << "Framing" << QVariant("4294967298") << "framing=0";
        QTest::newRow("adjust -4294967295")
            << "LengthAdjust" << QVariant(qint64(-4294967295)) << "adjust=-64";
        QTest::newRow("type 4294967297")
            << "Fields/0/Type" << QVariant(qint64(4294967297)) << "type=0";
        QTest::newRow("fields 4294967297")
            << "Fields/Count" << QVariant(qint64(4294967297)) << "fields=128";
        QTest::newRow("fields text 4294967296")
            << "Fields/Count" << QVariant("4294967296") << "fields=128";
    }

    void reading()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, check);
        auto s = freshFile();
        // A template of defaults with one field, custom width 8, then one key changed.
        FrameTemplate t;
        // The field must exist for the "Fields/0/..." rows to have something to change, and width
        // 8 is what the polynomial rows are masked to.
        t.name = QStringLiteral("T");
        t.checksum.custom.width = 8;
        t.checksum.custom.poly = 0x21;
        t.checksum.custom.init = 0xFF;
        t.fields << FieldSpec();
        FrameTemplateCodec::save(*s, QString(), {t});
        const QString full =
            QStringLiteral("FrameTemplates/0/") + key.mid(key.startsWith('-') ? 1 : 0);
        if (key.startsWith(QLatin1Char('-')))
            s->remove(full);
        else
            s->setValue(full, value);
        const FrameTemplate r = FrameTemplateCodec::load(*s, QString()).value(0);
        const QString name = check.section(QLatin1Char('='), 0, 0);
        const QString want = check.section(QLatin1Char('='), 1);
        QString got;
        // A new check name needs a branch here. Without one, the text stays empty and the row
        // fails wherever it expects a value.
        if (name == QLatin1String("framing"))
            got = QString::number(int(r.framing));
        else if (name == QLatin1String("adjust"))
            got = QString::number(r.length.adjust);
        else if (name == QLatin1String("decimals"))
            got = QString::number(r.fields.value(0).decimals);
        else if (name == QLatin1String("scale"))
            got = QString::number(r.fields.value(0).scale);
        else if (name == QLatin1String("header"))
            got = QString::fromLatin1(r.header.toHex().toUpper());
        else if (name == QLatin1String("delimiter"))
            got = QString::fromLatin1(r.delimiter.toHex().toUpper());
        else if (name == QLatin1String("crc"))
            got = QString::number(int(r.checksum.crc));
        else if (name == QLatin1String("poly"))
            got = QString::number(r.checksum.custom.poly, 16).toUpper();
        else if (name == QLatin1String("when"))
            got = QString::number(r.fields.value(0).whenValue);
        else if (name == QLatin1String("type"))
            got = QString::number(int(r.fields.value(0).type));
        else if (name == QLatin1String("order"))
            got = QString::number(int(r.checksum.order));
        else if (name == QLatin1String("scope"))
            got = QString::number(int(r.length.scope));
        else if (name == QLatin1String("max"))
            got = QString::number(r.maxFrameBytes);
        else if (name == QLatin1String("fields"))
            got = QString::number(r.fields.size());
        QCOMPARE(got, want);
    }

    // The template count is limited to 0..256, and unreadable text counts as 0. 4294967298 would
    // be 2 if cut to 32 bits, hence the 256 expected for it.
    void counts_data()
    {
        QTest::addColumn<QVariant>("count");
        QTest::addColumn<int>("read");
        QTest::newRow("300") << QVariant(300) << 256;
        QTest::newRow("-5") << QVariant(-5) << 0;
        QTest::newRow("x") << QVariant("x") << 0;
        QTest::newRow("2") << QVariant(2) << 2;
        QTest::newRow("4294967296") << QVariant(qint64(4294967296)) << 256;
        QTest::newRow("text 4294967296") << QVariant("4294967296") << 256;
        QTest::newRow("4294967298") << QVariant(qint64(4294967298)) << 256;
    }

    // Only the count is written, so the loader has to build the templates from keys that do not
    // exist.
    void counts()
    {
        QFETCH(QVariant, count);
        QFETCH(int, read);
        auto s = freshFile();
        s->setValue(QStringLiteral("P/FrameTemplates/Count"), count);
        const QList<FrameTemplate> list = FrameTemplateCodec::load(*s, QStringLiteral("P/"));
        QCOMPARE(list.size(), read);
        // Missing templates read as defaults, names empty and not made unique.
        for (const FrameTemplate &t : list)
            QVERIFY(t == FrameTemplate());
    }

    void choice()
    {
        auto s = freshFile();
        DecoderChoice c;
        c.kind = DecoderKind::Template;
        c.templateName = QStringLiteral("Foo");
        c.panelVisible = true;
        FrameTemplateCodec::saveChoice(*s, QStringLiteral("3/Decode"), c);
        QVERIFY(FrameTemplateCodec::loadChoice(*s, QStringLiteral("3/Decode")) == c);
        // A group that was never written reads as the default choice.
        QVERIFY(FrameTemplateCodec::loadChoice(*s, QStringLiteral("LastDecode")) ==
                DecoderChoice());
        // An invalid kind must turn decoding off. 4294967297 would become 1 if cut to 32 bits, so
        // it is tried both as a number and as text.
        for (const QVariant &kind :
             {QVariant(9), QVariant(qint64(4294967297)), QVariant("4294967297")}) {
            s->setValue(QStringLiteral("3/Decode/Kind"), kind);
            QCOMPARE(FrameTemplateCodec::loadChoice(*s, QStringLiteral("3/Decode")).kind,
                     DecoderKind::None);
        }

        FrameTemplate foo;
        foo.name = QStringLiteral("Foo");
        QVERIFY(FrameTemplateCodec::withKnownTemplate(c, {foo}) == c);
        // Template names are compared by exact case, so "foo" is as unknown beside "Foo" as it is
        // in an empty list. The kind and name are then reset, but the panel stays as the user had
        // it.
        DecoderChoice lower = c;
        lower.templateName = QStringLiteral("foo");
        for (const QList<FrameTemplate> &list :
             {QList<FrameTemplate>{}, QList<FrameTemplate>{foo}}) {
            const DecoderChoice got = FrameTemplateCodec::withKnownTemplate(lower, list);
            QCOMPARE(got.kind, DecoderKind::None);
            QVERIFY(got.templateName.isEmpty());
            QVERIFY(got.panelVisible);
        }
        // Only a choice of kind Template is checked against the list; any name left in another
        // kind passes through unchanged.
        DecoderChoice rtu;
        rtu.kind = DecoderKind::ModbusRtu;
        rtu.templateName = QStringLiteral("kept");
        QVERIFY(FrameTemplateCodec::withKnownTemplate(rtu, {}) == rtu);
    }
};

// The test class is declared in a .cpp file with Q_OBJECT, so the moc output has to be included
// after it; without that its meta-object code would not be built.
PELORIN_TEST_MAIN(TestFrameTemplateCodec)
#include "tst_frame_template_codec.moc"
