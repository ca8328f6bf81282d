#pragma once

#include "automation/command_library.h"

#include <QCoreApplication>
#include <QString>

#include <functional>

class QSaveFile;
class QSettings;

// Stores a CommandLibrary under a key prefix of a QSettings store (per-user settings,
// project files) and as a ".vyncmd" command file. Reading is lenient: every count and
// enumeration is clamped to the library's limits, and no loop runs longer than those.
// A store that is one INI file is read and written as a stream of lines, in memory of
// the order of the file, with the bytes and values QSettings itself would give.
class CommandLibraryCodec
{
    Q_DECLARE_TR_FUNCTIONS(CommandLibraryCodec)

public:
    // Removes the prefix's Commands and Sequences, then writes the library. The prefix
    // carries its own trailing slash when not empty.
    static void save(QSettings &settings, const QString &prefix, const CommandLibrary &library);
    static CommandLibrary load(QSettings &settings, const QString &prefix);
    static bool contains(QSettings &settings, const QString &prefix);

    // Writes a command file; an older file at the path stays untouched unless the new one
    // was written completely.
    static bool writeShareFile(const QString &path, const CommandLibrary &library, QString *error);
    // Replaces *library with the file's library; leaves it unchanged on failure.
    static bool readShareFile(const QString &path, CommandLibrary *library, QString *error);

    // Test seam: called with the save-file just before it is committed.
    using BeforeCommitHook = std::function<void(QSaveFile &file)>;
    static void setBeforeCommitHook(BeforeCommitHook hook);

    // Test seam: false sends every save, load and contains through QSettings' own key maps,
    // the reference that the streamed INI file is checked against. On by default.
    static void setStreamingEnabled(bool enabled);
    // Test seam: a save streams only a library of at least this many groups, commands,
    // sequences and steps together (256 by default); 0 streams every library.
    static void setStreamingThreshold(qsizetype items);
};
