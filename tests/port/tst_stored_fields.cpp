#include "port/stored_fields.h"

#include "port/settings_service.h"
#include "support/test_support.h"

#include <QSet>
#include <QTest>

using namespace StoredFields;

namespace {

// The keys a remembered field takes in the store (a font takes two).
QStringList storeKeys(const Remembered &field)
{
    const QString key = QLatin1String(field.store.key);
    if (field.member.kind == Kind::Font)
        return {key + QLatin1String("Family"), key + QLatin1String("Size")};
    return {key};
}

// The names in `names` that stand more than once.
QStringList repeated(const QStringList &names)
{
    QSet<QString> seen;
    QStringList twice;
    for (const QString &name : names) {
        if (seen.contains(name))
            twice << name;
        seen.insert(name);
    }
    return twice;
}

} // namespace

// The rows as their readers and writers rely on them; what each file makes of them is kept
// byte for byte by tests/app/tst_stored_files.cpp.
class TestStoredFields : public QObject
{
    Q_OBJECT

private slots:
    // Two rows under one key would write over each other without a word.
    void everyKeyOnce()
    {
        QStringList store, sync;
        for (const Remembered *field : rememberedFields()) {
            if (field->store.key)
                store += storeKeys(*field);
            if (field->sync.path)
                sync << QLatin1String(field->sync.path);
        }
        // The Quick Settings field maps have keys of their own below these.
        QCOMPARE(repeated(store), QStringList());
        QCOMPARE(repeated(projectKeyNames()), QStringList());
        QCOMPARE(repeated(sync), QStringList());
        // One snapshot member is never the section of another.
        for (const QString &a : std::as_const(sync))
            for (const QString &b : std::as_const(sync))
                QVERIFY2(!b.startsWith(a + QLatin1Char('/')), qPrintable(a + " holds " + b));
    }

    // Every row reaches its member, and every file can hold its kind.
    void rowsAreWhole()
    {
        for (const PaneField &field : paneFields()) {
            const char *name = field.project.key ? field.project.key : "(no project key)";
            QVERIFY2(field.pane && field.pane.set, name);
            // Only a field pane 1 exchanges with the remembered state has a handover.
            QCOMPARE(bool(field.remembered.member), field.handover != NotHanded);
            if (field.remembered.member)
                QCOMPARE(field.remembered.member.kind, field.pane.kind);
            else
                QVERIFY2(!field.remembered.store.key && !field.remembered.sync.path, name);
            if (field.project.form == ProjectForm::TimeFormat ||
                field.project.form == ProjectForm::DialledHost)
                QCOMPARE(field.pane.kind, Kind::Text);
            if (field.project.form == ProjectForm::JoinedList)
                QCOMPARE(field.pane.kind, Kind::TextList);
        }
        for (const Remembered *field : rememberedFields()) {
            QVERIFY(field->member && field->member.set);
            // A snapshot has no form for a time of day.
            if (field->sync.path)
                QVERIFY2(field->member.kind != Kind::Time, field->sync.path);
        }
    }

    // A mode no pane knows becomes the serial mode on its way into a pane, as every reader
    // has it (3 is no mode but kept); the remembered state keeps what it is given.
    void connectionModeIntoAPane_data()
    {
        QTest::addColumn<int>("remembered");
        QTest::addColumn<int>("onPane");
        QTest::newRow("TCP server") << int(TcpServerMode) << int(TcpServerMode);
        QTest::newRow("unused 3") << 3 << 3;
        QTest::newRow("beyond the modes") << 9 << int(SerialPortMode);
        QTest::newRow("negative") << -1 << int(SerialPortMode);
    }
    void connectionModeIntoAPane()
    {
        QFETCH(int, remembered);
        QFETCH(int, onPane);
        SessionState state = SettingsService::defaults();
        state.connMode = remembered;
        PaneRecord pane;
        give(state, pane, Moment::Start);
        QCOMPARE(pane.settings.mode, onPane);
        state.connMode = UdpGroupMode;
        give(state, pane, Moment::Sync);
        takeBack(state, pane);
        QCOMPARE(state.connMode, int(UdpGroupMode));
    }
};

PELORIN_TEST_MAIN(TestStoredFields)
#include "tst_stored_fields.moc"
