#include "ui/one_line_combo_box.h"

#include "support/test_support.h"

#include <QFontMetrics>
#include <QHBoxLayout>

class TestOneLineComboBox : public QObject
{
    Q_OBJECT

private slots:
    // The face's text is one line that fits the box: whole while it fits, elided at the
    // right when the box is narrower, line breaks drawn as marks; the item stays as given.
    void faceText_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown"); // "*" for elided
        const QString format = QStringLiteral("Text (CSV, FireWater, Arduino)");
        QTest::newRow("fits") << format << 400 << format;
        QTest::newRow("narrow") << format << 90 << "*";
        QTest::newRow("lines") << "AT\nAT+GMR\r\nOK" << 400 << "AT\u21b5AT+GMR\u21b5OK";
        QTest::newRow("lines, narrow") << "AT\nAT+GMR\r\nOK" << 70 << "*";
        QTest::newRow("Chinese, narrow")
            << QString::fromUtf8("文本（CSV、FireWater、Arduino）") << 120 << "*";
    }

    void faceText()
    {
        QFETCH(QString, item);
        QFETCH(int, width);
        QFETCH(QString, shown);
        OneLineComboBox box;
        box.addItem(item);
        box.resize(width, box.sizeHint().height());
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.currentText(), item);
        QCOMPARE(box.itemText(0), item);
        const QString face = box.shownText();
        QVERIFY(!face.contains(u'\n') && !face.contains(u'\r'));
        if (shown == u"*") {
            QVERIFY2(face.endsWith(QChar(0x2026)), qPrintable(face));
            QVERIFY(face.size() > 1);
        } else {
            QCOMPARE(face, shown);
        }
        // It fits the room the style draws the text in.
        QStyleOptionComboBox option;
        option.initFrom(&box);
        option.currentText = item;
        const QRect room = box.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, &box);
        QVERIFY(box.fontMetrics().horizontalAdvance(face) <= room.width());
    }

    // A box told its least characters may be laid out narrower than its text, to room for
    // those characters as QComboBox itself sizes a box for them, and keeps its size hint;
    // a text already shorter asks for no more than it needs. Laid out in a row that narrow,
    // its face draws the text elided.
    void leastCharacters_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("wide");
        QTest::newRow("80 characters") << QString(80, QLatin1Char('W')) << true;
        QTest::newRow("Chinese") << QString::fromUtf8("文本（CSV、FireWater、Arduino）、文本") << true;
        QTest::newRow("short") << QStringLiteral("AT") << false;
    }

    void leastCharacters()
    {
        QFETCH(QString, item);
        QFETCH(bool, wide);
        OneLineComboBox box;
        box.addItem(item);
        const QSize own = box.minimumSizeHint();
        const QSize hint = box.sizeHint();
        box.setLeastCharacters(8);
        QComboBox eight;
        eight.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        eight.setMinimumContentsLength(8);
        // That box keeps room for an icon too; these items have none.
        const int least = eight.minimumSizeHint().width() - (eight.iconSize().width() + 4);
        QCOMPARE(box.minimumSizeHint().width(), wide ? least : std::min(least, own.width()));
        QCOMPARE(box.minimumSizeHint().height(), own.height());
        QCOMPARE(box.sizeHint(), hint);
        box.setLeastCharacters(0);
        QCOMPARE(box.minimumSizeHint(), own);
        if (!wide)
            return;

        box.setLeastCharacters(8);
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&box);
        row.resize(least, hint.height());
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QTRY_COMPARE(box.width(), least);
        QVERIFY2(box.shownText().endsWith(QChar(0x2026)), qPrintable(box.shownText()));
        layout->removeWidget(&box);
        box.setParent(nullptr);
    }

    // With no current item the placeholder is what the face shows.
    void placeholder()
    {
        OneLineComboBox box;
        box.setPlaceholderText(QStringLiteral("No entry yet"));
        box.addItem(QStringLiteral("a"));
        box.setCurrentIndex(-1);
        box.resize(300, box.sizeHint().height());
        QCOMPARE(box.shownText(), QStringLiteral("No entry yet"));
    }
};

PELORIN_TEST_MAIN(TestOneLineComboBox)
#include "tst_one_line_combo_box.moc"
