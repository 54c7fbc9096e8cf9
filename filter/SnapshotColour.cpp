// SnapshotColour.cpp - the colour modes of the snapshot calls: the filter-wide value, and the
// converter each call takes for its frame.
#include "SnapshotFilter.h"

bool CSnapshotFilter::IsColourModeValue(DWORD dwMode)
{
    return CSnapshotRequest::IsColourModeValue(dwMode);
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::SetColourMode(DWORD dwMode)
{
    if (dwMode != SNAPSHOT_COLOUR_FILTER && !IsColourModeValue(dwMode))
        return E_INVALIDARG;
    InterlockedExchange(&m_dwColourMode, LONG(dwMode));
    if (m_pPush)
        m_pPush->SetFilterColourMode(dwMode);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetColourMode(DWORD *pdwMode)
{
    if (!pdwMode)
        return E_POINTER;
    *pdwMode = DWORD(InterlockedCompareExchange(&m_dwColourMode, 0, 0));
    return S_OK;
}

DWORD CSnapshotFilter::FilterColourMode() const
{
    return DWORD(InterlockedCompareExchange(const_cast<volatile LONG *>(&m_dwColourMode), 0, 0));
}

const CRgb24Converter *CSnapshotFilter::ConverterFor(YuvColourMode mode)
{
    return m_Converters.ConverterFor(mode);
}
