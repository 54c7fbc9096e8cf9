/*
 * Times several routines in turn within each round, reversing their order every other round, so
 * that a passing load on the machine tends to fall on them alike. Adding a routine yields the
 * index its results are read by, and the figures read after the run are medians over the rounds.
 */
#include "InterleavedRounds.h"

#include <algorithm>
#include <chrono>

size_t CInterleavedRounds::Add(Routine routine)
{
    m_routines.push_back(std::move(routine));
    m_ms.emplace_back();
    return m_routines.size() - 1;
}

void CInterleavedRounds::Run(int nRounds, int nCalls)
{
    typedef std::chrono::steady_clock Clock;
    // One untimed call each keeps first-use costs out of the first round.
    for (Routine &r : m_routines)
        r(m_nCalls++);
    const size_t n = m_routines.size();
    for (int round = 0; round < nRounds; ++round)
    {
        for (size_t k = 0; k < n; ++k)
        {
            const size_t i = round % 2 ? n - 1 - k : k;
            if (m_before)
            {
                double ms = 0;
                for (int c = 0; c < nCalls; ++c)
                {
                    m_before();
                    // The clock starts after m_before, so its cost stays out of the sum.
                    const auto t0 = Clock::now();
                    m_routines[i](m_nCalls++);
                    ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                }
                m_ms[i].push_back(ms / nCalls);
                continue;
            }
            const auto t0 = Clock::now();
            for (int c = 0; c < nCalls; ++c)
                m_routines[i](m_nCalls++);
            m_ms[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / nCalls);
        }
    }
}

RoundSpread SpreadOf(std::vector<double> values)
{
    if (values.empty())
        return RoundSpread{0, 0, 0};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // With 20 sorted values these are elements 10, 5 and 15; an even count takes the upper middle
    // value, without averaging.
    return RoundSpread{values[n / 2], values[n / 4], values[(3 * n) / 4]};
}

double CInterleavedRounds::Milliseconds(size_t i) const
{
    return SpreadOf(m_ms[i]).median;
}

RoundSpread CInterleavedRounds::Ratio(size_t a, size_t b) const
{
    std::vector<double> ratios;
    // Dividing within a round cancels a slowdown that hit both routines equally.
    for (size_t r = 0; r < m_ms[a].size() && r < m_ms[b].size(); ++r)
        ratios.push_back(m_ms[a][r] / m_ms[b][r]);
    return SpreadOf(ratios);
}
