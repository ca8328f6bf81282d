#include "app/privacy_consent.h"

#include "support/fake_prompts.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using testsupport::FakePrompts;

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
}

const QString kService = QStringLiteral("http://127.0.0.1:5871");

} // namespace

class TestPrivacyConsent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("VYN_HOST", kService.toLatin1()); }

    void init()
    {
        QSettings s = store();
        s.clear();
        s.sync();
    }

    // Consent is a stored version of 1 or more; anything else is none.
    void given_data()
    {
        QTest::addColumn<QVariant>("version");
        QTest::addColumn<bool>("given");
        QTest::newRow("missing") << QVariant() << false;
        QTest::newRow("0") << QVariant(0) << false;
        QTest::newRow("negative") << QVariant(-3) << false;
        QTest::newRow("text") << QVariant("yes") << false;
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("2") << QVariant(2) << true;
    }
    void given()
    {
        QFETCH(QVariant, version);
        QFETCH(bool, given);
        if (version.isValid())
            store().setValue("PrivacyConsentVersion", version);
        QCOMPARE(PrivacyConsent::given(), given);
        QCOMPARE(PrivacyConsent::shouldAskOnStartup(), !given);
    }

    // Without consent only the release check on the service's own address goes out.
    void allowsUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("withoutConsent");
        const QString path = "/api/v3/releases/latest";
        QTest::newRow("release") << kService + path << true;
        QTest::newRow("release with a query") << kService + path + "?platform=linux" << true;
        QTest::newRow("release, encoded letters") << kService + "/api/v3/releases/%6Catest" << true;
        QTest::newRow("trailing slash") << kService + path + "/" << false;
        QTest::newRow("other case") << kService + "/api/v3/Releases/latest" << false;
        QTest::newRow("other path") << kService + "/api/v3/account" << false;
        QTest::newRow("other host") << "http://127.0.0.2:5871" + path << false;
        QTest::newRow("other port") << "http://127.0.0.1:5872" + path << false;
        QTest::newRow("default port") << "http://127.0.0.1" + path << false;
        QTest::newRow("other scheme") << "https://127.0.0.1:5871" + path << false;
        QTest::newRow("name instead of address") << "http://localhost:5871" + path << false;
        QTest::newRow("user info to hide a host")
            << "http://127.0.0.1:5871@evil.example" + path << false;
        QTest::newRow("not an address") << "::::" << false;
    }
    void allowsUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, withoutConsent);
        QCOMPARE(PrivacyConsent::allowsUrl(url), withoutConsent);
        PrivacyConsent::grant();
        QVERIFY(PrivacyConsent::allowsUrl(url));
    }

    // The keys as granting and withdrawing leave them; the asked flag outlives both.
    void grantAndWithdraw()
    {
        QVERIFY(PrivacyConsent::shouldAskOnStartup());
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        PrivacyConsent::grant();
        {
            // What another reader of the store sees, so the grant reached the file.
            QSettings other(QStringLiteral("KELVANE"), QStringLiteral("Pelorin"));
            QCOMPARE(other.value("PrivacyConsentVersion").toInt(), 1);
            QCOMPARE(other.value("PrivacyConsentAsked").toInt(), 1);
            const QDateTime at = other.value("PrivacyConsentAt").toDateTime();
            QCOMPARE(at.timeSpec(), Qt::UTC);
            QVERIFY(at >= before && at <= QDateTime::currentDateTimeUtc().addSecs(1));
        }
        QVERIFY(!PrivacyConsent::shouldAskOnStartup());
        PrivacyConsent::withdraw();
        QVERIFY(!store().contains("PrivacyConsentVersion"));
        QVERIFY(!store().contains("PrivacyConsentAt"));
        QCOMPARE(store().value("PrivacyConsentAsked").toInt(), 1);
        QVERIFY(!PrivacyConsent::given());
        QVERIFY(!PrivacyConsent::shouldAskOnStartup());

        init();
        PrivacyConsent::markAsked();
        QVERIFY(!PrivacyConsent::given());
        QVERIFY(!PrivacyConsent::shouldAskOnStartup());
    }

    // The dialog's form and buttons follow the consent at its making.
    void dialogForm_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<int>("secondaryRole");
        QTest::newRow("not given") << false << "Allow"
                                   << "Not Now" << int(QDialogButtonBox::RejectRole);
        QTest::newRow("given") << true << "Keep Online Features On"
                               << "Turn Off Online Features"
                               << int(QDialogButtonBox::DestructiveRole);
    }
    void dialogForm()
    {
        QFETCH(bool, given);
        QFETCH(QString, primary);
        QFETCH(QString, secondary);
        QFETCH(int, secondaryRole);
        if (given)
            PrivacyConsent::grant();
        store().setValue("PrivacyPolicyAddress", "https://policy.example/p?a=1&b=2");
        PrivacyConsentDialog dialog;
        QCOMPARE(dialog.objectName(), QString("privacyConsentDialog"));
        QCOMPARE(dialog.windowTitle(), QString("Privacy and Online Features"));
        QCOMPARE(dialog.findChild<QLabel *>("privacyConsentStatus") != nullptr, given);
        auto *body = dialog.findChild<QLabel *>("privacyConsentBody");
        QVERIFY(body);
        QCOMPARE(body->textFormat(), Qt::RichText);
        QVERIFY(body->openExternalLinks());
        QVERIFY(body->text().contains("<a href=\"https://policy.example/p?a=1&amp;b=2\">"));
        auto *scroll = dialog.findChild<QScrollArea *>("privacyConsentScroll");
        QVERIFY(scroll && scroll->widget() == body);
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(scroll->minimumSize(), QSize(420, 260));
        auto *first = dialog.findChild<QPushButton *>("privacyConsentPrimary");
        auto *second = dialog.findChild<QPushButton *>("privacyConsentSecondary");
        QVERIFY(first && second);
        QCOMPARE(first->text(), primary);
        QCOMPARE(second->text(), secondary);
        QVERIFY(first->isDefault());
        auto *box = dialog.findChild<QDialogButtonBox *>();
        QCOMPARE(int(box->buttonRole(first)), int(QDialogButtonBox::AcceptRole));
        QCOMPARE(int(box->buttonRole(second)), secondaryRole);
        QCOMPARE(dialog.findChildren<QPushButton *>().size(), 2);

        store().remove("PrivacyPolicyAddress");
        QVERIFY(PrivacyConsentDialog::bodyText().contains(kService + "/privacy"));
    }

    // What each button and closing do to the consent, the result and the two signals;
    // granted comes after storing, withdrawing before removing.
    void dialogAnswers_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("button"); // empty: the window is closed
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("givenAfter");
        QTest::addColumn<QString>("signal");
        QTest::newRow("allow") << false << "privacyConsentPrimary" << 1 << true << "granted:1";
        QTest::newRow("not now") << false << "privacyConsentSecondary" << 0 << false << "";
        QTest::newRow("closed, not given") << false << "" << 0 << false << "";
        QTest::newRow("keep") << true << "privacyConsentPrimary" << 1 << true << "";
        QTest::newRow("turn off") << true << "privacyConsentSecondary" << 0 << false
                                  << "withdrawing:1";
        QTest::newRow("closed, given") << true << "" << 0 << true << "";
    }
    void dialogAnswers()
    {
        QFETCH(bool, given);
        QFETCH(QString, button);
        QFETCH(int, result);
        QFETCH(bool, givenAfter);
        QFETCH(QString, signal);
        if (given)
            PrivacyConsent::grant();
        QStringList seen;
        PrivacyConsentEvents *events = PrivacyConsentEvents::instance();
        QMetaObject::Connection a = connect(events, &PrivacyConsentEvents::granted, this, [&] {
            seen << QString("granted:%1").arg(PrivacyConsent::given());
        });
        QMetaObject::Connection b = connect(events, &PrivacyConsentEvents::withdrawing, this, [&] {
            seen << QString("withdrawing:%1").arg(PrivacyConsent::given());
        });
        PrivacyConsentDialog *dialog = PrivacyConsentDialog::openFor(nullptr);
        QPointer<PrivacyConsentDialog> alive(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        if (button.isEmpty())
            dialog->close();
        else
            dialog->findChild<QPushButton *>(button)->click();
        QCOMPARE(dialog->result(), result);
        QVERIFY(QTest::qWaitFor([&] { return alive.isNull(); }));
        disconnect(a);
        disconnect(b);
        QCOMPARE(PrivacyConsent::given(), givenAfter);
        QCOMPARE(seen.join(","), signal);
        QCOMPARE(store().value("PrivacyConsentAsked").toInt(), (given || givenAfter) ? 1 : 0);
    }

    // ensureAllowed asks nothing with consent; otherwise the answer decides.
    void ensureAllowed_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("button"); // empty: closed
        QTest::addColumn<bool>("allowed");
        QTest::newRow("given") << true << "" << true;
        QTest::newRow("allow") << false << "privacyConsentPrimary" << true;
        QTest::newRow("not now") << false << "privacyConsentSecondary" << false;
        QTest::newRow("closed") << false << "" << false;
    }
    void ensureAllowed()
    {
        QFETCH(bool, given);
        QFETCH(QString, button);
        QFETCH(bool, allowed);
        if (given)
            PrivacyConsent::grant();
        FakePrompts prompts;
        Qt::WindowModality modality = Qt::NonModal;
        prompts.answerDialog([&](QDialog *d) {
            modality = d->windowModality();
            d->show();
            if (button.isEmpty())
                d->close();
            else
                d->findChild<QPushButton *>(button)->click();
            return d->result();
        });
        QCOMPARE(PrivacyConsentDialog::ensureAllowed(nullptr), allowed);
        QCOMPARE(prompts.calls().size(), given ? 0 : 1);
        if (!given)
            QCOMPARE(modality, Qt::ApplicationModal);
    }
};

PELORIN_TEST_MAIN(TestPrivacyConsent)

#include "tst_privacy_consent.moc"
