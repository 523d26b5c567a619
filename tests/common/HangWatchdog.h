#pragma once

#include <JuceHeader.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

//==============================================================================
/** Ends the test program with a failure when the work it watches runs past a generous time or
    takes a generous amount of new memory. Work that never returns cannot report a failure from
    its own thread, and work stuck allocating grows its memory without end: watching the memory
    stops it long before it could crowd the machine, the time catches a hang that allocates nothing.
*/
class HangWatchdog
{
public:
    explicit HangWatchdog (std::string whatIsWatched,
                           std::chrono::seconds timeLimitToUse = std::chrono::seconds (60),
                           long long memoryLimitBytesToUse = 1LL << 30)
        : what (std::move (whatIsWatched)),
          timeLimit (timeLimitToUse),
          memoryLimitBytes (memoryLimitBytesToUse),
          startBytes (residentBytes()),
          watcher ([this] { watch(); })
    {
    }

    ~HangWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }

        wake.notify_one();
        watcher.join();
    }

private:
    /** The process's resident memory, or 0 where the system does not tell it. */
    static long long residentBytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long long totalPages = 0, residentPages = 0;

        if (! (statm >> totalPages >> residentPages))
            return 0;

        return residentPages * (long long) juce::SystemStats::getPageSize();
    }

    void watch()
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock (mutex);

        while (! wake.wait_for (lock, std::chrono::milliseconds (50), [this] { return finished; }))
        {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            const auto grownBytes = residentBytes() - startBytes;

            if (elapsed >= timeLimit || grownBytes >= memoryLimitBytes)
            {
                std::fflush (stdout);
                std::fprintf (stderr, "\nFAILED: %s did not return (stopped after %lld ms, with %lld MiB more memory in use)\n",
                              what.c_str(),
                              (long long) std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count(),
                              grownBytes / (1024 * 1024));
                std::fflush (stderr);
                std::_Exit (EXIT_FAILURE);
            }
        }
    }

    const std::string what;
    const std::chrono::seconds timeLimit;
    const long long memoryLimitBytes;
    const long long startBytes;
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE (HangWatchdog)
};
