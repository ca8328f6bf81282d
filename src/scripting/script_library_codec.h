#pragma once

#include <QCoreApplication>
#include <QList>
#include <QMetaType>
#include <QString>

class QSettings;

// One script of the library: the name the Scripts window lists and the Lua source
// (LF line breaks after any load or import).
struct Script
{
    QString name;
    QString source;

    friend bool operator==(const Script &a, const Script &b)
    {
        return a.name == b.name && a.source == b.source;
    }
    friend bool operator!=(const Script &a, const Script &b) { return !(a == b); }
};

// The user's scripts in the user's order.
struct ScriptLibrary
{
    QList<Script> scripts;

    friend bool operator==(const ScriptLibrary &a, const ScriptLibrary &b)
    {
        return a.scripts == b.scripts;
    }
    friend bool operator!=(const ScriptLibrary &a, const ScriptLibrary &b) { return !(a == b); }
};
Q_DECLARE_METATYPE(ScriptLibrary)

// Stores the script library in a QSettings store under a key prefix (per-user
// settings or a project file) and reads and writes single ".lua" files. Holds no
// state; reading never fails (every value has a default and is clamped).
class ScriptLibraryCodec
{
    Q_DECLARE_TR_FUNCTIONS(ScriptLibraryCodec)

public:
    static constexpr int kMaxNameLength = 80;      // UTF-16 code units
    static constexpr int kMaxSourceBytes = 262144; // UTF-8 bytes, shown as 256 KB
    static constexpr int kMaxScripts = 64;         // read back from a store

    static void save(QSettings &settings, const QString &prefix, const ScriptLibrary &library);
    static ScriptLibrary load(QSettings &settings, const QString &prefix);
    static bool contains(QSettings &settings, const QString &prefix);

    static QString clampName(const QString &name);
    static QString clampSource(const QString &source);
    // The one size check for text that is to become a stored script: true when its
    // UTF-8 form fits; otherwise false with "The script is larger than %1 KB." in
    // *error. Callers that take editor text refuse it instead of storing it, so
    // that load() never has to cut a script the user wrote.
    static bool checkSourceSize(const QString &source, QString *error = nullptr);

    static bool readScriptFile(const QString &path, Script *script, QString *error);
    static bool writeScriptFile(const QString &path, const Script &script, QString *error);

    // CR LF and lone CR line breaks become LF.
    static QString normalizeLineBreaks(QString text);
};
