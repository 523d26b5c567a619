#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

// The one place that asks what the processor offers: everything else writes its
// kernels once, as templates over float and FloatLanes. Defining
// CORVANE_FLOAT_LANES_PLAIN builds the plain lanes, to check them against the same digests.
#if ! defined (CORVANE_FLOAT_LANES_PLAIN) \
     && (defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2))
 #define CORVANE_FLOAT_LANES_SSE2 1
 #include <emmintrin.h>
#else
 #define CORVANE_FLOAT_LANES_SSE2 0
#endif

namespace corvane
{

inline float finiteOrZero (float x) noexcept                        { return std::isfinite (x) ? x : 0.0f; }
/*  The scalar operations the lanes must match; the plain lanes are made of them. */

inline float min (float a, float b) noexcept                        { return a < b ? a : b; }
inline float max (float a, float b) noexcept                        { return a > b ? a : b; }

/** The floor as a delay-line read takes it: truncate, then step down where that rounded up. */
inline int floorToInts (float x) noexcept
{
    const int truncated = (int) x;
    return (float) truncated > x ? truncated - 1 : truncated;
}

inline float intsToFloats (int x) noexcept                          { return (float) x; }

//==============================================================================
// One operator of two lane values: one instruction, or the scalar operator lane by lane.
#if CORVANE_FLOAT_LANES_SSE2
 #define CORVANE_LANEWISE(a, b, op, intrinsic)  { intrinsic (a.v, b.v) }
#else
 #define CORVANE_LANEWISE(a, b, op, intrinsic)  { { a.v[0] op b.v[0], a.v[1] op b.v[1], a.v[2] op b.v[2], a.v[3] op b.v[3] } }
#endif

/**
    Four ints side by side: the slot arithmetic of four delay-line reads at once.
*/
struct IntLanes
{
    static constexpr int size = 4;

    static IntLanes of (int a, int b, int c, int d) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return { _mm_setr_epi32 (a, b, c, d) };
       #else
        return { { a, b, c, d } };
       #endif
    }

    static IntLanes broadcast (int x) noexcept                  { return of (x, x, x, x); }

    /** 0, 1, 2, 3: each lane's place in its group. */
    static IntLanes ramp() noexcept                             { return of (0, 1, 2, 3); }

    int get (int lane) const noexcept
    {
        alignas (16) int lanes[size];
        store (lanes);
        return lanes[lane];
    }

    void store (int* destination) const noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination), v);
       #else
        std::memcpy (destination, v, sizeof (v));
       #endif
    }

    friend IntLanes operator+ (IntLanes a, IntLanes b) noexcept  { return CORVANE_LANEWISE (a, b, +, _mm_add_epi32); }
    friend IntLanes operator& (IntLanes a, IntLanes b) noexcept  { return CORVANE_LANEWISE (a, b, &, _mm_and_si128); }
    friend IntLanes operator| (IntLanes a, IntLanes b) noexcept  { return CORVANE_LANEWISE (a, b, |, _mm_or_si128); }
    friend IntLanes operator^ (IntLanes a, IntLanes b) noexcept  { return CORVANE_LANEWISE (a, b, ^, _mm_xor_si128); }

    /** All bits set in the lanes where a < b, none elsewhere. */
    friend IntLanes operator< (IntLanes a, IntLanes b) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return { _mm_cmplt_epi32 (a.v, b.v) };
       #else
        return { { -(a.v[0] < b.v[0]), -(a.v[1] < b.v[1]), -(a.v[2] < b.v[2]), -(a.v[3] < b.v[3]) } };
       #endif
    }

    friend IntLanes operator> (IntLanes a, IntLanes b) noexcept     { return b < a; }

    /** True when every lane of a comparison's mask is set. */
    friend bool allTrue (IntLanes mask) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return _mm_movemask_epi8 (mask.v) == 0xffff;
       #else
        return (mask.v[0] & mask.v[1] & mask.v[2] & mask.v[3]) == -1;
       #endif
    }

    /** True when every lane equals the other's. */
    friend bool allEqual (IntLanes a, IntLanes b) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return _mm_movemask_epi8 (_mm_cmpeq_epi32 (a.v, b.v)) == 0xffff;
       #else
        return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2] && a.v[3] == b.v[3];
       #endif
    }

   #if CORVANE_FLOAT_LANES_SSE2
    __m128i v;
   #else
    int32_t v[size];
   #endif
};

//==============================================================================
/**
    Four floats side by side.

    Add, subtract, multiply and divide round each lane exactly as the scalar
    operation does, and min and max pick as `a < b ? a : b` and `a > b ? a : b`
    do (the second operand for a NaN), so a kernel written as a template over
    float and FloatLanes gives the same bits in either form: the float one is
    the plain version that tests hold the fast one to.
*/
struct FloatLanes
{
    static constexpr int size = 4;

    static FloatLanes load (const float* source) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return { _mm_loadu_ps (source) };
       #else
        return { { source[0], source[1], source[2], source[3] } };
       #endif
    }

    static FloatLanes of (float a, float b, float c, float d) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return { _mm_setr_ps (a, b, c, d) };
       #else
        return { { a, b, c, d } };
       #endif
    }

    static FloatLanes broadcast (float x) noexcept              { return of (x, x, x, x); }

    /** The lanes' ints converted to float (exact below 2^24). */
    static FloatLanes fromInts (IntLanes ints) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return { _mm_cvtepi32_ps (ints.v) };
       #else
        return { { (float) ints.v[0], (float) ints.v[1], (float) ints.v[2], (float) ints.v[3] } };
       #endif
    }

    /** source[indices[i]] in lane i. */
    static FloatLanes gather (const float* source, IntLanes indices) noexcept
    {
        alignas (16) int32_t lanes[size];
        indices.store (lanes);
        return of (source[lanes[0]], source[lanes[1]], source[lanes[2]], source[lanes[3]]);
    }

    void store (float* destination) const noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        _mm_storeu_ps (destination, v);
       #else
        std::memcpy (destination, v, sizeof (v));
       #endif
    }

    float get (int lane) const noexcept
    {
        alignas (16) float lanes[size];
        store (lanes);
        return lanes[lane];
    }

    /** Each lane rounded down to a whole number, as floorToInts does for one float. */
    IntLanes floorToInts() const noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        const auto truncated = _mm_cvttps_epi32 (v);
        const auto roundedUp = _mm_castps_si128 (_mm_cmpgt_ps (_mm_cvtepi32_ps (truncated), v));
        return { _mm_add_epi32 (truncated, roundedUp) };
       #else
        return IntLanes::of (corvane::floorToInts (v[0]), corvane::floorToInts (v[1]),
                             corvane::floorToInts (v[2]), corvane::floorToInts (v[3]));
       #endif
    }

    /** Lane 0. */
    float first() const noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return _mm_cvtss_f32 (v);
       #else
        return v[0];
       #endif
    }

    /** Lanes 0 and 1 exchanged, and 2 and 3: a stereo pair held in lanes 0 and 1 with
        its channels swapped.
    */
    FloatLanes swappedPairs() const noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 3, 0, 1)) };
       #else
        return { { v[1], v[0], v[3], v[2] } };
       #endif
    }

    /** Each lane as it is where finite, 0 where NaN or infinite. */
    friend FloatLanes finiteOrZero (FloatLanes x) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        // All exponent bits set: NaN or infinite.
        const auto exponentBits = _mm_set1_epi32 (0x7f800000);
        const auto bits = _mm_castps_si128 (x.v);
        const auto nonFinite = _mm_cmpeq_epi32 (_mm_and_si128 (bits, exponentBits), exponentBits);
        return { _mm_castsi128_ps (_mm_andnot_si128 (nonFinite, bits)) };
       #else
        return { { finiteOrZero (x.v[0]), finiteOrZero (x.v[1]), finiteOrZero (x.v[2]), finiteOrZero (x.v[3]) } };
       #endif
    }

    /** Every lane moved up by one: entering comes in at lane 0, lane 3 drops out. */
    FloatLanes shiftedUp (float entering) const noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return { _mm_move_ss (_mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 1, 0, 3)), _mm_set_ss (entering)) };
       #else
        return { { entering, v[0], v[1], v[2] } };
       #endif
    }

    friend FloatLanes operator+ (FloatLanes a, FloatLanes b) noexcept  { return CORVANE_LANEWISE (a, b, +, _mm_add_ps); }
    friend FloatLanes operator- (FloatLanes a, FloatLanes b) noexcept  { return CORVANE_LANEWISE (a, b, -, _mm_sub_ps); }
    friend FloatLanes operator* (FloatLanes a, FloatLanes b) noexcept  { return CORVANE_LANEWISE (a, b, *, _mm_mul_ps); }
    friend FloatLanes operator/ (FloatLanes a, FloatLanes b) noexcept  { return CORVANE_LANEWISE (a, b, /, _mm_div_ps); }

    friend FloatLanes min (FloatLanes a, FloatLanes b) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return { _mm_min_ps (a.v, b.v) };
       #else
        return { { corvane::min (a.v[0], b.v[0]), corvane::min (a.v[1], b.v[1]),
                   corvane::min (a.v[2], b.v[2]), corvane::min (a.v[3], b.v[3]) } };
       #endif
    }

    friend FloatLanes max (FloatLanes a, FloatLanes b) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return { _mm_max_ps (a.v, b.v) };
       #else
        return { { corvane::max (a.v[0], b.v[0]), corvane::max (a.v[1], b.v[1]),
                   corvane::max (a.v[2], b.v[2]), corvane::max (a.v[3], b.v[3]) } };
       #endif
    }

    /** All bits set in the lanes where a <= b, none elsewhere (none for a NaN). */
    friend IntLanes operator<= (FloatLanes a, FloatLanes b) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        return { _mm_castps_si128 (_mm_cmple_ps (a.v, b.v)) };
       #else
        return IntLanes::of (-(a.v[0] <= b.v[0]), -(a.v[1] <= b.v[1]), -(a.v[2] <= b.v[2]), -(a.v[3] <= b.v[3]));
       #endif
    }

    friend IntLanes operator>= (FloatLanes a, FloatLanes b) noexcept    { return b <= a; }

    /** ifSet in the lanes whose mask is all ones, otherwise elsewhere (the mask's lanes
        are all ones or all zeros, as IntLanes' comparisons make them).
    */
    friend FloatLanes select (IntLanes mask, FloatLanes ifSet, FloatLanes otherwise) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        const auto m = _mm_castsi128_ps (mask.v);
        return { _mm_or_ps (_mm_and_ps (m, ifSet.v), _mm_andnot_ps (m, otherwise.v)) };
       #else
        FloatLanes result;

        for (int i = 0; i < size; ++i)
            result.v[i] = mask.v[i] != 0 ? ifSet.v[i] : otherwise.v[i];

        return result;
       #endif
    }

    /** Rows become columns: lane i of a, b, c, d becomes lanes 0..3 of the i-th. */
    friend void transpose (FloatLanes& a, FloatLanes& b, FloatLanes& c, FloatLanes& d) noexcept
    {
       #if CORVANE_FLOAT_LANES_SSE2
        _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v);
       #else
        FloatLanes* rows[] { &a, &b, &c, &d };

        for (int i = 0; i < size; ++i)
            for (int j = i + 1; j < size; ++j)
                std::swap (rows[i]->v[j], rows[j]->v[i]);
       #endif
    }

   #if CORVANE_FLOAT_LANES_SSE2
    __m128 v;
   #else
    float v[size];
   #endif
};

#undef CORVANE_LANEWISE

//==============================================================================
/*  The same words for a single float and for four, so that one template serves both forms. */

/** The samples one value of type Value holds. */
template <typename Value>
constexpr int lanesOf = Value::size;

template <>
constexpr int lanesOf<float> = 1;

template <typename Value>
inline Value loadLanes (const float* source) noexcept               { return Value::load (source); }

template <>
inline float loadLanes<float> (const float* source) noexcept        { return *source; }

template <typename Value>
inline Value broadcastLanes (float x) noexcept                      { return Value::broadcast (x); }

template <>
inline float broadcastLanes<float> (float x) noexcept               { return x; }

inline void storeLanes (float* destination, FloatLanes x) noexcept  { x.store (destination); }
inline void storeLanes (float* destination, float x) noexcept       { *destination = x; }

inline bool allTrue (bool comparison) noexcept                      { return comparison; }

inline IntLanes floorToInts (FloatLanes x) noexcept                 { return x.floorToInts(); }
inline FloatLanes intsToFloats (IntLanes x) noexcept                { return FloatLanes::fromInts (x); }

//==============================================================================
/** x in the lanes where a > b, 0 in the others (also where either is a NaN). */
inline FloatLanes whereGreater (FloatLanes a, FloatLanes b, FloatLanes x) noexcept
{
   #if CORVANE_FLOAT_LANES_SSE2
    return { _mm_and_ps (_mm_cmpgt_ps (a.v, b.v), x.v) };
   #else
    FloatLanes result;

    for (int i = 0; i < FloatLanes::size; ++i)
        result.v[i] = a.v[i] > b.v[i] ? x.v[i] : 0.0f;

    return result;
   #endif
}

inline float whereGreater (float a, float b, float x) noexcept      { return a > b ? x : 0.0f; }

/** Runs step (FloatLanes {}, i) for each whole group from start on, then step (0.0f, i)
    for each sample left before end: a generic step takes its value type from the
    first argument, so one formula serves both forms.
*/
template <typename Step>
inline void forEachGroupThenSample (int start, int end, Step&& step) noexcept
{
    int i = start;

    for (; i + FloatLanes::size <= end; i += FloatLanes::size)
        step (FloatLanes {}, i);

    for (; i < end; ++i)
        step (0.0f, i);
}

//==============================================================================
/** Flush-to-zero and denormals-are-zero while it lives, as the audio thread runs under
    the framework's ScopedNoDenormals: for code that runs the engines without it, such
    as the benchmarks.
*/
struct ScopedFlushDenormals
{
   #if CORVANE_FLOAT_LANES_SSE2
    ScopedFlushDenormals() noexcept : saved (_mm_getcsr())   { _mm_setcsr (saved | 0x8040u); }
    ~ScopedFlushDenormals() noexcept                          { _mm_setcsr (saved); }

    unsigned int saved;
   #endif
};

} // namespace corvane
