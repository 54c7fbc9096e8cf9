/*
 * Chooses the taker by asking the filter for its interfaces, newest first, and wraps the one found
 * in the matching class. The caller owns the result through *ppTaker.
 */
#include "SnapshotTaker.h"

#include "SnapshotControl2Taker.h"
#include "SnapshotControlTaker.h"

#include <new>

HRESULT CSnapshotTaker::Create(IBaseFilter *pFilter, std::unique_ptr<CSnapshotTaker> *ppTaker)
{
    // Newer interfaces go first here, each falling through to the next when the filter lacks it.
    ComPtr<ISnapshotControl2> pControl2;
    if (SUCCEEDED(
            pFilter->QueryInterface(IID_ISnapshotControl2, reinterpret_cast<void **>(pControl2.GetAddressOf()))) &&
        pControl2)
    {
        // Once ISnapshotControl2 is found, a failed allocation ends in E_OUTOFMEMORY and does not
        // fall back to the older interface.
        ppTaker->reset(new (std::nothrow) CSnapshotControl2Taker(pControl2));
        return *ppTaker ? S_OK : E_OUTOFMEMORY;
    }
    ComPtr<ISnapshotControl> pControl;
    HRESULT hr = pFilter->QueryInterface(IID_ISnapshotControl, reinterpret_cast<void **>(pControl.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    ppTaker->reset(new (std::nothrow) CSnapshotControlTaker(pControl));
    return *ppTaker ? S_OK : E_OUTOFMEMORY;
}
