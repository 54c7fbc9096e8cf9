// SnapshotColour.cpp - the colour modes of the snapshot calls: the filter-wide value, and the
// converter each call takes for its frame.
#include "SnapshotFilter.h"

namespace
{
const DWORD FIXED_MODE_MASK = 0xFF;

// The interface's fixed modes are the video library's plus one, so that 0 can mean "the
// filter's".
YuvColourMode FixedModeOf(DWORD dwMode)
{
    const DWORD dwFixed = dwMode & FIXED_MODE_MASK;
    return dwFixed == 0 ? YUV_COLOUR_AS_SPECIFIED : YuvColourMode(dwFixed - 1);
}
} // namespace

bool CSnapshotFilter::IsColourModeValue(DWORD dwMode)
{
    const DWORD dwFixed = dwMode & ~DWORD(SNAPSHOT_COLOUR_AUTO);
    if (dwFixed > DWORD(YUV_COLOUR_MODE_COUNT))
        return false;
    return dwFixed != 0 || dwMode == SNAPSHOT_COLOUR_AUTO;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::SetColourMode(DWORD dwMode)
{
    if (dwMode != SNAPSHOT_COLOUR_FILTER && !IsColourModeValue(dwMode))
        return E_INVALIDARG;
    InterlockedExchange(&m_dwColourMode, LONG(dwMode));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetColourMode(DWORD *pdwMode)
{
    if (!pdwMode)
        return E_POINTER;
    *pdwMode = DWORD(InterlockedCompareExchange(&m_dwColourMode, 0, 0));
    return S_OK;
}

const CRgb24Converter *CSnapshotFilter::ConverterForFrame(DWORD dwColourMode, const FrameFacts &facts)
{
    DWORD dwMode = dwColourMode;
    if (dwMode == SNAPSHOT_COLOUR_FILTER)
        dwMode = DWORD(InterlockedCompareExchange(&m_dwColourMode, 0, 0));
    YuvColourMode mode = FixedModeOf(dwMode);
    // The frame's own type decides, not the connection's now: a type a sample carried may differ.
    if (dwMode & SNAPSHOT_COLOUR_AUTO)
        mode = ResolveAutoColourMode(facts.code, facts.colour, mode);
    return m_Converters.ConverterFor(mode);
}
