/*
 * Checks how typed or pasted text is turned into a canonical invite code. A table of inputs runs
 * through normalizeInviteCode(), where an empty result means the text was refused. A second test
 * ties that function to kInviteCodeAlphabet, so the two cannot drift apart unnoticed.
 */
#include "console/relay_connector.h"

#include "support/test_support.h"

// Invite codes as guests type them: grouped, lower-case, with look-alike letters, or as
// the invite link the host copied.
class TestRelayConnector : public QObject
{
    Q_OBJECT

private slots:
    void normalizeInviteCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: not an invite code

        const QString code = QStringLiteral("ABCDEFGHJKMN");
        QTest::newRow("grouped with blanks around") << " abcd-efgh-jkmn \t" << code;
        QTest::newRow("plain") << "ABCDEFGHJKMN" << code;
        QTest::newRow("inner blanks") << "ABCD EFGH JKMN" << code;
        QTest::newRow("look-alikes after upper-casing") << "oily-hjkm-npqr"
                                                        << "011YHJKMNPQR";
        QTest::newRow("link") << "https://cloud.example/s/abcd-efgh-jkmn" << code;
        QTest::newRow("link with trailing slashes")
            << "https://cloud.example/s/ABCDEFGHJKMN//" << code;
        QTest::newRow("link with query")
            << "https://cloud.example/s/ABCDEFGHJKMN?from=mail" << code;
        QTest::newRow("link with fragment") << "https://cloud.example/s/ABCDEFGHJKMN#join" << code;
        // The query has to go before the last path segment is taken: splitting at the last slash
        // first would leave "y".
        QTest::newRow("link with query holding a slash")
            << "https://cloud.example/s/ABCDEFGHJKMN/?next=/x/y" << code;
        QTest::newRow("query without a link is kept") << "ABCDEFGHJKMN?x" << QString();
        QTest::newRow("U is not in the alphabet") << "ABCDEFGHJKMU" << QString();
        QTest::newRow("underscore separator") << "ABCD_EFGH_JKMN" << QString();
        QTest::newRow("11 characters") << "ABCD-EFGH-JKM" << QString();
        QTest::newRow("13 characters") << "ABCD-EFGH-JKMNP" << QString();
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("blanks") << "   " << QString();
        QTest::newRow("link ending in a slash only") << "https://cloud.example/" << QString();
        // Twelve characters long, so the length check passes and the alphabet has to refuse it. A
        // Unicode-wide digit test would let it through.
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("ABCDEFGHJKM\u0661") << QString();
    }

    void normalizeInviteCode()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        QCOMPARE(::normalizeInviteCode(text), expected);
    }

    void alphabetHasNoLookAlikes()
    {
        QCOMPARE(kInviteCodeAlphabet.size(), 32);
        for (const char c : {'I', 'L', 'O', 'U'})
            QVERIFY(!kInviteCodeAlphabet.contains(QLatin1Char(c)));
        // Every character of the alphabet survives normalisation unchanged.
        const QString all = QString(kInviteCodeAlphabet);
        // Slides a code-sized window over the alphabet; with 12 characters per code that makes 21
        // windows, starting at 0 to 20.
        for (int i = 0; i + kInviteCodeLength <= all.size(); ++i)
            QCOMPARE(::normalizeInviteCode(all.mid(i, kInviteCodeLength)),
                     all.mid(i, kInviteCodeLength));
    }
};

PELORIN_TEST_MAIN(TestRelayConnector)
#include "tst_relay_connector.moc"
