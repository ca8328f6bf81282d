#include "port/port_settings.h"
#include "port/settings_service.h"

#include <QCoreApplication>
#include <QtTest/QtTest>

// A tool without a GUI application (no font database) can still build the default
// remembered state: the display font falls back to the generic monospace family.
class TestSettingsHeadless : public QObject
{
    Q_OBJECT

private slots:
    void defaultStateWithoutGuiApplication()
    {
        QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
        const SessionState state;
        QCOMPARE(state.font.family(), QStringLiteral("monospace"));
        QCOMPARE(state.font.pointSize(), 12);
        QCOMPARE(SettingsService::defaultFormatSettings().SendInterval, 1000);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestSettingsHeadless tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_settings_headless.moc"
