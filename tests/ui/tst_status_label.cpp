#include "ui/status_label.h"

#include "support/test_support.h"

#include <QHelpEvent>
#include <QToolTip>

namespace {

// A status text as the pane builds it: a name inside its colour tags.
QString closedText(const QString &name)
{
    return QStringLiteral("<font color = red> %1 CLOSED </font>").arg(name);
}

} // namespace

class TestStatusLabel : public QObject
{
    Q_OBJECT

private slots:
    // However long a text is, QLabel parses and lays out only the first kHeldLength
    // characters of it; the label still answers with the whole text, and a text that fits
    // is held and drawn as it is.
    void holdsABoundedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        QTest::newRow("short plain") << QStringLiteral("Rx: 0 Bytes") << true;
        QTest::newRow("short coloured") << closedText(QStringLiteral("/dev/ttyUSB0")) << true;
        QTest::newRow("150-character name")
            << closedText(QStringLiteral("/dev/serial/by-id/") + QString(132, QLatin1Char('x')))
            << false;
        QTest::newRow("1 MB plain") << QString(1 << 20, QLatin1Char('n')) << false;
        QTest::newRow("1 MB coloured") << closedText(QString(1 << 20, QLatin1Char('n'))) << false;
        QTest::newRow("50 MB coloured") << closedText(QString(50 << 20, QLatin1Char('n'))) << false;
    }

    void holdsABoundedText()
    {
        QFETCH(QString, text);
        QFETCH(bool, fits);
        QWidget window;
        window.resize(400, 40);
        auto *label = new StatusLabel(&window);
        label->setIndent(3);
        label->setGeometry(0, 0, 400, 30);
        window.show();
        label->setStatusText(text);
        QCOMPARE(label->wholeText(), text);
        QVERIFY(label->text().size() <= StatusLabel::kHeldLength);
        QVERIFY(text.startsWith(label->text()));
        // What the layout asks of it is measured on the held text as well.
        QVERIFY(label->sizeHint().width() <
                label->fontMetrics().horizontalAdvance(QLatin1Char('n')) *
                    (StatusLabel::kHeldLength + 40));
        const QString shown = label->shownText();
        QCOMPARE(shown.endsWith(QChar(0x2026)), !fits);
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= 400);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        label->repaint(); // drawn elided from the held text, not from the whole one
    }

    // A cut text without a tool tip of its own shows its words in the tool tip, at most
    // the held part of them; a text that fits, or a label with its own tip, shows no such
    // tip.
    void toolTipShowsTheCutText()
    {
        QWidget window;
        window.resize(300, 40);
        auto *label = new StatusLabel(&window);
        label->setGeometry(0, 0, 300, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto tipFor = [&] {
            // A tip goes a moment after it is told to.
            QToolTip::hideText();
            testsupport::waitUntil([] { return !QToolTip::isVisible(); }, 3000);
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(label, &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };

        const QString name = QStringLiteral("/dev/serial/by-id/usb-") + QString(130, u'y');
        label->setStatusText(closedText(name));
        QString tip = tipFor();
        QVERIFY2(tip.contains(name + QStringLiteral(" CLOSED")), qPrintable(tip));
        QVERIFY(!tip.contains(QStringLiteral("font")));

        label->setStatusText(closedText(QString(1 << 20, u'z')));
        tip = tipFor();
        QVERIFY(tip.contains(QChar(0x2026)));
        QVERIFY(tip.size() < 2 * StatusLabel::kHeldLength);

        label->setStatusText(QStringLiteral("short"));
        QVERIFY(tipFor().isEmpty());

        label->setStatusText(closedText(name));
        label->setToolTip(QStringLiteral("its own"));
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(label, &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("its own"));
        QToolTip::hideText();
    }
};

PELORIN_TEST_MAIN(TestStatusLabel)
#include "tst_status_label.moc"
