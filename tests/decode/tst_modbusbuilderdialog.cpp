/*
 * Drives the Modbus request dialog through its widgets, checking that the chosen protocol,
 * function and field values turn into the right frame text, error text, row visibility and button
 * states. A small wrapper finds the widgets by object name, and every test builds its own wrapper,
 * so no dialog state passes from one test to the next. Most tests set inputs and read the preview
 * back at once, without showing the dialog. The last test goes further: it turns the preview into
 * bytes, sends them over a serial port pair to a running server, and feeds both directions to the
 * stream decoder to judge the answer.
 */
#include "decode/modbusbuilderdialog.h"

#include "decode/modbus_stream_decoder.h"

#include "support/test_support.h"

#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSpinBox>

namespace {

// A builder with its inputs reachable by object name, the way a user sees them.
struct Builder
{
    // Held by value, so the widget pointers handed out below are valid only as long as this
    // Builder lives.
    ModbusBuilderDialog dialog;

    // Looks the widget up by both type and object name among all descendants, on each call. A
    // renamed widget or a changed type ends the whole test program through qFatal, so callers can
    // use the result without a null check.
    template <typename T> T *child(const char *name)
    {
        T *w = dialog.findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    QComboBox *protocol() { return child<QComboBox>("cbProtocol"); }
    QComboBox *function() { return child<QComboBox>("cbFunction"); }
    QSpinBox *slave() { return child<QSpinBox>("sbSlaveId"); }
    QSpinBox *address() { return child<QSpinBox>("sbAddress"); }
    QSpinBox *quantity() { return child<QSpinBox>("sbQuantity"); }
    QComboBox *coil() { return child<QComboBox>("cbCoilValue"); }
    QLineEdit *values() { return child<QLineEdit>("leValues"); }
    // The preview is the frame as spaced hex bytes in both protocols. An empty string means that
    // the current inputs give no frame, and the tests below rely on that meaning.
    QString preview() { return child<QLineEdit>("lePreview")->text(); }
    QString asciiPreview() { return child<QLineEdit>("leAsciiPreview")->text(); }
    QString error() { return child<QLabel>("errorLabel")->text(); }
    QPushButton *copy() { return child<QPushButton>("btnCopy"); }
    QPushButton *insert() { return child<QPushButton>("btnInsert"); }

    // Selects by item data, which is the decimal function code, not by row or label: the entry
    // labelled "10" is reached with 16. A code that is not in the list makes findData return -1,
    // which clears the selection.
    void setFunction(int code) { function()->setCurrentIndex(function()->findData(code)); }
    // Shown to the user: a hidden widget reports false here even while the dialog is hidden.
    bool shown(const char *name) { return !child<QWidget>(name)->isHidden(); }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data supplies the rows for
// the slot of the same name, which then runs once per row.
class TestModbusBuilderDialog : public QObject
{
    Q_OBJECT

private slots:
    // Pins the dialog's opening state: texts, ranges, defaults and the first preview. Other tests
    // change only some inputs and depend on these defaults for the rest, for example slave 1,
    // address 0 and quantity 1.
    void form()
    {
        Builder b;
        QCOMPARE(b.dialog.windowTitle(), QStringLiteral("Modbus Request Builder"));
        QCOMPARE(b.protocol()->count(), 2);
        QCOMPARE(b.protocol()->itemText(0), QStringLiteral("Modbus RTU"));
        QCOMPARE(b.protocol()->itemText(1), QStringLiteral("Modbus ASCII"));
        QCOMPARE(b.protocol()->currentIndex(), 0);

        // Labels carry the code in hex while the item data holds the number itself, so "0F" pairs
        // with 15 and "10" with 16.
        const QList<std::pair<QString, int>> functions = {
            {QStringLiteral("01  Read Coils"), 1},
            {QStringLiteral("02  Read Discrete Inputs"), 2},
            {QStringLiteral("03  Read Holding Registers"), 3},
            {QStringLiteral("04  Read Input Registers"), 4},
            {QStringLiteral("05  Write Single Coil"), 5},
            {QStringLiteral("06  Write Single Register"), 6},
            {QStringLiteral("0F  Write Multiple Coils"), 15},
            {QStringLiteral("10  Write Multiple Registers"), 16},
        };
        QCOMPARE(b.function()->count(), functions.size());
        for (int i = 0; i < functions.size(); ++i) {
            QCOMPARE(b.function()->itemText(i), functions.at(i).first);
            QCOMPARE(b.function()->itemData(i).toInt(), functions.at(i).second);
        }
        // The dialog opens on function 3, not on the first entry of the list.
        QCOMPARE(b.function()->currentData().toInt(), 3);

        QCOMPARE(b.slave()->minimum(), 0);
        QCOMPARE(b.slave()->maximum(), 247);
        QCOMPARE(b.slave()->value(), 1);
        QCOMPARE(b.slave()->toolTip(), QStringLiteral("0 is the broadcast address"));
        QCOMPARE(b.address()->maximum(), 65535);
        QCOMPARE(b.address()->value(), 0);
        // The address is shown in decimal, unlike the register values, which are typed in HEX.
        QCOMPARE(b.address()->displayIntegerBase(), 10);
        QCOMPARE(b.quantity()->minimum(), 1);
        QCOMPARE(b.quantity()->value(), 1);
        QCOMPARE(b.coil()->itemText(0), QStringLiteral("ON  (FF 00)"));
        QCOMPARE(b.coil()->itemData(0).toInt(), 1);
        QCOMPARE(b.coil()->itemText(1), QStringLiteral("OFF (00 00)"));
        QCOMPARE(b.coil()->itemData(1).toInt(), 0);
        QCOMPARE(b.coil()->currentIndex(), 0);
        QCOMPARE(b.child<QGroupBox>("previewGroup")->title(), QStringLiteral("Request frame"));
        QCOMPARE(b.copy()->text(), QStringLiteral("Copy HEX"));
        QCOMPARE(b.insert()->text(), QStringLiteral("Insert to Send Area"));
        QCOMPARE(b.child<QPushButton>("btnClose")->text(), QStringLiteral("Close"));
        QVERIFY(b.child<QLineEdit>("lePreview")->isReadOnly());
        QVERIFY(b.child<QLineEdit>("leAsciiPreview")->isReadOnly());
        QVERIFY(b.child<QLabel>("errorLabel")->wordWrap());
        QCOMPARE(b.child<QLabel>("errorLabel")->styleSheet(), QStringLiteral("color: red;"));
        // The lookup is the whole check here: child() aborts if a label is missing, so the result
        // can be dropped.
        for (const char *label : {"labelProtocol", "labelSlave", "labelFunction", "labelAddress",
                                  "labelQuantity", "labelCoilValue", "labelValues"})
            b.child<QLabel>(label);

        // At opening: the default read request, and the ASCII form when switched.
        QCOMPARE(b.preview(), QStringLiteral("01 03 00 00 00 01 84 0A"));
        QVERIFY(b.copy()->isEnabled());
        QVERIFY(b.insert()->isEnabled());
        QVERIFY(!b.shown("leAsciiPreview"));
        b.protocol()->setCurrentIndex(1);
        // Each character of the ASCII frame appears as its own byte: 3A is the colon, 30 31 is
        // "01", and 0D 0A ends the frame. The check value FB is the two's complement of the byte
        // sum, 01 + 03 + 00 + 00 + 00 + 01 = 05, and 100 - 05 = FB in hex.
        QCOMPARE(b.preview(), QStringLiteral("3A 30 31 30 33 30 30 30 30 30 30 30 31 46 42 0D 0A"));
        QCOMPARE(b.asciiPreview(), QStringLiteral(":010300000001FB<CR><LF>"));
        QVERIFY(b.shown("leAsciiPreview"));
        // A frame longer than the box shows from its first byte.
        QCOMPARE(b.child<QLineEdit>("lePreview")->cursorPosition(), 0);
        // Going back to RTU must empty the ASCII line as well as hide it, so no old frame text
        // stays behind.
        b.protocol()->setCurrentIndex(0);
        QCOMPARE(b.asciiPreview(), QString());
        QVERIFY(!b.shown("leAsciiPreview"));
    }

    // Which rows each function shows, its quantity limit and its placeholder.
    void rowsPerFunction_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<bool>("quantity");
        QTest::addColumn<bool>("coil");
        QTest::addColumn<bool>("values");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("placeholder");
        const QString none;
        const QString coils = QStringLiteral("Coil states 0/1, e.g. 1 0 1 1");
        const QString regs = QStringLiteral("Register values in HEX, e.g. 000A 0102");
        const QString reg = QStringLiteral("Register value in HEX, e.g. 000A");
        QTest::newRow("01") << 1 << true << false << false << 2000 << none;
        QTest::newRow("02") << 2 << true << false << false << 2000 << none;
        QTest::newRow("03") << 3 << true << false << false << 125 << none;
        QTest::newRow("04") << 4 << true << false << false << 125 << none;
        // The write functions hide the quantity box and leave its limit alone. The 125 expected in
        // these four rows is the limit already in place for function 3, which is selected when a
        // fresh dialog opens.
        QTest::newRow("05") << 5 << false << true << false << 125 << none;
        QTest::newRow("06") << 6 << false << false << true << 125 << reg;
        QTest::newRow("0F") << 15 << false << false << true << 125 << coils;
        QTest::newRow("10") << 16 << false << false << true << 125 << regs;
    }

    void rowsPerFunction()
    {
        QFETCH(int, function);
        QFETCH(bool, quantity);
        QFETCH(bool, coil);
        QFETCH(bool, values);
        QFETCH(int, maximum);
        QFETCH(QString, placeholder);
        Builder b;
        // For row "03" this selects what is already current, so no change signal fires and the row
        // checks the state set up at construction.
        b.setFunction(function);
        QCOMPARE(b.shown("labelQuantity"), quantity);
        QCOMPARE(b.shown("sbQuantity"), quantity);
        QCOMPARE(b.shown("labelCoilValue"), coil);
        QCOMPARE(b.shown("cbCoilValue"), coil);
        QCOMPARE(b.shown("labelValues"), values);
        QCOMPARE(b.shown("leValues"), values);
        QCOMPARE(b.quantity()->maximum(), maximum);
        // Functions without values leave the placeholder as it was (empty from the start).
        QCOMPARE(b.values()->placeholderText(), placeholder);
    }

    // The requests and refusals a user meets, one row each. `values` is typed into the
    // Values box before the function is chosen, so hidden text is covered too.
    void edgeCases_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("slave");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<int>("coil");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("error");
        // Serves as the empty text in the value, preview and error columns. A row expects either a
        // preview or an error, and the other one stays empty.
        const QString none;
        // The frame reads as slave 01, function 03, address 00 00, quantity 00 01, then the CRC
        // with its low byte first.
        QTest::newRow("read holding registers")
            << 0 << 3 << 1 << 0 << 1 << 0 << none << "01 03 00 00 00 01 84 0A" << none;
        // 2000 is 07 D0 in hex, sent high byte first. It is also the largest quantity that the box
        // accepts for this function.
        QTest::newRow("read coils, quantity 2000")
            << 0 << 1 << 1 << 0 << 2000 << 0 << none << "01 01 00 00 07 D0 3F A6" << none;
        QTest::newRow("broadcast")
            << 0 << 3 << 0 << 0 << 1 << 0 << none << "00 03 00 00 00 01 85 DB" << none;
        // The coil column is the row index of the combo box, not the coil's state: index 1 is OFF
        // and gives 00 00, while index 0 is ON and gives FF 00.
        QTest::newRow("write single coil off")
            << 0 << 5 << 1 << 0 << 1 << 1 << none << "01 05 00 00 00 00 CD CA" << none;
        QTest::newRow("write single register, one piece") << 0 << 6 << 1 << 0 << 1 << 0 << "000A"
                                                          << "01 06 00 00 00 0A 09 CD" << none;
        // A blank separates values, so "00 0A" counts as two registers and not as the two bytes of
        // one.
        QTest::newRow("write single register, two pieces")
            << 0 << 6 << 1 << 0 << 1 << 0 << "00 0A" << none
            << "Write Single Register takes exactly one value.";
        QTest::newRow("write single register, no value")
            << 0 << 6 << 1 << 0 << 1 << 0 << none << none
            << "Write Single Register needs exactly one value.";
        // The comma and the blank together act as one separator. The count comes from the text,
        // not from the quantity box, which is 1 here: two values give quantity 00 02 and byte
        // count 04.
        QTest::newRow("write registers, comma and blank")
            << 0 << 16 << 1 << 0 << 1 << 0 << "000A, 0102"
            << "01 10 00 00 00 02 04 00 0A 01 02 53 FC" << none;
        QTest::newRow("write registers, 17 bits") << 0 << 16 << 1 << 0 << 1 << 0 << "1FFFF" << none
                                                  << "\"1FFFF\" is not a 16-bit HEX value.";
        // An empty box yields zero registers, which is refused by the count limit and not as a bad
        // value.
        QTest::newRow("write registers, none") << 0 << 16 << 1 << 0 << 1 << 0 << none << none
                                               << "Register count must be between 1 and 123.";
        QTest::newRow("write registers, markup stays text")
            << 0 << 16 << 1 << 0 << 1 << 0 << "<i>1</i>" << none
            << "\"<i>1</i>\" is not a 16-bit HEX value.";
        // The first coil goes into the lowest bit, so 1 0 1 1 becomes 1 + 4 + 8 = 0D. The frame
        // states 00 04 coils packed into 01 data byte.
        QTest::newRow("write coils 1 0 1 1") << 0 << 15 << 1 << 0 << 1 << 0 << "1 0 1 1"
                                             << "01 0F 00 00 00 04 01 0D FF 53" << none;
        QTest::newRow("write coils with a 2") << 0 << 15 << 1 << 0 << 1 << 0 << "1 0 2" << none
                                              << "Coil states must be 0 or 1, got \"2\".";
        // Each number is valid for its own box, but 65535 + 2 = 65537 goes past 65536. Only a
        // check of the two together can refuse it.
        QTest::newRow("address range")
            << 0 << 3 << 1 << 65535 << 2 << 0 << none << none
            << "Address 65535 plus count 2 exceeds the 65536 address space.";
        // Text left in the Values box is not read while the box is hidden.
        QTest::newRow("hidden values, read") << 0 << 3 << 1 << 0 << 1 << 0 << "zz"
                                             << "01 03 00 00 00 01 84 0A" << none;
        QTest::newRow("hidden values, coil") << 0 << 5 << 1 << 0 << 1 << 0 << "zz"
                                             << "01 05 00 00 FF 00 8C 3A" << none;
        // The bytes 01 06 00 00 00 0A add up to 11 hex, so the check value is EF, seen in the
        // preview as 45 46.
        QTest::newRow("ascii write register")
            << 1 << 6 << 1 << 0 << 1 << 0 << "000A"
            << "3A 30 31 30 36 30 30 30 30 30 30 30 41 45 46 0D 0A" << none;
        QTest::newRow("ascii refusal")
            << 1 << 16 << 1 << 0 << 1 << 0 << "x" << none << "\"x\" is not a 16-bit HEX value.";
    }

    void edgeCases()
    {
        QFETCH(int, protocol);
        QFETCH(int, function);
        QFETCH(int, slave);
        QFETCH(int, address);
        QFETCH(int, quantity);
        QFETCH(int, coil);
        QFETCH(QString, values);
        QFETCH(QString, preview);
        QFETCH(QString, error);
        Builder b;
        b.values()->setText(values);
        b.protocol()->setCurrentIndex(protocol);
        // The function has to be set before the quantity. The spin box clamps to its current
        // maximum, so 2000 entered while function 3 is still selected would become 125 and the
        // 2000 row would fail.
        b.setFunction(function);
        b.slave()->setValue(slave);
        b.address()->setValue(address);
        b.quantity()->setValue(quantity);
        b.coil()->setCurrentIndex(coil);
        QCOMPARE(b.preview(), preview);
        QCOMPARE(b.error(), error);
        // Both buttons must be enabled exactly when there is a frame, so a refused request can be
        // neither copied nor inserted through them.
        QCOMPARE(b.copy()->isEnabled(), !preview.isEmpty());
        QCOMPARE(b.insert()->isEnabled(), !preview.isEmpty());
        // A refusal in ASCII mode must clear the readable line too, or it would still show the
        // last good frame next to the error.
        if (protocol == 1 && preview.isEmpty())
            QCOMPARE(b.asciiPreview(), QString());
        // Pieces typed by the user are shown as typed, never as markup.
        QCOMPARE(b.child<QLabel>("errorLabel")->textFormat(), Qt::PlainText);
    }

    // The hidden text is kept: going back to a function with values reads it again.
    void hiddenValuesComeBack()
    {
        Builder b;
        b.setFunction(16);
        b.values()->setText(QStringLiteral("zz"));
        QCOMPARE(b.error(), QStringLiteral("\"zz\" is not a 16-bit HEX value."));
        // Function 4 takes no values, so the bad text must stop blocking the frame and its error
        // must go away, while the text itself stays in the box.
        b.setFunction(4);
        QCOMPARE(b.preview(), QStringLiteral("01 04 00 00 00 01 31 CA"));
        QCOMPARE(b.error(), QString());
        QCOMPARE(b.values()->text(), QStringLiteral("zz"));
        b.setFunction(16);
        QCOMPARE(b.preview(), QString());
        QCOMPARE(b.error(), QStringLiteral("\"zz\" is not a 16-bit HEX value."));
    }

    void quantityFollowsTheFunction()
    {
        Builder b;
        b.setFunction(1);
        b.quantity()->setValue(2000);
        QCOMPARE(b.preview(), QStringLiteral("01 01 00 00 07 D0 3F A6"));
        b.setFunction(3);
        // Function 3 allows at most 125, so the 2000 left over from function 1 is cut down when
        // the limit drops. The preview has to follow the new value, 125 = 7D, without further
        // input.
        QCOMPARE(b.quantity()->value(), 125);
        QCOMPARE(b.preview(), QStringLiteral("01 03 00 00 00 7D 85 EB"));
    }

    void copyAndInsert()
    {
        Builder b;
        // The spy has to exist before the click, since it records only signals emitted after it is
        // attached.
        QSignalSpy inserted(&b.dialog, &ModbusBuilderDialog::insertRequested);
        // A known text goes in first, so that the comparison after the click proves the button
        // really wrote to the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        b.copy()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("01 03 00 00 00 01 84 0A"));
        b.insert()->click();
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(0).toString(), QStringLiteral("01 03 00 00 00 01 84 0A"));

        // Without a frame neither acts, even when called directly.
        b.address()->setValue(65535);
        // Together with address 65535 this passes the end of the address space, so the preview is
        // empty from here on.
        b.quantity()->setValue(2);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // The slots are invoked by name because click() does nothing on a disabled button and
        // would never reach them. invokeMethod returns false if the slot is not found, so renaming
        // a slot fails the test instead of passing unnoticed.
        QVERIFY(QMetaObject::invokeMethod(&b.dialog, "on_btnCopy_clicked"));
        QVERIFY(QMetaObject::invokeMethod(&b.dialog, "on_btnInsert_clicked"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        // The count is still 1 from the earlier click, so the direct call emitted nothing.
        QCOMPARE(inserted.size(), 1);
    }

    void closeButtonCloses()
    {
        Builder b;
        b.dialog.show();
        QVERIFY(b.dialog.isVisible());
        b.child<QPushButton>("btnClose")->click();
        QVERIFY(!b.dialog.isVisible());
    }

    // Every request the builder previews, written as bytes to pymodbus's serial server on the
    // other end of a pty pair, gets a normal response.
    void pymodbusServerAnswers_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("rtu") << 0;
        QTest::newRow("ascii") << 1;
    }

    // Runs once per protocol. The test holds one end of the port pair and the server process the
    // other, and each step must be answered before the next is sent.
    void pymodbusServerAnswers()
    {
        QFETCH(int, protocol);
        const QString variant = protocol == 0 ? QStringLiteral("rtu") : QStringLiteral("ascii");
        // Declared before the port and the server so that it is destroyed after them, as both use
        // its two ends.
        testsupport::PtyPair pair;
        QString error;
        QVERIFY2(pair.start(&error), qPrintable(error));
        QSerialPort port;
        port.setPortName(pair.portA());
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));

        // PELORIN_SOURCE_DIR has to name the source tree. If it is unset, the prefix is empty and
        // the script path starts at /tests.
        const QString script = qEnvironmentVariable("PELORIN_SOURCE_DIR") +
                               QStringLiteral("/tests/decode/modbus_live_peer.py");
        std::unique_ptr<QProcess> server = testsupport::startSystemPython(
            {script, QStringLiteral("server"), variant, pair.portB()});
        // A failing QVERIFY or QCOMPARE returns from the function at once, so the server is
        // stopped by a guard and not by code at the end. The guard is declared after the server
        // and therefore runs before the server object is destroyed.
        auto stop = qScopeGuard([&] {
            server->kill();
            server->waitForFinished(3000);
        });
        QString why;
        const std::optional<QByteArray> ready = testsupport::waitForPeerLine(server.get(), &why);
        QVERIFY2(ready, qPrintable(why));
        QTest::qWait(300); // the server opens its end a moment after it says so

        // One request as a user would enter it. The quantity matters only for the four read
        // functions; for functions 15 and 16 the count comes from the values.
        struct Step
        {
            int function;
            int address;
            int quantity;
            QString values;
        };
        // The last two steps keep quantity 1 but send four coils and three registers, as counted
        // from their text. Empty values also clear what an earlier step left in the box.
        const QList<Step> steps = {
            {1, 3, 12, {}},        {2, 0, 20, {}},
            {3, 10, 5, {}},        {4, 20, 4, {}},
            {5, 7, 1, {}},         {6, 5, 1, QStringLiteral("04D2")},
            {15, 2, 1, "1 0 1 1"}, {16, 10, 1, "0001, 0002 0003"},
        };
        Builder b;
        b.protocol()->setCurrentIndex(protocol);
        // A single decoder and a single clock serve all steps, so the times passed to it keep
        // rising and it sees the traffic as one continuous exchange.
        ModbusStreamDecoder decoder(protocol == 0 ? ModbusStreamDecoder::Variant::Rtu
                                                  : ModbusStreamDecoder::Variant::Ascii);
        QElapsedTimer clock;
        clock.start();
        for (const Step &s : steps) {
            // Function first, then quantity, for the same clamping reason as in edgeCases(): the
            // new limit must be in place before the value is set.
            b.setFunction(s.function);
            b.address()->setValue(s.address);
            b.quantity()->setValue(s.quantity);
            b.values()->setText(s.values);
            QVERIFY2(!b.preview().isEmpty(), qPrintable(b.error()));
            // fromHex skips the blanks between the bytes. In ASCII mode the preview already spells
            // out the characters, so the same conversion gives the bytes for the wire in both
            // protocols.
            const QByteArray request = QByteArray::fromHex(b.preview().toLatin1());
            QCOMPARE(port.write(request), qint64(request.size()));

            // Fresh for each step, so the frame and pair counts below cover this one exchange.
            DecodeOutput out;
            // The request is fed in before any answer is read, which makes it frame 0 and lets the
            // decoder match the response to it.
            decoder.ingest(FrameDirection::Tx, QString(), request, clock.elapsed(),
                           QDateTime::currentDateTime(), &out);
            QVERIFY2(testsupport::waitUntil(
                         [&] {
                             // An answer may arrive in several parts, so whatever has come in is
                             // passed on at each poll until the decoder reports a second frame.
                             if (port.bytesAvailable() > 0)
                                 decoder.ingest(FrameDirection::Rx, QString(), port.readAll(),
                                                clock.elapsed(), QDateTime::currentDateTime(),
                                                &out);
                             // Called on every poll, even without new bytes, so that the decoder
                             // also learns of time passing in silence. In RTU the end of a frame
                             // is marked by a pause and not by a closing byte.
                             decoder.tick(clock.elapsed(), &out);
                             return out.frames.size() >= 2 || server->state() != QProcess::Running;
                         },
                         5000),
                     qPrintable(QStringLiteral("no answer to %1\n%2")
                                    .arg(b.preview(), testsupport::peerFailure(server.get()))));
            // The wait above also ends when the server process stops, so this count is what proves
            // that an answer arrived.
            QCOMPARE(out.frames.size(), 2);
            const DecodedFrame &answer = out.frames.at(1);
            QCOMPARE(answer.direction, FrameDirection::Rx);
            QVERIFY2(answer.status == FrameStatus::Ok,
                     qPrintable(b.preview() + QStringLiteral(" -> ") + answer.summary));
            QVERIFY(answer.modbus.isResponse);
            QCOMPARE(int(answer.modbus.function), s.function);
            // Exactly one pair means that the decoder joined this response to this request.
            QCOMPARE(out.pairs.size(), 1);
        }
    }
};

// Supplies the program's entry point for the test class. The moc file is included after it because
// a class with Q_OBJECT defined in a .cpp file needs its generated code compiled into the same
// unit.
PELORIN_TEST_MAIN(TestModbusBuilderDialog)
#include "tst_modbusbuilderdialog.moc"
