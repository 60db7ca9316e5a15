// Benchmark main: runs every benchmark, then prints for each pair named
// "<pair>/nox" and "<pair>/<peer>" the ratio of their times in this run.
// A ratio below 1 means ours is faster than the peer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // With repetitions the median stands for a benchmark.
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median))
                continue;
            // The function name leaves out suffixes such as "/min_time:0.1".
            std::string name = run.run_name.function_name;
            size_t slash = name.rfind('/');
            if (slash == std::string::npos)
                continue;
            Times &times = pairs_[name.substr(0, slash)][name.substr(slash + 1)];
            if (times.median && !median)
                continue;
            times = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), median};
        }
    }

    void PrintRatios() const
    {
        std::printf("\n%-36s %-20s %14s %14s %10s %10s\n", "pair", "peer", "nox real", "peer real",
                    "real ratio", "cpu ratio");
        for (const auto &[pair, sides] : pairs_) {
            auto ours = sides.find("nox");
            if (ours == sides.end())
                continue;
            for (const auto &[peer, times] : sides) {
                if (peer == "nox" || times.real <= 0 || times.cpu <= 0)
                    continue;
                std::printf("%-36s %-20s %14.1f %14.1f %10.2f %10.2f\n", pair.c_str(), peer.c_str(),
                            ours->second.real, times.real, ours->second.real / times.real,
                            ours->second.cpu / times.cpu);
            }
        }
        std::printf("(times per iteration in the benchmark's unit; ratio = nox / peer; the cpu\n"
                    " ratio counts this process only, the real ratio includes waiting on peers)\n");
    }

  private:
    struct Times {
        double real = 0;
        double cpu = 0;
        bool median = false;
    };
    std::map<std::string, std::map<std::string, Times>> pairs_;
};

} // namespace

int main(int argc, char **argv)
{
    // glibc moves its mmap threshold as large blocks are freed, so whether a
    // growing buffer page-faults fresh memory or reuses the heap depended on
    // which benchmarks ran before it (one peer's time moved sevenfold). Fixed
    // thresholds keep freed memory in the heap for both sides of every pair.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
