/*
 * Table tests of the update check, from a server's reply to the address that is opened. A reply
 * goes through parseReply into a ReleaseInfo, and verdict compares its version with the running
 * one; version splitting and comparison also have tables of their own. Each function ending in
 * _data fills the rows for the test of the same name, which Qt Test runs once per row.
 */
#include "app/update_check.h"

#include "support/test_support.h"

#include <QJsonDocument>

namespace {

// A JSON object written with single quotes, which read more easily in tables.
QJsonObject json(const QString &text)
{
    // Every single quote is replaced, so a text cannot contain an apostrophe. Text that is not
    // valid JSON gives an empty object, so a typing error in a row looks like a reply without
    // fields.
    QString doubled = text;
    doubled.replace(u'\'', u'"');
    return QJsonDocument::fromJson(doubled.toUtf8()).object();
}

} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("patch newer") << "6.6.9"
                                     << "6.6.8" << 1;
        QTest::newRow("patch older") << "6.6.8"
                                     << "6.6.9" << -1;
        // Missing numbers count as 0, so 6.6 is compared as 6.6.0.
        QTest::newRow("missing is 0") << "6.6"
                                      << "6.6.0" << 0;
        // Compared as text, "6.10.0" would come before "6.9.9"; as numbers, 10 is above 9.
        QTest::newRow("numbers not text") << "6.10.0"
                                          << "6.9.9" << 1;
        QTest::newRow("leading text skipped") << "release-6.7.0"
                                              << "6.7.0" << 0;
        QTest::newRow("beta older") << "6.7.0-beta"
                                    << "6.7.0" << -1;
        QTest::newRow("release newer than beta") << "6.7.0"
                                                 << "6.7.0-beta" << 1;
        QTest::newRow("beta newer than older") << "6.7.0-beta"
                                               << "6.6.8" << 1;
        QTest::newRow("rc is a pre-release") << "6.7.0rc1"
                                             << "6.7.0" << -1;
        // A space or a plus sign after the numbers does not make a pre-release, while a hyphen
        // with text or a letter directly after them does.
        QTest::newRow("spaced beta is not") << "6.7.0 beta"
                                            << "6.7.0" << 0;
        QTest::newRow("build suffix") << "6.7.0+1"
                                      << "6.7.0" << 0;
        // Suffixes are not ranked against each other: with equal numbers, beta and rc tie.
        QTest::newRow("both pre-releases") << "6.7.0-beta"
                                           << "6.7.0-rc" << 0;
        // The empty part between the dots ends the numbers, so the 7 is not read and only 6 is
        // compared.
        QTest::newRow("double dot") << "6..7"
                                    << "6" << 0;
        // Digits of other scripts count by their value; this one reads as 6.6.9 and the next as
        // 6.6.8.
        QTest::newRow("arabic-indic digits") << u"\u0666.\u0666.\u0669"_qs << "6.6.8" << 1;
        QTest::newRow("fullwidth digits") << u"\uFF16.\uFF16.\uFF18"_qs << "6.6.8" << 0;
        QTest::newRow("non-ascii letter") << u"6.7.0\u00E9"_qs << "6.7.0" << -1;
        QTest::newRow("ten digits") << "9999999999"
                                    << "9999999998" << 1;
        // Only the first ten digits of a number count, so eleven nines equal ten nines.
        QTest::newRow("eleventh digit skipped") << "99999999999"
                                                << "9999999999" << 0;
        // The first value is one more than 32 bits can hold and would wrap to 0 there, making it
        // the smaller one.
        QTest::newRow("ten digits beyond 32 bits") << "4294967296"
                                                   << "4294967295" << 1;
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(UpdateCheck::compareVersions(a, b), expected);
        // Swapping the sides must flip the sign, so each row checks both directions.
        QCOMPARE(UpdateCheck::compareVersions(b, a), -expected);
    }

    void segments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("numbers");
        // Index at which reading stopped, which is where a suffix would start.
        QTest::addColumn<int>("end");
        QTest::newRow("empty") << "" << QList<qint64>{} << 0;
        QTest::newRow("no digit") << "beta" << QList<qint64>{} << 4;
        QTest::newRow("plain") << "6.6.8" << QList<qint64>{6, 6, 8} << 5;
        // The dot is passed over even though no number follows, so the end is 4, the full length.
        QTest::newRow("trailing dot") << "6.6." << QList<qint64>{6, 6} << 4;
        QTest::newRow("double dot") << "6..7" << QList<qint64>{6} << 2;
        // The leading "v" is skipped; the digits and dots fill positions 1 to 5, and the end is 6,
        // the hyphen.
        QTest::newRow("suffix") << "v6.7.0-beta" << QList<qint64>{6, 7, 0} << 6;
        QTest::newRow("ten nines") << "9999999999" << QList<qint64>{9999999999} << 10;
        // Digits beyond the tenth are left out of the value but still passed over, so the end is
        // 12.
        QTest::newRow("twelve nines") << "999999999999" << QList<qint64>{9999999999} << 12;
    }

    void segments()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, numbers);
        QFETCH(int, end);
        // No row expects -1, so an end position that was never written makes the comparison fail.
        int stop = -1;
        QCOMPARE(UpdateCheck::segments(text, &stop), numbers);
        QCOMPARE(stop, end);
    }

    void verdict_data()
    {
        QTest::addColumn<QString>("reply");
        // 1 means a newer version, 0 the same or an older one, and 2 a reply that cannot be used,
        // for which the version stays empty.
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("version");
        QTest::newRow("newer") << "{'status':true,'version':'6.6.9'}" << 1 << "6.6.9";
        // The escaped backslash reaches the JSON parser as a line-break escape, and the break is
        // trimmed along with the spaces.
        QTest::newRow("trimmed") << "{'status':true,'version':'  6.6.9 \\n'}" << 1 << "6.6.9";
        QTest::newRow("same") << "{'status':true,'version':'6.6.8'}" << 0 << "6.6.8";
        QTest::newRow("older") << "{'status':true,'version':'6.5.0'}" << 0 << "6.5.0";
        QTest::newRow("status false") << "{'status':false,'version':'6.6.9'}" << 2 << "";
        QTest::newRow("status missing") << "{'version':'6.6.9'}" << 2 << "";
        // Only the JSON boolean true is accepted, not the string.
        QTest::newRow("status a string") << "{'status':'true','version':'6.6.9'}" << 2 << "";
        QTest::newRow("version missing") << "{'status':true}" << 2 << "";
        QTest::newRow("version a number") << "{'status':true,'version':7}" << 2 << "";
        QTest::newRow("version without digits") << "{'status':true,'version':'latest'}" << 2 << "";
    }

    void verdict()
    {
        QFETCH(QString, reply);
        QFETCH(int, verdict);
        QFETCH(QString, version);
        const ReleaseInfo info = UpdateCheck::parseReply(json(reply));
        QCOMPARE(info.version, version);
        QCOMPARE(UpdateCheck::verdict(info, QStringLiteral("6.6.8")), verdict);
    }

    void runningVersionWithoutDigits()
    {
        ReleaseInfo info;
        info.version = QStringLiteral("6.6.9");
        // The offered version is fine, but "dev" has no number to compare it with, so the result
        // is 2 and not 1.
        QCOMPARE(UpdateCheck::verdict(info, QStringLiteral("dev")), 2);
        QCOMPARE(UpdateCheck::platformName(), QStringLiteral("windows"));
    }

    void parseReplyAddresses()
    {
        // An address of the wrong type reads as empty without spoiling the rest of the reply.
        const ReleaseInfo info = UpdateCheck::parseReply(
            json("{'status':true,'version':'6.6.9','notes_url':'https://a/n','download_url':5}"));
        QCOMPARE(info.notesUrl, QStringLiteral("https://a/n"));
        QCOMPARE(info.downloadUrl, QString());
    }

    // Only an absolute https address with a host is handed to the desktop.
    void chooseAddress_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("download");
        QTest::addColumn<QString>("expected");
        // The fallback page; it has to equal the address that chooseAddress() passes as its last
        // argument.
        const QString page = QStringLiteral("https://www.kelvane.com/download");
        QTest::newRow("notes") << "https://x.example/notes"
                               << "https://x.example/dl"
                               << "https://x.example/notes";
        QTest::newRow("download only") << ""
                                       << "https://x.example/dl"
                                       << "https://x.example/dl";
        QTest::newRow("neither") << ""
                                 << "" << page;
        // A rejected notes address falls back to the download address first, and to the page only
        // if that fails too.
        QTest::newRow("file notes") << "file:///usr/bin/xterm"
                                    << "https://x.example/dl"
                                    << "https://x.example/dl";
        QTest::newRow("http notes") << "http://x.example/notes"
                                    << "" << page;
        QTest::newRow("no host") << "https:///path"
                                 << "" << page;
        QTest::newRow("relative") << "/notes"
                                  << "" << page;
        // The scheme is matched without regard to case, and the address is returned as written.
        QTest::newRow("upper-case scheme") << "HTTPS://x.example/n"
                                           << ""
                                           << "HTTPS://x.example/n";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "" << page;
    }

    void chooseAddress()
    {
        QFETCH(QString, notes);
        QFETCH(QString, download);
        QFETCH(QString, expected);
        // Filled by position, so this line depends on the order of the fields in ReleaseInfo.
        ReleaseInfo info{QStringLiteral("6.6.9"), notes, download};
        QCOMPARE(
            UpdateCheck::chooseAddress(info, QStringLiteral("https://www.kelvane.com/download")),
            expected);
    }
};

PELORIN_TEST_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
