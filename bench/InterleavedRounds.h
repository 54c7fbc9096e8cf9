// InterleavedRounds.h - timing routines that are compared with each other in alternation.
//
// A neighbour that loads the machine while one routine runs on its own moves one side of a
// ratio. Here every round runs each routine a few times, one routine after the other (the order
// reversed every other round), and a ratio is taken per round: a slow stretch of the machine
// slows both sides of the rounds it falls in, and the median over many rounds passes over it.
// Shared by the native benchmark against libyuv and the plain timing that also runs under Wine.
#ifndef QRX_BENCH_INTERLEAVEDROUNDS_H
#define QRX_BENCH_INTERLEAVEDROUNDS_H

#include <cstddef>
#include <functional>
#include <vector>

// The median of the per-round values and the quartiles around it.
struct RoundSpread
{
    double median, lower, upper;
};

class CInterleavedRounds
{
public:
    // The routine gets a number no other call gets, to walk through a set of cold frames: two
    // routines of a round given the same frames would find them in cache from the first one.
    typedef std::function<void(size_t)> Routine;

    // Returns the routine's index.
    size_t Add(Routine routine);

    // An untimed step before every timed call of every routine (none by default), e.g. one that
    // leaves the caches in the same state whichever routine ran before.
    void SetStepBeforeEachCall(std::function<void()> step)
    {
        m_before = std::move(step);
    }

    // nRounds rounds of nCalls calls of each routine, after one call of each to warm up.
    void Run(int nRounds, int nCalls);

    // Milliseconds per call: the median over the rounds.
    double Milliseconds(size_t i) const;
    // The per-round ratio of two routines' times.
    RoundSpread Ratio(size_t a, size_t b) const;

private:
    std::vector<Routine> m_routines;
    std::vector<std::vector<double>> m_ms; // by routine, by round: per call
    size_t m_nCalls = 0;
    std::function<void()> m_before;
};

RoundSpread SpreadOf(std::vector<double> values);

#endif // QRX_BENCH_INTERLEAVEDROUNDS_H
