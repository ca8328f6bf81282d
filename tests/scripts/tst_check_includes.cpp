#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString checker()
{
    return qEnvironmentVariable("PELORIN_SOURCE_DIR") + QStringLiteral("/scripts/check-includes");
}

// Writes a file below root with the given lines, making its folders.
bool writeFile(const QString &root, const QString &name, const QByteArray &text)
{
    const QString path = root + u'/' + name;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A small src/ tree: the folders the rules speak of and every file the checker names as
// an exception, all without includes.
bool writeTree(const QString &root)
{
    for (const char *folder : {"app", "automation", "bridge", "cloud", "console", "decode",
                               "platform", "port", "settings", "terminal", "ui"}) {
        if (!QDir().mkpath(root + u'/' + QLatin1String(folder)))
            return false;
    }
    for (const char *name : {"main.cpp", "bridge/bridge_types.h", "console/relay_socket.h",
                             "app/privacy_consent.h"}) {
        if (!writeFile(root, QLatin1String(name), "#pragma once\n"))
            return false;
    }
    return true;
}

} // namespace

// The include checker over trees with one planted include each, then over the real src/.
class TestCheckIncludes : public QObject
{
    Q_OBJECT

private slots:
    void plantedInclude_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("include");
        QTest::addColumn<bool>("broken");
        QTest::newRow("widget includes the main window")
            << "automation/dialog.cpp" << "app/mainwindow.h" << true;
        QTest::newRow("pane includes start-up") << "terminal/pane.cpp" << "app/startup.h" << true;
        QTest::newRow("widget includes the appearance")
            << "automation/dialog.cpp" << "app/appearance.h" << true;
        QTest::newRow("view includes the text colours")
            << "terminal/renderer.cpp" << "ui/text_colours.h" << false;
        QTest::newRow("cloud includes the consent gate")
            << "cloud/account.cpp" << "app/privacy_consent.h" << false;
        QTest::newRow("widget includes prompts") << "decode/panel.cpp" << "ui/prompts.h" << false;
        QTest::newRow("main window includes the pane")
            << "app/window.cpp" << "terminal/serialportwidget.h" << false;
        QTest::newRow("entry point includes start-up") << "main.cpp" << "app/startup.h" << false;
        QTest::newRow("settings includes the consent gate")
            << "settings/form.cpp" << "app/privacy_consent.h" << true;
        QTest::newRow("settings includes the pane")
            << "settings/form.cpp" << "terminal/serialportwidget.h" << true;
        QTest::newRow("project file keys include the main window")
            << "settings/vyn_document.cpp" << "app/mainwindow.h" << true;
        QTest::newRow("project file keys include the pane")
            << "settings/vyn_document.cpp" << "terminal/serialportwidget.h" << true;
        QTest::newRow("port includes the bridge types")
            << "port/server.h" << "bridge/bridge_types.h" << false;
        QTest::newRow("port includes the relay socket")
            << "port/controller.cpp" << "console/relay_socket.h" << false;
        QTest::newRow("port includes a bridge link")
            << "port/server.h" << "bridge/bridge_link.h" << true;
        QTest::newRow("port includes the session record")
            << "port/controller.cpp" << "terminal/session_record.h" << true;
        QTest::newRow("platform includes port") << "platform/store.cpp" << "port/utility.h" << false;
        QTest::newRow("platform includes the bridge types")
            << "platform/store.cpp" << "bridge/bridge_types.h" << true;
        QTest::newRow("bridge types include port")
            << "bridge/bridge_types.h" << "port/utility.h" << true;
        QTest::newRow("relay socket includes cloud")
            << "console/relay_socket.h" << "cloud/network_services.h" << true;
        QTest::newRow("text colours include settings")
            << "ui/text_colours.cpp" << "settings/settingspanel.h" << true;
        QTest::newRow("consent gate includes the main window")
            << "app/privacy_consent.h" << "app/mainwindow.h" << true;
        QTest::newRow("prompts include port") << "ui/prompts.h" << "port/utility.h" << false;
        QTest::newRow("prompts include settings")
            << "ui/prompts.cpp" << "settings/settingspanel.h" << true;
        QTest::newRow("widget reaches up by a relative path")
            << "decode/panel.cpp" << "../app/mainwindow.h" << true;
    }

    // A broken rule fails the check naming the file and line; an allowed include passes.
    void plantedInclude()
    {
        QFETCH(QString, file);
        QFETCH(QString, include);
        QFETCH(bool, broken);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path() + QStringLiteral("/src");
        QVERIFY(writeTree(root));
        QVERIFY(writeFile(root, file,
                          "#pragma once\n#include \"" + include.toUtf8() + "\"\n#include <QString>\n"));
        const testsupport::ProcessResult run = testsupport::runSystemPython({checker(), root});
        QVERIFY(run.finished);
        const QString out = QString::fromUtf8(run.out);
        QCOMPARE(run.exitCode, broken ? 1 : 0);
        if (broken)
            QVERIFY2(out.contains(QStringLiteral("src/%1:2: includes \"%2\"").arg(file, include)),
                     qPrintable(out));
        else
            QVERIFY2(out.isEmpty(), qPrintable(out));
    }

    // An exception named in the checker that is not there any more fails the check.
    void missingException()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path() + QStringLiteral("/src");
        QVERIFY(writeTree(root));
        QVERIFY(QFile::remove(root + QStringLiteral("/console/relay_socket.h")));
        const testsupport::ProcessResult run = testsupport::runSystemPython({checker(), root});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("src/console/relay_socket.h: named as an exception but not found"),
                 run.out.constData());
    }

    // The program's own sources keep every rule.
    void sourceTreeKeepsTheRules()
    {
        const testsupport::ProcessResult run = testsupport::runSystemPython(
            {checker(), qEnvironmentVariable("PELORIN_SOURCE_DIR") + QStringLiteral("/src")});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, (run.out + run.err).constData());
    }
};

QTEST_GUILESS_MAIN(TestCheckIncludes)
#include "tst_check_includes.moc"
