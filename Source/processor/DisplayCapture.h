#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

//==============================================================================
/**
    Sizes and record types of the display capture: the five sample rings and
    the level history that processBlock fills and the screen reads without a
    lock. Every cell is a relaxed atomic float, so a reader on another thread
    always sees whole values; the two free-running counters are the only
    synchronisation (release stores by the writer, acquire loads by readers).
*/
namespace DisplayCapture
{
    /** The five rings, written together at the same index. */
    enum Ring
    {
        dryMono = 0,     // (left input + right input) * 0.5, undelayed
        wetLeft,         // wet chain output times the power fade
        wetRight,
        outputLeft,
        outputRight,
        numRings
    };

    constexpr int ringSize = 65536;
    constexpr uint32_t ringMask = 0xFFFF;

    constexpr int historySize = 8192;
    constexpr uint32_t historyMask = 0x1FFF;

    /** Samples per level point: one point per 5 ms of audio, at least 16.
        The screen derives its point rate from the sample rate with this same formula.
    */
    inline int levelSamplesPerPointFor (double sampleRate) noexcept
    {
        const auto perPoint = (int) std::round (sampleRate / 200.0);
        return perPoint > 16 ? perPoint : 16;
    }
}

//==============================================================================
/** One RMS point of the level history, as a reader receives it. */
struct LevelPoint
{
    float inputRms = 0.0f;   // dry mono signal
    float wetRms = 0.0f;     // wet signal after the power fade, mean of left and right squares
    float outputRms = 0.0f;  // output, mean of left and right squares
};

/** A level history cell: the three fields of a LevelPoint, each read and written whole. */
struct LevelPointCell
{
    void store (const LevelPoint& point) noexcept
    {
        inputRms.store (point.inputRms, std::memory_order_relaxed);
        wetRms.store (point.wetRms, std::memory_order_relaxed);
        outputRms.store (point.outputRms, std::memory_order_relaxed);
    }

    LevelPoint load() const noexcept
    {
        return { inputRms.load (std::memory_order_relaxed),
                 wetRms.load (std::memory_order_relaxed),
                 outputRms.load (std::memory_order_relaxed) };
    }

    std::atomic<float> inputRms, wetRms, outputRms;
};

static_assert (std::atomic<float>::is_always_lock_free, "capture cells must be lock-free");
static_assert (std::atomic<uint32_t>::is_always_lock_free, "capture counters must be lock-free");
