/*
 * Takes one image in steps: the video size, then the byte count, a check of one against the other,
 * and only then the allocation and the fetch. SetInputLayout has to run before Take, because Take
 * hands on the row order stored there. On a running graph GetSnapshot is repeated until it
 * succeeds, fails early, is cancelled or uses up the time-out; a paused graph gets a single call.
 */
#include "SnapshotControlTaker.h"

#include "GrabOptions.h"
#include "HResultText.h"

#include <cstdio>

void CSnapshotControlTaker::SetInputLayout(InputFormatCode code, int32_t nBitmapHeight)
{
    m_order = SnapshotRowOrder(code, nBitmapHeight);
}

TakeResult CSnapshotControlTaker::Take(const std::string &which, bool bRunning, int32_t msTimeout, HANDLE hCancel,
                                       TakenSnapshot *pSnapshot, std::string *pError)
{
    LONG nWidth = 0;
    LONG nHeight = 0;
    HRESULT hr = m_pControl->GetVideoSize(&nWidth, &nHeight);
    if (FAILED(hr) || nWidth <= 0 || nHeight <= 0)
    {
        *pError = which + ": the filter reports no video size: " + HResultText(hr);
        return TAKE_FAILED;
    }
    LONG cbImage = 0;
    hr = m_pControl->GetSnapshot(&cbImage, nullptr);
    if (FAILED(hr))
    {
        *pError = which + ": the filter reports no image size: " + HResultText(hr);
        return TAKE_FAILED;
    }
    // Rows are expected without padding, and the product is formed in 64 bits so that it cannot
    // overflow. At 322 x 240 that is 231840 bytes; rows padded to 4 bytes would make 232320 and be
    // refused.
    if (int64_t(cbImage) != int64_t(nWidth) * nHeight * 3)
    {
        *pError = which + ": the image size " + std::to_string(cbImage) + " is not " + std::to_string(nWidth) + " x " +
                  std::to_string(nHeight) + " x 3 bytes";
        return TAKE_FAILED;
    }
    try
    {
        pSnapshot->image.assign(size_t(cbImage), 0);
    }
    catch (...)
    {
        *pError = which + ": out of memory for " + std::to_string(cbImage) + " bytes";
        return TAKE_FAILED;
    }

    // A failed call that took the whole wait was the wait running out: ask again while the
    // time-out leaves room, since the interface's own wait cannot be made longer.
    const ULONGLONG tStart = GetTickCount64();
    int cCalls = 0;
    for (;;)
    {
        const ULONGLONG tCall = GetTickCount64();
        // Passed by address, so each pass starts again from the full buffer size.
        LONG cbCapacity = cbImage;
        hr = m_pControl->GetSnapshot(&cbCapacity, pSnapshot->image.data());
        ++cCalls;
        if (SUCCEEDED(hr))
            break;
        const ULONGLONG tNow = GetTickCount64();
        // Elapsed time, not the error code, tells a wait that ran out from another failure; a call
        // ending up to 100 ms short of the full wait still counts.
        const bool bWaitRanOut = bRunning && tNow - tCall + 100 >= ULONGLONG(GRAB_SNAPSHOT_WAIT_MS);
        if (!bWaitRanOut)
        {
            *pError =
                which + " failed: " + HResultText(hr) + (bRunning ? "" : " (no frame had reached the paused filter)");
            return TAKE_FAILED;
        }
        if (hCancel && WaitForSingleObject(hCancel, 0) == WAIT_OBJECT_0)
            return TAKE_CANCELLED;
        // Checked only after a call, so the total can overrun msTimeout: with waits of 2500 ms and
        // a time-out of 3000, a second call starts and ends near 5000.
        if (tNow - tStart + 100 >= ULONGLONG(msTimeout))
        {
            char code[16];
            std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(hr));
            *pError = which + " timed out: no frame reached the filter within " +
                      std::to_string(int64_t(cCalls) * GRAB_SNAPSHOT_WAIT_MS) + " ms (GetSnapshot returned " + code +
                      (cCalls > 1 ? ", " + std::to_string(cCalls) + " calls" : std::string()) + ")";
            return TAKE_FAILED;
        }
    }
    pSnapshot->nWidth = nWidth;
    pSnapshot->nHeight = nHeight;
    pSnapshot->order = m_order;
    pSnapshot->bFrameKnown = false;
    pSnapshot->bTimesKnown = false;
    return TAKE_OK;
}
