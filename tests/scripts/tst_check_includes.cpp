/*
 * Runs the include checker script as a separate Python process and judges it by its exit code and
 * what it prints. Most tests build a throwaway src/ tree, plant includes in it, and expect either
 * exit code 0 with no output or exit code 1 with a particular message. The base tree has to come
 * first, since planted files may overwrite its placeholders and the checker fails when a file it
 * names as an exception is absent. The last test runs the same script over the real sources, found
 * through the PELORIN_SOURCE_DIR environment variable.
 */
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The variable is read on each call; when it is unset the result is the absolute path
// /scripts/check-includes, so the environment must be set before the tests run.
QString checker()
{
    return qEnvironmentVariable("PELORIN_SOURCE_DIR") + QStringLiteral("/scripts/check-includes");
}

// Writes a file below root with the given lines, making its folders.
bool writeFile(const QString &root, const QString &name, const QByteArray &text)
{
    const QString path = root + u'/' + name;
    // mkpath also succeeds when the folder already exists, so files can be added to folders that
    // writeTree has made.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // WriteOnly truncates an existing file, which is how a planted file replaces the placeholder
    // of the same name.
    QFile file(path);
    // A short write counts as failure. The file is closed when it goes out of scope, so its text
    // is on disk before the checker starts.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A small src/ tree: the folders the rules speak of and every file the checker names as
// an exception, all without includes.
bool writeTree(const QString &root)
{
    // Folders without a placeholder file are still created, so the tree has the same rooms in
    // every test whatever is planted.
    for (const char *folder : {"app", "automation", "bridge", "cloud", "console", "decode",
                               "export", "platform", "port", "replay", "scripting", "settings",
                               "terminal", "ui"}) {
        if (!QDir().mkpath(root + u'/' + QLatin1String(folder)))
            return false;
    }
    // Dropping a name from this list makes the checker exit with 1, as missingException shows, and
    // would break the rows here that expect a clean run.
    for (const char *name :
         {"main.cpp", "bridge/bridge_types.h", "console/relay_socket.h", "app/privacy_consent.h",
          "automation/sequence_report.h", "bridge/bridge_framer.h",
          "terminal/display_span_index.h", "terminal/session_record.h",
          "bridge/bridge_endpoint.cpp", "bridge/bridge_manager.cpp",
          "scripting/script_window_runs.cpp"}) {
        if (!writeFile(root, QLatin1String(name), "#pragma once\n"))
            return false;
    }
    return true;
}

// Runs the checker over a small tree with these files (path below src/, text) added.
bool checkTree(const QMap<QString, QByteArray> &files, testsupport::ProcessResult *run)
{
    // The tree is deleted when this function returns, so callers get only the captured result and
    // cannot look at the files afterwards.
    QTemporaryDir dir;
    // The folder must be called src because the expected messages give paths that start with src/.
    const QString root = dir.path() + QStringLiteral("/src");
    if (!dir.isValid() || !writeTree(root))
        return false;
    // Planted files go in after the base tree, so a row for bridge/bridge_types.h, say, replaces
    // the placeholder instead of being overwritten by it.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!writeFile(root, it.key(), it.value()))
            return false;
    }
    *run = testsupport::runSystemPython({checker(), root});
    // True means only that the process ran to its end; a broken rule still returns true, and the
    // caller checks the exit code.
    return run->finished;
}

} // namespace

// The include checker over trees with one planted include each, then over the real src/.
class TestCheckIncludes : public QObject
{
    Q_OBJECT

private slots:
    // Each row plants one include in one file. Targets such as app/mainwindow.h are never created,
    // so the verdict has to come from the path in the include line, not from a file on disk.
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
        // The next four rows show that port may use two named headers from bridge and console,
        // while other headers in bridge and terminal stay closed to it.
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
        // From here the exceptions themselves are the including files: being open to others does
        // not free them to include whatever they like.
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
        // The message is expected to quote the include as written, so this row looks for
        // "../app/mainwindow.h" and not the resolved path.
        QTest::newRow("widget reaches up by a relative path")
            << "decode/panel.cpp" << "../app/mainwindow.h" << true;
        // These four rows share one target and vary only the source: the two named .cpp files may
        // include the pane, but the header bridge_endpoint.h and another bridge source may not.
        QTest::newRow("bridge endpoint source includes the pane")
            << "bridge/bridge_endpoint.cpp" << "terminal/serialportwidget.h" << false;
        QTest::newRow("bridge manager source includes the pane")
            << "bridge/bridge_manager.cpp" << "terminal/serialportwidget.h" << false;
        QTest::newRow("bridge header includes the pane")
            << "bridge/bridge_endpoint.h" << "terminal/serialportwidget.h" << true;
        QTest::newRow("other bridge source includes the pane")
            << "bridge/bridge_link.cpp" << "terminal/serialportwidget.h" << true;
        QTest::newRow("running half of the Scripts window includes the pane")
            << "scripting/script_window_runs.cpp" << "terminal/serialportwidget.h" << false;
        QTest::newRow("Scripts window header includes the pane")
            << "scripting/script_window.h" << "terminal/serialportwidget.h" << true;
        QTest::newRow("library half of the Scripts window includes the pane")
            << "scripting/script_window.cpp" << "terminal/serialportwidget.h" << true;
        QTest::newRow("export includes the pane")
            << "export/session_exporter.cpp" << "terminal/serialportwidget.h" << true;
        QTest::newRow("pane room includes the pane")
            << "terminal/serialportwidget_send.cpp" << "terminal/serialportwidget.h" << false;
        QTest::newRow("session record includes port")
            << "terminal/session_record.h" << "port/port_settings.h" << true;
        QTest::newRow("span index includes the session record")
            << "terminal/display_span_index.h" << "terminal/session_record.h" << false;
        QTest::newRow("sequence report includes the exporter")
            << "automation/sequence_report.h" << "export/session_exporter.h" << true;
        QTest::newRow("bridge framer includes the bridge types")
            << "bridge/bridge_framer.h" << "bridge/bridge_types.h" << false;
        QTest::newRow("bridge framer includes a bridge link")
            << "bridge/bridge_framer.h" << "bridge/bridge_link.h" << true;
    }

    // A broken rule fails the check naming the file and line; an allowed include passes.
    void plantedInclude()
    {
        QFETCH(QString, file);
        QFETCH(QString, include);
        QFETCH(bool, broken);
        testsupport::ProcessResult run;
        QVERIFY(checkTree(
            {{file, "#pragma once\n#include \"" + include.toUtf8() + "\"\n#include <QString>\n"}},
            &run));
        const QString out = QString::fromUtf8(run.out);
        QCOMPARE(run.exitCode, broken ? 1 : 0);
        if (broken)
            QVERIFY2(out.contains(QStringLiteral("src/%1:2: includes \"%2\"").arg(file, include)),
                     qPrintable(out));
        else
            QVERIFY2(out.isEmpty(), qPrintable(out));
    }

    void circle_data()
    {
        // The list is flat: entries 0 and 1 are one file and its include, entries 2 and 3 the next
        // pair, and a file may appear more than once.
        QTest::addColumn<QStringList>("includes"); // file and included path, in turn
        QTest::addColumn<QString>("rooms");        // "" when no circle is reported
        QTest::newRow("export and replay include each other")
            << QStringList{"export/exporter.cpp", "replay/format.h", "replay/format.h",
                           "export/exporter.h"}
            << "export, replay";
        // The expected names are in alphabetical order, not in the order of the ring, which runs
        // export, replay, decode, export.
        QTest::newRow("three rooms in a ring")
            << QStringList{"export/exporter.cpp", "replay/format.h", "replay/view.cpp",
                           "decode/panel.h", "decode/panel.cpp", "export/exporter.h"}
            << "decode, export, replay";
        QTest::newRow("one way only")
            << QStringList{"replay/format.h", "export/exporter.h", "replay/view.cpp",
                           "decode/panel.h"}
            << "";
        // export reaches only the leaf session_record.h, so that step does not count as reaching
        // terminal, and the include from actions.cpp back to export closes no circle.
        QTest::newRow("back through a leaf")
            << QStringList{"export/exporter.cpp", "terminal/session_record.h",
                           "terminal/actions.cpp", "export/exporter.h"}
            << "";
        // bridge_endpoint.cpp is a named user of the pane, so its include does not count as bridge
        // reaching terminal. The pane's two includes of bridge are then one way only.
        QTest::newRow("back through the pane's named users")
            << QStringList{"bridge/bridge_endpoint.cpp", "terminal/serialportwidget.h",
                           "terminal/serialportwidget.h", "bridge/bridge_types.h",
                           "terminal/serialportwidget.h", "bridge/bridge_link.h"}
            << "";
        // The same shape as the row above, but runner.cpp is not a named user, so its include
        // counts and the circle is reported.
        QTest::newRow("back through the pane from elsewhere")
            << QStringList{"automation/runner.cpp", "terminal/serialportwidget.h",
                           "terminal/serialportwidget.cpp", "automation/runner.h"}
            << "automation, terminal";
    }

    // Rooms that reach each other by their includes fail the check, unless the way back
    // passes only through a leaf or a named user of the pane.
    void circle()
    {
        QFETCH(QStringList, includes);
        QFETCH(QString, rooms);
        QMap<QString, QByteArray> files;
        // Stepping by two reads one pair at a time; the bound keeps at(i + 1) inside the list.
        for (int i = 0; i + 1 < includes.size(); i += 2) {
            QByteArray &text = files[includes.at(i)];
            if (text.isEmpty())
                text = "#pragma once\n";
            text += "#include \"" + includes.at(i + 1).toUtf8() + "\"\n";
        }
        testsupport::ProcessResult run;
        QVERIFY(checkTree(files, &run));
        const QString out = QString::fromUtf8(run.out);
        const QString circleLine =
            QStringLiteral("the rooms %1 of src/ include each other").arg(rooms);
        if (rooms.isEmpty()) {
            QCOMPARE(run.exitCode, 0);
            QVERIFY2(out.isEmpty(), qPrintable(out));
        } else {
            // Only the circle line is looked for, so the checker may print other messages beside
            // it.
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(out.contains(circleLine), qPrintable(out));
        }
    }

    // An exception named in the checker that is not there any more fails the check.
    void missingException()
    {
        // The steps of checkTree are repeated here because a file has to be removed between
        // building the tree and running the checker.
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
        // Checked first because the exit code means something only once the process has finished.
        QVERIFY(run.finished);
        // Both output streams go into the failure text, so the test log shows the broken rules or
        // the script's own error.
        QVERIFY2(run.exitCode == 0, (run.out + run.err).constData());
    }
};

// Runs without a GUI application object, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCheckIncludes)
#include "tst_check_includes.moc"
