#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Throughput moves by tens of percent on a busy machine: unless the command
// line says how often, each case runs five times, interleaved with the
// others, and only the aggregates are reported. Initializes the library.
inline void initializeRepeated(int argc, char** argv)
{
    static std::vector<char*> args;
    args.assign(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        repetitionsGiven |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    if (!repetitionsGiven) {
        args.push_back(repetitions);
        args.push_back(interleave);
        args.push_back(aggregates);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
}

// The console report, keeping each case's rate (bytes or items per second):
// the median of its repetitions, or its single run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            const bool aggregate = r.run_type == Run::RT_Aggregate;
            if (aggregate && r.aggregate_name != "median")
                continue;
            double rate = 0;
            for (const char* counter : {"bytes_per_second", "items_per_second"}) {
                auto it = r.counters.find(counter);
                if (it != r.counters.end())
                    rate = it->second.value;
            }
            if (rate > 0 && (aggregate || rates.count(r.run_name.str()) == 0))
                rates[r.run_name.str()] = rate;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};
