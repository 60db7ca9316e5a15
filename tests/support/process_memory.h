// The test process's resident memory from /proc/self/status, for tests that
// bound how much memory a run may take or keep.
//
//     int64_t before = process_memory::Resident();
//     process_memory::ResetPeak();          // the peak starts again from now
//     ... run ...
//     EXPECT_LT(process_memory::Peak() - before, 256 << 20);
#ifndef CORVANA_TESTS_SUPPORT_PROCESS_MEMORY_H
#define CORVANA_TESTS_SUPPORT_PROCESS_MEMORY_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace process_memory {

// A "Name:  <n> kB" line of /proc/self/status in bytes; -1 when missing.
inline int64_t StatusBytes(const std::string &name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return strtoll(line.c_str() + name.size() + 1, nullptr, 10) * 1024;
    }
    return -1;
}

// Resident memory now (VmRSS).
inline int64_t Resident()
{
    return StatusBytes("VmRSS");
}
// Highest resident memory since the start or the last ResetPeak (VmHWM).
inline int64_t Peak()
{
    return StatusBytes("VmHWM");
}
// Starts the peak again from the present resident memory; false when the
// system does not allow it.
inline bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

} // namespace process_memory

#endif
