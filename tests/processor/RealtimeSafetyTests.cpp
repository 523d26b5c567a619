#include "ProcessorTestSupport.h"

#include <atomic>
#include <cstdlib>

//==============================================================================
// Every heap call of the process goes through these, so a call made while the
// current thread has counting switched on is seen, whether it comes from new,
// from the framework's heap blocks or from the C library. The hook relies on
// glibc's exported allocator entry points; elsewhere, and under a sanitizer
// that brings its own allocator (AddressSanitizer, ThreadSanitizer), the tests
// are skipped: replacing malloc there kills the program before main.
#if defined (__SANITIZE_THREAD__)
 #define CORVANE_THREAD_SANITIZER 1
#elif defined (__has_feature)
 #if __has_feature (thread_sanitizer)
  #define CORVANE_THREAD_SANITIZER 1
 #endif
#endif

#if defined (__GLIBC__) && ! defined (__SANITIZE_ADDRESS__) && ! defined (CORVANE_THREAD_SANITIZER)
 #define CORVANE_COUNTS_HEAP_CALLS 1

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);
}

namespace
{
    thread_local bool countHeapCalls = false;
    std::atomic<int> heapCalls { 0 };

    inline void noteHeapCall() noexcept
    {
        if (countHeapCalls)
            heapCalls.fetch_add (1, std::memory_order_relaxed);
    }

    /** Counts the heap calls made on this thread while it lives. */
    struct HeapCallCounter
    {
        HeapCallCounter()   { heapCalls = 0; countHeapCalls = true; }
        ~HeapCallCounter()  { countHeapCalls = false; }

        int calls() const   { return heapCalls.load(); }
    };
}

extern "C" void* malloc (size_t size)                    { noteHeapCall(); return __libc_malloc (size); }
extern "C" void* calloc (size_t count, size_t size)      { noteHeapCall(); return __libc_calloc (count, size); }
extern "C" void* realloc (void* p, size_t size)          { noteHeapCall(); return __libc_realloc (p, size); }
extern "C" void free (void* p)                           { if (p != nullptr) noteHeapCall(); __libc_free (p); }
#else
 #define CORVANE_COUNTS_HEAP_CALLS 0

namespace
{
    struct HeapCallCounter
    {
        int calls() const   { return 0; }
    };
}
#endif

using namespace processor_test;

//==============================================================================
TEST (RealtimeSafety, TheCounterSeesHeapCalls)
{
    if (! CORVANE_COUNTS_HEAP_CALLS)
        GTEST_SKIP() << "no allocator hook on this platform";

    int calls = 0;
    {
        HeapCallCounter counter;
        auto block = std::make_unique<juce::MemoryBlock> (64, true);
        volatile auto firstByte = static_cast<char*> (block->getData())[0];
        juce::ignoreUnused (firstByte);
        block.reset();
        calls = counter.calls();
    }

    EXPECT_GE (calls, 2);
}

TEST (RealtimeSafety, ProcessBlockNeverTouchesTheHeap)
{
    if (! CORVANE_COUNTS_HEAP_CALLS)
        GTEST_SKIP() << "no allocator hook on this platform";

    auto processor = makePreparedProcessor (48000.0, 1024);

    // Blocks of awkward sizes, prepared before counting starts.
    const int blockSizes[] = { 256, 64, 1000, 1, 512, 333, 1024 };
    std::vector<juce::AudioBuffer<float>> buffers;

    for (auto size : blockSizes)
        buffers.push_back (makeBuffer (2, size, testSignal));

    juce::MidiBuffer midi;

    struct Move { const char* id; float plain; };
    const Move moves[] =
    {
        { "mode", 0.0f }, { "decay", 12.0f },   { "predelay", 150.0f }, { "mode", 1.0f }, { "power", 0.0f },
        { "size", 2.0f }, { "highcut", 2000.0f }, { "mode", 3.0f },     { "power", 1.0f }, { "wet", 100.0f },
        { "width", 0.0f }, { "mode", 2.0f },    { "predelay", 0.0f },   { "decay", 0.1f }, { "mode", 0.0f },
    };

    int totalCalls = 0;
    int blockIndex = 0;

    for (const auto& move : moves)
    {
        setPlain (*processor, move.id, move.plain);

        for (int i = 0; i < 30; ++i, ++blockIndex)
        {
            auto& buffer = buffers[(size_t) blockIndex % buffers.size()];
            HeapCallCounter counter;
            processor->processBlock (buffer, midi);
            totalCalls += counter.calls();
        }
    }

    EXPECT_EQ (blockIndex, 450);
    EXPECT_EQ (totalCalls, 0);
}
