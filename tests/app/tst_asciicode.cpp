/*
 * Builds the ASCII chart dialog and checks its cell texts, geometry, headers, buttons and
 * translation. Each slot that needs the dialog makes its own, so nothing carries over between
 * them. Child widgets are mostly looked up by object name, which makes names such as "tableWidget"
 * part of what the tests depend on.
 */
#include "app/asciicode.h"

#include "port/settings_service.h"
#include "support/test_support.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QTranslator>

#include <algorithm>

class TestAsciiCode : public QObject
{
    Q_OBJECT

private slots:
    void cells_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("texts");
        // The binary text is padded with blanks to 8 characters and the hex text to 2: code 5
        // gives five blanks and "101", then " 5", while 17 fills both hex places with "11".
        QTest::newRow("0") << 0 << QStringList{"       0", "0", " 0", "NUL", "\\0 Null character"};
        QTest::newRow("5") << 5 << QStringList{"     101", "5", " 5", "ENQ", "Enquiry"};
        QTest::newRow("7") << 7 << QStringList{"     111", "7", " 7", "BEL", "\\a Bell"};
        QTest::newRow("10") << 10 << QStringList{"    1010", "10", " A", "LF", "\\n Line feed"};
        QTest::newRow("17") << 17
                            << QStringList{"   10001", "17", "11", "DC1",
                                           "Device Control 1 (oft. XON)"};
        QTest::newRow("27") << 27 << QStringList{"   11011", "27", "1B", "ESC", "\\e Escape"};
        QTest::newRow("32") << 32 << QStringList{"  100000", "32", "20", " ", "Space"};
        QTest::newRow("65") << 65 << QStringList{" 1000001", "65", "41", "A", ""};
        QTest::newRow("126") << 126 << QStringList{" 1111110", "126", "7E", "~", ""};
        QTest::newRow("127") << 127 << QStringList{" 1111111", "127", "7F", "DEL", "Delete"};
    }

    void cells()
    {
        QFETCH(int, code);
        QFETCH(QStringList, texts);
        AsciiCode chart;
        auto *table = chart.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        // Stops the slot here if the name is not found; the loop below would otherwise use a null
        // pointer.
        QVERIFY(table);
        // The code doubles as the row number, and the texts are listed in column order.
        for (int column = 0; column < 5; ++column)
            QCOMPARE(table->item(code, column)->text(), texts.at(column));
        // The escape is two characters, then one blank.
        if (texts.at(4).startsWith(u'\\'))
            QCOMPARE(table->item(code, 4)->text().at(2), QChar(u' '));
        QCOMPARE(table->rowHeight(code), 21);
        QVERIFY(table->item(code, 0)->flags() & Qt::ItemIsEditable);
    }

    void form()
    {
        AsciiCode chart;
        QCOMPARE(chart.objectName(), QStringLiteral("AsciiCode"));
        QCOMPARE(chart.size(), QSize(800, 600));
        QCOMPARE(chart.font().pointSize(), 12);
        QCOMPARE(chart.font().family(), defaultMonospaceFamily());
        QCOMPARE(chart.windowTitle(), QStringLiteral("ASCII Code Chart"));
        auto *table = chart.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        QCOMPARE(table->rowCount(), 128);
        QCOMPARE(table->columnCount(), 5);
        QStringList headers;
        QList<int> widths;
        for (int column = 0; column < 5; ++column) {
            headers << table->horizontalHeaderItem(column)->text();
            widths << table->columnWidth(column);
        }
        // The extra parentheses keep the commas of the braced list from being read as separate
        // macro arguments.
        QCOMPARE(headers, (QStringList{"Binary", "Decimal", "Hex", "Abbr/Glyph", "Description"}));
        // The fixed widths, widened only where the font needs more room for the texts.
        const QList<int> fixed{75, 75, 75, 75, 190};
        for (int column = 0; column < 5; ++column) {
            // sizeHintForColumn() is protected in QTableView but public in QAbstractItemView, so
            // the cast makes it callable; being virtual, it still runs the table's own version.
            const int needed =
                std::max(static_cast<const QAbstractItemView *>(table)->sizeHintForColumn(column),
                         table->horizontalHeader()->sectionSizeHint(column));
            // The larger of the two wins: a Hex column needing 60 stays at 75, while a Description
            // column needing 210 becomes 210. This keeps the test independent of the machine's
            // font.
            QCOMPARE(widths.at(column), std::max(fixed.at(column), needed));
        }
        // Every row must hold its own code, which guards the order of the whole table beyond the
        // sampled rows.
        for (int code = 0; code < 128; ++code)
            QCOMPARE(table->item(code, 1)->text(), QString::number(code));
        auto *buttons = chart.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons->orientation(), Qt::Horizontal);
    }

    void buttonsClose_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("Ok") << int(QDialogButtonBox::Ok) << int(QDialog::Accepted);
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
    }

    void buttonsClose()
    {
        QFETCH(int, button);
        QFETCH(int, result);
        AsciiCode chart;
        // Shown first, because a dialog that was never shown is already invisible and the check
        // after the click would prove nothing.
        chart.show();
        chart.findChild<QDialogButtonBox *>()
            ->button(QDialogButtonBox::StandardButton(button))
            ->click();
        QVERIFY(!chart.isVisible());
        QCOMPARE(chart.result(), result);
    }

    // Title and headers follow the UI language; abbreviations and descriptions stay.
    void chinese()
    {
        QTranslator zh;
        // Fails early if the translation is not in the resources, rather than as a puzzling title
        // mismatch.
        QVERIFY(zh.load(QStringLiteral(":/i18n/pelorin_zh_CN.qm")));
        QCoreApplication::installTranslator(&zh);
        AsciiCode chart;
        // Removed straight after construction so that later slots see English again; the chart is
        // expected to keep the texts it was built with.
        QCoreApplication::removeTranslator(&zh);
        auto *table = chart.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        // Only a difference from the English is asked for, so rewording the translation does not
        // break the test.
        QVERIFY(chart.windowTitle() != QStringLiteral("ASCII Code Chart"));
        QVERIFY(table->horizontalHeaderItem(0)->text() != QStringLiteral("Binary"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("NUL"));
        QCOMPARE(table->item(127, 4)->text(), QStringLiteral("Delete"));
    }
};

PELORIN_TEST_MAIN(TestAsciiCode)
#include "tst_asciicode.moc"
