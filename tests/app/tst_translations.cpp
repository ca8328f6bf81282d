/*
 * Checks the translations from both ends: .ts files are parsed and compared with their source
 * texts, and compiled translations are queried through QTranslator. The free functions turn a .ts
 * file into messages and list what a translation lost from its source; two tests first let lupdate
 * refresh a temporary copy and parse that in the same way. The test class keeps one Chinese
 * translator installed for the whole run, so a test that needs other translators takes it out and
 * installs it again at its end. The .ts files are found through the environment variable
 * PELORIN_SOURCE_DIR.
 */
#include "app/translations.h"
#include "port/utility.h"
#include "port/wire_text_codec.h"

#include "support/test_support.h"

#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLibraryInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFile>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// Resource path of the compiled Chinese file, which initTestCase looks up in the resource listing
// before loading it.
const QString kCompiled = QStringLiteral(":/i18n/pelorin_zh_CN.qm");

// One message element of a .ts file, filled in by readTs while it walks the XML.
struct TsMessage
{
    QString context;
    QString source;
    QString comment;
    // True for numerus="yes"; the texts then come from the numerusform children instead of the
    // translation element itself.
    bool numerus = false;
    // Set for the types unfinished, vanished and obsolete alike, so isFinished rejects all three.
    bool unfinished = false;
    QStringList translations; // one entry, or the numerus forms
    // Line the XML reader had reached at the message's start tag, used in failure texts.
    qint64 line = 0;
};

// Reads every message of a Qt Linguist .ts file; `error` gets the parser's complaint.
QList<TsMessage> readTs(const QString &path, QString *error)
{
    QList<TsMessage> messages;
    QFile file(path);
    // A failed open gives an empty list and sets error. On success error is not touched, so
    // callers pass in an empty string and test it afterwards.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage current;
    bool inMessage = false;
    // A parse error ends the loop too, because atEnd() turns true once the reader has an error.
    // The messages read up to there are still returned, along with error.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            // The context name stands before its messages and applies to all of them until the
            // next name element. Inside a message the element is ignored, so it cannot replace the
            // context.
            if (name == u"name" && !inMessage) {
                context = xml.readElementText();
            } else if (name == u"message") {
                // Start from a blank message, or the previous one's translations and flags would
                // carry over.
                current = TsMessage{};
                current.context = context;
                current.numerus = xml.attributes().value(QLatin1String("numerus")) == u"yes";
                current.line = xml.lineNumber();
                inMessage = true;
            } else if (inMessage && name == u"source") {
                current.source = xml.readElementText();
            } else if (inMessage && name == u"comment") {
                current.comment = xml.readElementText();
            } else if (inMessage && name == u"translation") {
                // Read the attribute before readElementText(), which moves the reader past the
                // start tag.
                const auto type = xml.attributes().value(QLatin1String("type"));
                current.unfinished =
                    type == u"unfinished" || type == u"vanished" || type == u"obsolete";
                // For a plural message the element is left open so that the loop reaches its
                // numerusform children; readElementText() would treat a child element as an error.
                if (!current.numerus)
                    current.translations << xml.readElementText();
            } else if (inMessage && name == u"numerusform") {
                current.translations << xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == u"message") {
            // readElementText() stops at the end tag of its own element, so the message's end tag
            // is still met here, after all its parts have been collected.
            messages << current;
            inMessage = false;
        }
    }
    if (xml.hasError())
        *error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    return messages;
}

// The sorted placeholders (%1, %L2, %n) of a text.
QStringList placeholders(const QString &text)
{
    // A doubled percent sign gets no special treatment: "%%1" yields "%1".
    static const QRegularExpression re(QStringLiteral("%(?:L?\\d+|n)"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    // Sorting lets a translation move its placeholders around. Duplicates stay in the list, so
    // each placeholder must also occur equally often.
    found.sort();
    return found;
}

// The mnemonic letters (the letter after a single "&"), upper case and sorted.
QStringList mnemonics(const QString &text)
{
    QStringList found;
    // Stops one character early so that at(i + 1) exists; a lone "&" at the very end marks
    // nothing.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != u'&')
            continue;
        const QChar next = text.at(i + 1);
        // A doubled "&" stands for a literal ampersand. Skipping its second half keeps the F of
        // "&&F" from being taken as a mnemonic.
        if (next == u'&') {
            ++i;
            continue;
        }
        // An ampersand before a space is prose, as in "A & B".
        if (!next.isSpace())
            found << QString(next.toUpper());
    }
    found.sort();
    return found;
}

// Key-sequence texts ("Ctrl+S", "Ctrl+Shift+F5"; a key name starts upper case or with a
// digit, so "Ctrl+wheel" is prose) and link targets (href="...") of a text.
QStringList fixedParts(const QString &text)
{
    // The modifier group repeats, so "Ctrl+Shift+F5" is found as one piece. For a link the whole
    // match is kept, quotes and spacing included, so a changed address makes the lists differ.
    static const QRegularExpression re(
        QStringLiteral("\\b(?:(?:Ctrl|Shift|Alt|Meta)\\+)+[A-Z0-9][A-Za-z0-9]*\\b|href\\s*=\\s*(\"["
                       "^\"]*\"|'[^']*')"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

// What differs between a source text and one of its translations.
QStringList translationProblems(const QString &source, const QString &translation)
{
    // Each kind of difference adds at most one entry, so the size lies between 0 and 3;
    // problemChecks compares that size.
    QStringList problems;
    if (placeholders(translation) != placeholders(source))
        problems << QStringLiteral("placeholders differ in \"%1\"").arg(translation);
    // Only the letters count, not their place: "&File" and "文件(&F)" both give F.
    if (mnemonics(translation) != mnemonics(source))
        problems << QStringLiteral("shortcut letters differ in \"%1\"").arg(translation);
    if (fixedParts(translation) != fixedParts(source))
        problems << QStringLiteral("shortcut or link differs in \"%1\"").arg(translation);
    return problems;
}

// Labels a message in a failure list. With one chained arg() pattern, a source such as "baud rate
// %1" would receive the line number in its own "%1"; here arg() sees only the last literal.
QString where(const TsMessage &m)
{
    // Concatenated: the source text may hold placeholders of its own.
    return m.context + QStringLiteral(" \"") + m.source +
           QStringLiteral("\" (line %1)").arg(m.line);
}

// Needs a finished type, at least one text and no empty text, so a plural message with one blank
// form counts as untranslated. The isEmpty() test is needed because none_of is true for an empty
// list.
bool isFinished(const TsMessage &m)
{
    return !m.unfinished && !m.translations.isEmpty() &&
           std::none_of(m.translations.cbegin(), m.translations.cend(),
                        [](const QString &t) { return t.isEmpty(); });
}

// Empty when the variable is unset; paths built from it then begin with "/resources" or "/src".
QString sourceDir()
{
    return qEnvironmentVariable("PELORIN_SOURCE_DIR");
}

// Runs lupdate over the sources and forms of src/ into a copy of a committed .ts file and
// returns the copy's messages: a text of the code that the committed file lacks comes
// back unfinished.
QList<TsMessage> updatedCopy(const QString &name, const QStringList &extra, QString *error)
{
    // Static, so all calls share one folder, which is removed with its contents when the program
    // ends. Copies stay apart by their file names.
    static QTemporaryDir dir;
    const QString copy = dir.path() + u'/' + name;
    // QFile::copy() does not overwrite, so a copy from an earlier call with the same name would
    // make it fail.
    QFile::remove(copy);
    if (!QFile::copy(sourceDir() + QStringLiteral("/resources/translations/") + name, copy)) {
        *error = QStringLiteral("cannot copy ") + name;
        return {};
    }
    // The copy inherits the permissions of the committed file, which may be read-only, and lupdate
    // has to write to it.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QProcess lupdate;
    // Merged so that readAll() below also returns what lupdate wrote to its error output.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // With -no-obsolete, messages whose text is gone from the sources are dropped, so the copy
    // ends up with just the texts the code uses.
    lupdate.start(
        QStringLiteral(PELORIN_LUPDATE),
        QStringList{QStringLiteral("-no-obsolete"), QStringLiteral("-silent")} + extra +
            QStringList{sourceDir() + QStringLiteral("/src"), QStringLiteral("-ts"), copy});
    // waitForFinished() is false both when lupdate could not be started and when it runs longer
    // than two minutes; the exit code matters only after a finished run.
    if (!lupdate.waitForFinished(120000) || lupdate.exitCode() != 0) {
        *error = QStringLiteral("lupdate failed: ") + QString::fromLocal8Bit(lupdate.readAll());
        return {};
    }
    return readTs(copy, error);
}

} // namespace

// The Chinese translation that the library carries in its resources: it loads, real texts of
// the program come out in Chinese, and the source .ts leaves no message untranslated.
class TestTranslations : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests. installTranslator() stores only the pointer, so the object has to live
    // as long as it is installed.
    QTranslator m_translator;

private slots:
    void initTestCase()
    {
        // The whole resource listing is collected so that a failure can show what is there
        // instead.
        QStringList found;
        QDirIterator it(QStringLiteral(":/"), QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        QVERIFY2(found.contains(kCompiled), qPrintable(found.join(u' ')));
        QVERIFY(m_translator.load(kCompiled));
        // Rejects a file that loads but holds no messages.
        QVERIFY(!m_translator.isEmpty());
        QVERIFY(QCoreApplication::installTranslator(&m_translator));
    }

    void cleanupTestCase() { QCoreApplication::removeTranslator(&m_translator); }

    void knownTexts_data()
    {
        // n is -1 for a text without a number. In the "plural" row n = 3 both selects the form and
        // replaces %n, which gives the 3 in the expected text.
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("parity") << "ConnectionController"
                                << "parity" << -1 << u"校验位"_qs;
        QTest::newRow("stop bits") << "ConnectionController"
                                   << "stop bits" << -1 << u"停止位"_qs;
        QTest::newRow("baud rate") << "ConnectionController"
                                   << "baud rate %1" << -1 << u"波特率 %1"_qs;
        QTest::newRow("modbus function") << "ModbusDecoder"
                                         << "Read Holding Registers" << -1 << u"读保持寄存器"_qs;
        QTest::newRow("plural") << "ModbusDecoder"
                                << "%n register(s)" << 3 << u"3 个寄存器"_qs;
        QTest::newRow("checksum") << "FrameTemplate"
                                  << "Checksum" << -1 << u"校验和"_qs;
        // The backslashes are literal characters the user types.
        QTest::newRow("escape") << "MessageCodec"
                                << "\\x must be followed by two hex digits, as in \\x1B." << -1
                                << u"\\x 后面必须跟两位十六进制数字，如 \\x1B。"_qs;
    }

    void knownTexts()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(int, n);
        QFETCH(QString, expected);
        const QByteArray c = context.toUtf8();
        const QByteArray s = source.toUtf8();
        // QCoreApplication::translate() returns the source text when it finds no entry, so a lost
        // message shows up here as the English text.
        QCOMPARE(QCoreApplication::translate(c.constData(), s.constData(), nullptr, n), expected);
    }

    // Texts produced by the code itself, so a context name that drifted from the .ts shows.
    void codeTextsComeOutTranslated()
    {
        // Five and one expect the same wording, since Chinese has a single plural form.
        QCOMPARE(QuotaText::formatBytes(5), u"5 字节"_qs);
        QCOMPARE(QuotaText::formatBytes(1), u"1 字节"_qs);
        // Neither character exists in ISO-8859-1, so encoding fails; the expected error names the
        // first one only.
        const auto result = WireTextCodecRegistry::encode(u"温度", QStringLiteral("ISO-8859-1"));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, u"字符“温”无法按 ISO-8859-1 编码。请更改编码或修改消息。"_qs);
    }

    // Every message of the source file is translated, keeps its placeholders, and the
    // compiled file in the resources carries that translation (so it is not stale).
    void everyMessageIsTranslated()
    {
        const QString dir = qEnvironmentVariable("PELORIN_SOURCE_DIR");
        QVERIFY2(!dir.isEmpty(), "PELORIN_SOURCE_DIR is not set");
        QString error;
        const QList<TsMessage> messages =
            readTs(dir + QStringLiteral("/resources/translations/pelorin_zh_CN.ts"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Without a minimum, a file that yields no messages would pass, as the loop would find
        // nothing to report.
        QVERIFY(messages.size() > 100);
        // Problems are collected instead of failing at the first, so one run names them all.
        QStringList problems;
        for (const TsMessage &m : messages) {
            if (!isFinished(m)) {
                problems << where(m) + QStringLiteral(": untranslated");
                continue;
            }
            // Each plural form is held against the same source, so every form must keep %n if the
            // source has it.
            for (const QString &t : m.translations) {
                for (const QString &p : translationProblems(m.source, t))
                    problems << where(m) + QStringLiteral(": ") + p;
            }
            const QByteArray c = m.context.toUtf8();
            const QByteArray s = m.source.toUtf8();
            const QByteArray d = m.comment.toUtf8();
            // Asks the translator directly because it returns an empty text for an unknown
            // message, where QCoreApplication::translate() would hand back the source. The comment
            // takes part in the lookup, and a plural message needs a number, here 2, to select a
            // form.
            const QString compiled = m_translator.translate(
                c.constData(), s.constData(), m.comment.isEmpty() ? nullptr : d.constData(),
                m.numerus ? 2 : -1);
            if (compiled.isEmpty())
                problems << where(m) + QStringLiteral(": missing from the compiled translation");
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // The checks of the committed file catch what they are for.
    void problemChecks_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<int>("problems");
        QTest::newRow("same") << "Port %1 of %L2" << u"端口 %1，共 %L2"_qs << 0;
        QTest::newRow("placeholder lost") << "Port %1" << u"端口"_qs << 1;
        // {%n} against {%1} is one difference between two lists, not a loss plus an addition,
        // hence 1.
        QTest::newRow("placeholder changed") << "%n byte(s)" << u"%1 字节"_qs << 1;
        QTest::newRow("mnemonic kept") << "&File" << u"文件(&F)"_qs << 0;
        QTest::newRow("mnemonic lost") << "&File" << u"文件"_qs << 1;
        QTest::newRow("mnemonic changed") << "&File" << u"文件(&W)"_qs << 1;
        // The doubled ampersand yields no mnemonic on either side, so two empty lists are
        // compared.
        QTest::newRow("double ampersand") << "Tom && Jerry" << u"汤姆 && 杰瑞"_qs << 0;
        QTest::newRow("key kept") << "Press Ctrl+Shift+F to find" << u"按 Ctrl+Shift+F 查找"_qs
                                  << 0;
        QTest::newRow("key changed") << "Press Ctrl+F" << u"按 Ctrl+G"_qs << 1;
        QTest::newRow("key lost") << "Run (Ctrl+R)" << u"运行"_qs << 1;
        // "wheel" starts in lower case and the translation has no "+" after Ctrl, so neither side
        // yields a key sequence.
        QTest::newRow("prose after Ctrl")
            << "Ctrl+wheel zooms" << u"按住 Ctrl 滚动滚轮缩放"_qs << 0;
        // Only the address is compared; the link text is free to change from "Help" to "帮助".
        QTest::newRow("link kept") << "<a href=\"https://x.example/a\">Help</a>"
                                   << u"<a href=\"https://x.example/a\">帮助</a>"_qs << 0;
        QTest::newRow("link changed") << "<a href=\"https://x.example/a\">Help</a>"
                                      << u"<a href=\"https://x.example/b\">帮助</a>"_qs << 1;
    }

    void problemChecks()
    {
        QFETCH(QString, source);
        QFETCH(QString, translation);
        QFETCH(int, problems);
        QCOMPARE(translationProblems(source, translation).size(), problems);
    }

    // lupdate over src/ finds no text of the code that the Chinese file lacks.
    void sourcesHoldNoUntranslatedText()
    {
        QString error;
        const QList<TsMessage> messages =
            updatedCopy(QStringLiteral("pelorin_zh_CN.ts"), {}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // If lupdate saw no source texts, -no-obsolete would empty the copy and the loop below
        // would pass without checking anything.
        QVERIFY(messages.size() > 100);
        QStringList missing;
        // The line numbers reported here are those of lupdate's copy, which can differ from the
        // committed file.
        for (const TsMessage &m : messages) {
            if (!isFinished(m))
                missing << where(m);
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("texts missing from pelorin_zh_CN.ts:\n") +
                            missing.join(u'\n')));
    }

    // The English file holds every plural message of the code with both English forms,
    // and nothing else.
    void englishFileHoldsThePluralForms()
    {
        QString error;
        const QList<TsMessage> committed =
            readTs(sourceDir() + QStringLiteral("/resources/translations/pelorin_en.ts"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // With -pluralonly lupdate keeps only plural messages, so the copy is the set that the
        // committed file has to match.
        const QList<TsMessage> updated =
            updatedCopy(QStringLiteral("pelorin_en.ts"), {QStringLiteral("-pluralonly")}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList problems;
        // Must look at the committed file, since the copy has already been filtered.
        for (const TsMessage &m : committed) {
            if (!m.numerus)
                problems << where(m) + QStringLiteral(": not a plural message");
        }
        QVERIFY(updated.size() >= 8);
        for (const TsMessage &m : updated) {
            // English needs two forms, singular and plural. A plural message that the committed
            // file lacks comes back unfinished and is caught here.
            if (!isFinished(m) || m.translations.size() != 2)
                problems << where(m) + QStringLiteral(": missing or without both forms");
            for (const QString &t : m.translations) {
                for (const QString &p : translationProblems(m.source, t))
                    problems << where(m) + QStringLiteral(": ") + p;
            }
        }
        // Catches the opposite case, messages the code no longer uses, which the copy has dropped.
        // A mismatch ends the test before the collected problems are printed.
        QCOMPARE(committed.size(), updated.size());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // Loaded into the program's translator, the English file gives natural plurals.
    void englishPlurals()
    {
        QTranslator english;
        QVERIFY(AppTranslations::loadApp(english, QStringLiteral("en")));
        // Called on the translator itself, n only selects the form and %n stays in the text: 1
        // takes the singular, 0 and 2 the plural.
        const auto tr = [&english](const char *context, const char *source, int n) {
            return english.translate(context, source, nullptr, n);
        };
        QCOMPARE(tr("ModbusDecoder", "%n register(s)", 1), u"%n register"_qs);
        QCOMPARE(tr("ModbusDecoder", "%n register(s)", 2), u"%n registers"_qs);
        QCOMPARE(tr("ModbusDecoder", "%n register(s)", 0), u"%n registers"_qs);
        // Through an installed translator the number is filled in.
        QCoreApplication::removeTranslator(&m_translator);
        QVERIFY(QCoreApplication::installTranslator(&english));
        QCOMPARE(QCoreApplication::translate("ModbusDecoder", "%n register(s)", nullptr, 1),
                 u"1 register"_qs);
        QCOMPARE(QCoreApplication::translate("ModbusDecoder", "%n register(s)", nullptr, 2),
                 u"2 registers"_qs);
        QCoreApplication::removeTranslator(&english);
        // Restores the state set up by initTestCase, which tests going through
        // QCoreApplication::translate() expect.
        QVERIFY(QCoreApplication::installTranslator(&m_translator));
    }

    void wantsChinese_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("chinese");
        // Settings 1, 2 and 3 override the locale: 1 gives Chinese even for en_US, while 2 and 3
        // give English even for zh_CN.
        for (const char *locale : {"zh_CN", "en_US", "zh_TW", "C"}) {
            QTest::addRow("1 %s", locale) << 1 << locale << true;
            QTest::addRow("2 %s", locale) << 2 << locale << false;
            QTest::addRow("3 %s", locale) << 3 << locale << false;
        }
        // With setting 0 the locale decides, and of these rows only the exact zh_CN gives Chinese;
        // plain zh and lower-case zh_cn do not.
        QTest::newRow("0 zh_CN") << 0 << "zh_CN" << true;
        QTest::newRow("0 zh_TW") << 0 << "zh_TW" << false;
        QTest::newRow("0 zh_HK") << 0 << "zh_HK" << false;
        QTest::newRow("0 zh") << 0 << "zh" << false;
        QTest::newRow("0 zh_cn") << 0 << "zh_cn" << false;
        QTest::newRow("0 en_US") << 0 << "en_US" << false;
        QTest::newRow("-1 zh_CN") << -1 << "zh_CN" << false;
    }

    void wantsChinese()
    {
        QFETCH(int, setting);
        QFETCH(QString, locale);
        QFETCH(bool, chinese);
        QCOMPARE(AppTranslations::wantsChinese(setting, locale), chinese);
        QCOMPARE(AppTranslations::uiLanguageTag(setting, locale),
                 chinese ? QStringLiteral("zh") : QStringLiteral("en"));
    }

    // Qt's own texts from Debian's file: the first folder that has it wins, a missing or
    // empty folder is passed over, and ":/i18n" always has it.
    void qtBaseFolders()
    {
        const QList<QString> dirs = AppTranslations::qtBaseSearchDirs();
        QCOMPARE(dirs.size(), 2);
        // The order matters: the installed Qt's folder is tried before the copy in the resources.
        QCOMPARE(dirs.at(0), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        QCOMPARE(dirs.at(1), QStringLiteral(":/i18n"));

        QTranslator fromResources;
        // The first two folders cannot supply the file, so the search has to go on to the third;
        // filePath() then tells which one was used.
        QVERIFY(AppTranslations::loadQtBase(
            fromResources, QStringLiteral("zh_CN"),
            {QStringLiteral("/nonexistent/folder"), QString(), QStringLiteral(":/i18n")}));
        QCOMPARE(QFileInfo(fromResources.filePath()).absolutePath(), QStringLiteral(":/i18n"));
        QTranslator none;
        QVERIFY(!AppTranslations::loadQtBase(none, QStringLiteral("zh_CN"),
                                             {QStringLiteral("/nonexistent/folder"), QString()}));
        // A language without a file fails even when the real folders are searched.
        QVERIFY(!AppTranslations::loadQtBase(none, QStringLiteral("xx_XX"), dirs));

        // With Qt's Chinese loaded a standard Cancel button reads Chinese.
        QVERIFY(QCoreApplication::installTranslator(&fromResources));
        // Built after the translator is installed, because the button text is looked up when the
        // button is created.
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), u"取消"_qs);
        QCoreApplication::removeTranslator(&fromResources);
    }

    // Start-up: Chinese installs both; otherwise the English plural forms; a missing Qt
    // file writes its warning and the program's translator is installed all the same.
    void installAtStartUp()
    {
        // Otherwise the Chinese text expected in the first block could come from this translator
        // instead of the one under test.
        QCoreApplication::removeTranslator(&m_translator);
        {
            // Each block has its own pair. A QTranslator takes itself out of the application when
            // destroyed, so nothing carries over into the next block.
            QTranslator qt;
            QTranslator app;
            AppTranslations::installAtStartUp(qt, app, 1, QStringLiteral("en_US"));
            QCOMPARE(QCoreApplication::translate("ModbusDecoder", "%n register(s)", nullptr, 3),
                     u"3 个寄存器"_qs);
            QDialogButtonBox box(QDialogButtonBox::Cancel);
            QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), u"取消"_qs);
        }
        {
            QTranslator qt;
            QTranslator app;
            AppTranslations::installAtStartUp(qt, app, 0, QStringLiteral("zh_TW"));
            // For English no Qt file is loaded, yet the program's own translator is still needed
            // to turn "%n register(s)" with n = 1 into "1 register".
            QVERIFY(qt.isEmpty());
            QCOMPARE(QCoreApplication::translate("ModbusDecoder", "%n register(s)", nullptr, 1),
                     u"1 register"_qs);
        }
        {
            QTranslator qt;
            QTranslator app;
            // Has to precede the call that writes the warning; the test also fails if the warning
            // never comes.
            QTest::ignoreMessage(QtWarningMsg, "load Qt translations \"qtbase_zh_CN\" failed!");
            // The last argument replaces the default search folders, so Qt's file cannot be found
            // and the Cancel button keeps its English text.
            AppTranslations::installAtStartUp(qt, app, 1, QString(),
                                              {QStringLiteral("/nonexistent/folder")});
            QVERIFY(!app.isEmpty());
            QDialogButtonBox box(QDialogButtonBox::Cancel);
            QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), u"Cancel"_qs);
        }
        QVERIFY(QCoreApplication::installTranslator(&m_translator));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
PELORIN_TEST_MAIN(TestTranslations)
#include "tst_translations.moc"
