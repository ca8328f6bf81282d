#pragma once

#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// What Python's zipfile makes of a diagnostic pack: {"bad": testzip()'s first bad entry or
// null, "mismatch": the entries whose size differs from the manifest's "bytes", "listed": the
// manifest's entry count}; an empty object when Python failed (its error in `error`).
namespace packtest {

inline QJsonObject zipfileCheck(const QString &path, QByteArray *error = nullptr)
{
    const QString script = QStringLiteral(R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
manifest = json.loads(z.read("manifest.json"))
sizes = {e["path"]: e["bytes"] for e in manifest["entries"]}
out = {"bad": z.testzip(), "mismatch": [], "listed": len(sizes)}
for i in z.infolist():
    if i.filename != "manifest.json" and sizes.get(i.filename) != i.file_size:
        out["mismatch"].append(i.filename)
print(json.dumps(out))
)");
    const testsupport::ProcessResult py =
        testsupport::runSystemPython({QStringLiteral("-c"), script, path});
    if (py.exitCode != 0) {
        if (error)
            *error = py.err;
        return {};
    }
    return QJsonDocument::fromJson(py.out).object();
}

} // namespace packtest
