// SnapshotColour.cpp - the filter-wide colour mode of the snapshot calls, which the image maker
// and the push engine each read at their next conversion.
#include "SnapshotFilter.h"

HRESULT STDMETHODCALLTYPE CSnapshotFilter::SetColourMode(DWORD dwMode)
{
    if (dwMode != SNAPSHOT_COLOUR_FILTER && !CSnapshotRequest::IsColourModeValue(dwMode))
        return E_INVALIDARG;
    m_image.SetColourMode(dwMode);
    if (m_pPush)
        m_pPush->SetFilterColourMode(dwMode);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetColourMode(DWORD *pdwMode)
{
    if (!pdwMode)
        return E_POINTER;
    *pdwMode = m_image.ColourMode();
    return S_OK;
}
