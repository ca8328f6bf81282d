#pragma once

// What every benchmark program shares: one word for a bar's verdict, and the argument check
// of the programs that have their own main instead of Google Benchmark's.
#include <QByteArray>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <vector>

namespace benchreport {

// The middle value of the figures (the upper one of the two middles for an even count).
inline double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// Microseconds of one call, the median of `runs`, each run repeating the call `reps` times.
template <typename F> double microsecondsPerCall(F call, int runs, int reps)
{
    std::vector<double> us;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        for (int r = 0; r < reps; ++r)
            call();
        us.push_back(double(t.nsecsElapsed()) / 1e3 / reps);
    }
    return medianOf(us);
}

inline const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// Prints "bar <what>: met" or "bar <what>: MISSED" and returns whether it was met.
inline bool bar(const QByteArray &what, bool met)
{
    std::printf("bar %s: %s\n", what.constData(), verdict(met));
    std::fflush(stdout);
    return met;
}

// Hands the arguments to Google Benchmark and runs what its flags select; false, after its
// message, when an argument is none of its flags.
inline bool runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// One "--name=value" option holding a positive number.
struct NumberOption
{
    const char *name;
    double *value;
};

// Reads "--name=value" options (and "--help"); the first positional number, when given,
// sets the first option, as these programs took it before. Anything else prints the usage
// line and ends the program, so that a flag meant for another program never runs a
// different workload unnoticed.
inline void parseArgs(int argc, char **argv, const char *usage,
                      std::initializer_list<NumberOption> options)
{
    auto refuse = [&](const char *arg, int code) {
        if (arg)
            std::fprintf(stderr, "%s: unknown argument \"%s\"\n", argv[0], arg);
        std::fprintf(code == 0 ? stdout : stderr, "usage: %s %s\n", argv[0], usage);
        std::exit(code);
    };
    bool positionalTaken = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h")
            refuse(nullptr, 0);
        bool ok = false;
        if (!arg.startsWith("--")) {
            const double v = arg.toDouble(&ok);
            if (!ok || v <= 0 || positionalTaken || options.size() == 0)
                refuse(argv[i], 2);
            *options.begin()->value = v;
            positionalTaken = true;
            continue;
        }
        const qsizetype eq = arg.indexOf('=');
        const QByteArray name = arg.mid(2, eq < 0 ? -1 : eq - 2);
        const NumberOption *match = nullptr;
        for (const NumberOption &o : options) {
            if (name == o.name)
                match = &o;
        }
        if (!match || eq < 0)
            refuse(argv[i], 2);
        const double v = arg.mid(eq + 1).toDouble(&ok);
        if (!ok || v <= 0)
            refuse(argv[i], 2);
        *match->value = v;
    }
}

} // namespace benchreport
