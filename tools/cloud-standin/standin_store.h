#pragma once

#include "standin_types.h"

#include <QString>

// Writes the stand-in's lasting state as JSON files into one folder and reads it back:
// accounts.json, tokens.json, sync.json, shares.json and settings.json. Each file is
// replaced whole (QSaveFile) and readable by its owner only. Tokens and passwords are
// stored as digests, never as they were issued or typed.
namespace standin {

class StandinStore
{
public:
    explicit StandinStore(const QString &folder);

    // Makes the folder (owner-only) when it does not exist.
    bool prepare(QString *error);
    // Missing files read as empty; a file that is not what this store wrote is an error,
    // so that a start never overwrites data it could not read.
    bool load(StandinState *state, QString *error) const;
    bool save(const StandinState &state, QString *error) const;

    static QJsonObject toJson(const StandinState &state, const QString &file);
    static bool fromJson(const QString &file, const QJsonObject &json, StandinState *state);

private:
    QString m_folder;
};

} // namespace standin
