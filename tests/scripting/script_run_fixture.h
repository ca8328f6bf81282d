#pragma once

#include "scripting/script_api.h"
#include "scripting/script_engine.h"

#include <QStringList>

#include <algorithm>
#include <functional>

using Action = ScriptEngine::PollResult::Action;

// One run on a fake clock, for the scripting tests.
struct ScriptRun
{
    qint64 now = 1000;
    ScriptEngine engine{[this] { return now; }};
    QList<ScriptOutput> output;
    QList<QByteArray> sent;
    QString loadError;
    std::function<void(lua_State *)> install; // test-only functions, set before load
    int loadLine = -2;

    bool load(const QString &source, const ScriptPortInfo &port = ScriptPortInfo())
    {
        Script script{QStringLiteral("test"), source};
        if (!engine.load(script, port, &loadError, &loadLine))
            return false;
        if (install)
            install(engine.impl()->lua);
        return true;
    }
    bool start(const QString &source, const ScriptPortInfo &port = ScriptPortInfo())
    {
        if (!load(source, port))
            return false;
        engine.start();
        return true;
    }
    // Polls until the run ends, nothing is left to do, or maxPolls is reached.
    // Sends are accepted at once; while waiting, the clock jumps to the deadline
    // when advance is set.
    Action pump(int maxPolls = 10000, bool advance = true)
    {
        Action last = Action::Done;
        for (int i = 0; i < maxPolls; ++i) {
            const ScriptEngine::PollResult result = engine.poll();
            last = result.action;
            collect();
            if (last == Action::Done)
                break;
            if (last == Action::Send) {
                sent.append(result.bytes);
                engine.sendFinished(true, QString());
                continue;
            }
            if (last == Action::Idle) {
                const qint64 deadline = engine.deadline();
                if (!advance || deadline < 0)
                    break;
                now = std::max(now, deadline);
            }
        }
        collect();
        return last;
    }
    void collect() { output += engine.takeOutput(); }
    QStringList texts(ScriptOutput::Kind kind) const
    {
        QStringList list;
        for (const ScriptOutput &line : output)
            if (line.kind == kind)
                list.append(line.text);
        return list;
    }
    QStringList prints() const { return texts(ScriptOutput::Kind::Print); }
    QStringList warnings() const { return texts(ScriptOutput::Kind::Warning); }
};
