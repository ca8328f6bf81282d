#include "scripting/script_library_codec.h"

#include "port/file_write.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

QString groupFor(const QString &prefix)
{
    return prefix + QStringLiteral("Scripts");
}

QString largerThanText(const QString &fileName)
{
    return ScriptLibraryCodec::tr("%1 is larger than %2 KB, the most a script can be.")
        .arg(fileName)
        .arg(ScriptLibraryCodec::kMaxSourceBytes / 1024);
}

} // namespace

QString ScriptLibraryCodec::normalizeLineBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void ScriptLibraryCodec::save(QSettings &settings, const QString &prefix,
                              const ScriptLibrary &library)
{
    const QString group = groupFor(prefix);
    // Removing the whole group first keeps entries of a longer earlier library
    // from surviving behind the new count.
    settings.remove(group);
    settings.setValue(QStringLiteral("%1/%2").arg(group, QStringLiteral("Count")),
                      qint64(library.scripts.size()));
    for (int i = 0; i < library.scripts.size(); ++i) {
        const Script &script = library.scripts.at(i);
        settings.setValue(QStringLiteral("%1/%2/%3").arg(group).arg(i).arg(QStringLiteral("Name")),
                          script.name);
        settings.setValue(
            QStringLiteral("%1/%2/%3").arg(group).arg(i).arg(QStringLiteral("Source")),
            script.source);
    }
}

ScriptLibrary ScriptLibraryCodec::load(QSettings &settings, const QString &prefix)
{
    const QString group = groupFor(prefix);
    ScriptLibrary library;
    const int count = qBound(
        0, settings.value(QStringLiteral("%1/%2").arg(group, QStringLiteral("Count")), 0).toInt(),
        kMaxScripts);
    for (int i = 0; i < count; ++i) {
        const QString nameKey =
            QStringLiteral("%1/%2/%3").arg(group).arg(i).arg(QStringLiteral("Name"));
        const QString sourceKey =
            QStringLiteral("%1/%2/%3").arg(group).arg(i).arg(QStringLiteral("Source"));
        if (!settings.contains(nameKey) && !settings.contains(sourceKey))
            continue;
        Script script;
        script.name = clampName(settings.value(nameKey).toString());
        if (script.name.isEmpty())
            script.name = ScriptLibraryCodec::tr("Script %1").arg(i + 1);
        script.source = clampSource(normalizeLineBreaks(settings.value(sourceKey).toString()));
        library.scripts.append(script);
    }
    return library;
}

bool ScriptLibraryCodec::contains(QSettings &settings, const QString &prefix)
{
    return settings.contains(
        QStringLiteral("%1/%2").arg(groupFor(prefix), QStringLiteral("Count")));
}

QString ScriptLibraryCodec::clampName(const QString &name)
{
    // Trimmed again after the cut, so that a blank the cut leaves at the end goes
    // too and a clamped name is its own clamp: it keeps its form through every
    // save and load. The cut never splits a surrogate pair.
    QString clamped = name.trimmed();
    if (clamped.size() > kMaxNameLength) {
        qsizetype keep = kMaxNameLength;
        if (clamped.at(keep - 1).isHighSurrogate() && clamped.at(keep).isLowSurrogate())
            --keep;
        clamped.truncate(keep);
        clamped = clamped.trimmed();
    }
    return clamped;
}

QString ScriptLibraryCodec::clampSource(const QString &source)
{
    QByteArray utf8 = source.toUtf8();
    if (utf8.size() <= kMaxSourceBytes)
        return source;
    utf8.truncate(kMaxSourceBytes);
    // Walk back from the last byte over continuation bytes to the lead byte of the
    // last character; drop that character when it would run past the cut.
    qsizetype lead = utf8.size() - 1;
    while (lead > 0 && (uchar(utf8.at(lead)) & 0xC0) == 0x80)
        --lead;
    const uchar first = uchar(utf8.at(lead));
    const qsizetype length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
    if (lead + length > utf8.size())
        utf8.truncate(lead);
    return QString::fromUtf8(utf8);
}

bool ScriptLibraryCodec::checkSourceSize(const QString &source, QString *error)
{
    if (source.toUtf8().size() <= kMaxSourceBytes)
        return true;
    if (error)
        *error = QCoreApplication::translate("ScriptEngine", "The script is larger than %1 KB.")
                     .arg(kMaxSourceBytes / 1024);
    return false;
}

bool ScriptLibraryCodec::readScriptFile(const QString &path, Script *script, QString *error)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = ScriptLibraryCodec::tr("Cannot open %1: %2").arg(fileName, file.errorString());
        return false;
    }
    // A file that is too large even after a byte order mark is refused before it
    // is read.
    if (file.size() >= kMaxSourceBytes + 4) {
        if (error)
            *error = largerThanText(fileName);
        return false;
    }
    // Bounded: a device or pipe reports size 0 and may never end.
    QByteArray bytes = file.read(kMaxSourceBytes + 4);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (bytes.size() > kMaxSourceBytes) {
        if (error)
            *error = largerThanText(fileName);
        return false;
    }
    Script result;
    result.name = clampName(info.completeBaseName());
    if (result.name.isEmpty())
        result.name = ScriptLibraryCodec::tr("Imported");
    result.source = normalizeLineBreaks(QString::fromUtf8(bytes));
    if (script)
        *script = result;
    return true;
}

bool ScriptLibraryCodec::writeScriptFile(const QString &path, const Script &script, QString *error)
{
    const QString fileName = QFileInfo(path).fileName();
    const QByteArray bytes = normalizeLineBreaks(script.source).toUtf8();
    QString reason;
    if (FileWrite::writeFile(path, bytes, &reason))
        return true;
    if (error)
        *error = ScriptLibraryCodec::tr("Cannot write %1: %2").arg(fileName, reason);
    return false;
}
