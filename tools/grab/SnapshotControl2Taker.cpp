#include "SnapshotControl2Taker.h"

#include "GrabOptions.h"
#include "HResultText.h"
#include "SourceMediaType.h"
#include "TypeDescription.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// A wait without a warm-up count is asked for in slices of this length, so that Ctrl+C ends it
// soon; a count of frames to let pass must stay in one call, or each call would count anew.
const DWORD CANCEL_SLICE_MS = 250;

std::string GuidText(const GUID &g)
{
    // The text is 38 characters and a null, 39 bytes in all.
    char text[40];
    std::snprintf(text, sizeof(text), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Frees what GetRawFrame hands over.
struct CoTaskRawFrame
{
    AM_MEDIA_TYPE *pmt = nullptr;
    BYTE *pData = nullptr;
    DWORD cbData = 0;
    // Runs on each return from TakeRaw, so a partly filled result is freed too. CoTaskMemFree
    // accepts null; the media type is tested first.
    ~CoTaskRawFrame()
    {
        if (pmt)
            DeleteMediaType(pmt);
        CoTaskMemFree(pData);
    }
};
} // namespace

TakeResult CSnapshotControl2Taker::Take(const std::string &which, bool bRunning, int32_t msTimeout, HANDLE hCancel,
                                        TakenSnapshot *pSnapshot, std::string *pError)
{
    SNAPSHOT_REQUEST request = {};
    request.cbSize = sizeof(request);
    request.dwPixelFormat = SNAPSHOT_PIXEL_BGR24;
    request.dwFlags = m_order == ROWS_TOP_DOWN ? SNAPSHOT_REQ_TOP_DOWN : 0;
    request.dwColourMode = m_dwColourMode;
    // The warm-up's own length comes on top of the time-out: the time-out bounds the wait for a
    // frame once the warm-up would let one be taken.
    int64_t msBudget = msTimeout;
    if (m_nSkipFrames > 0)
    {
        request.dwFlags |= SNAPSHOT_REQ_SKIP_FRAMES;
        request.dwSkipFrames = DWORD(m_nSkipFrames);
        // The frames to let pass take their own time: at the source's rate, or at 5 frames a
        // second where the type states none (a camera in low light slows down to about that).
        const int64_t msPerFrame = m_rtFrameInterval > 0 ? (m_rtFrameInterval + 9999) / 10000 : 200;
        msBudget += int64_t(m_nSkipFrames) * msPerFrame;
    }
    if (m_msNotBefore > 0)
    {
        request.dwFlags |= SNAPSHOT_REQ_NOT_BEFORE;
        request.rtNotBefore = REFERENCE_TIME(m_msNotBefore) * 10000;
        msBudget += m_msNotBefore;
    }
    const bool bCountsFrames = m_nSkipFrames > 0;
    m_nSkipFrames = 0;
    m_msNotBefore = 0;

    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    request.dwTimeoutMs = SNAPSHOT_TIMEOUT_DEFAULT;
    HRESULT hr = m_pControl->GetImage(&request, &header, nullptr, 0, nullptr);
    if (FAILED(hr))
    {
        *pError = which + ": the filter reports no image size: " + HResultText(hr);
        return TAKE_FAILED;
    }
    const int64_t nWidth = header.biWidth;
    const int64_t nHeight = std::llabs(int64_t(header.biHeight));
    if (nWidth <= 0 || nHeight <= 0 || int64_t(header.biSizeImage) != nWidth * nHeight * 3)
    {
        *pError = which + ": the image size " + std::to_string(header.biSizeImage) + " is not " +
                  std::to_string(nWidth) + " x " + std::to_string(nHeight) + " x 3 bytes";
        return TAKE_FAILED;
    }
    try
    {
        pSnapshot->image.assign(size_t(header.biSizeImage), 0);
    }
    catch (...)
    {
        *pError = which + ": out of memory for " + std::to_string(header.biSizeImage) + " bytes";
        return TAKE_FAILED;
    }

    const ULONGLONG tStart = GetTickCount64();
    SNAPSHOT_FRAME_INFO info = {};
    info.cbSize = sizeof(info);
    int cCalls = 0;
    for (;;)
    {
        const int64_t msLeft = msBudget - int64_t(GetTickCount64() - tStart);
        // Never 0 here: a time-out of 0 asks for the most recent frame instead of the next one.
        int64_t msCall = msLeft < 1 ? 1 : msLeft;
        if (msCall > int64_t(SNAPSHOT_TIMEOUT_MAX))
            msCall = SNAPSHOT_TIMEOUT_MAX;
        if (hCancel && !bCountsFrames && msCall > int64_t(CANCEL_SLICE_MS))
            msCall = CANCEL_SLICE_MS;
        request.dwTimeoutMs = DWORD(msCall);
        hr = m_pControl->GetImage(&request, &header, pSnapshot->image.data(), DWORD(pSnapshot->image.size()), &info);
        ++cCalls;
        if (SUCCEEDED(hr))
            break;
        if (hr != VFW_E_TIMEOUT)
        {
            *pError =
                which + " failed: " + HResultText(hr) + (bRunning ? "" : " (no frame had reached the paused filter)");
            return TAKE_FAILED;
        }
        if (hCancel && WaitForSingleObject(hCancel, 0) == WAIT_OBJECT_0)
            return TAKE_CANCELLED;
        if (int64_t(GetTickCount64() - tStart) >= msBudget)
        {
            *pError = which + " timed out: " +
                      (bCountsFrames ? "the frames to let pass and the next one had not all reached the filter"
                                     : "no frame reached the filter") +
                      " within " + std::to_string(msBudget) + " ms (GetImage returned " + HResultText(hr) + ")";
            return TAKE_FAILED;
        }
    }
    pSnapshot->nWidth = int32_t(nWidth);
    pSnapshot->nHeight = int32_t(nHeight);
    // The header states the order the image came in.
    pSnapshot->order = header.biHeight < 0 ? ROWS_TOP_DOWN : ROWS_BOTTOM_UP;
    pSnapshot->bFrameKnown = true;
    pSnapshot->nFrame = info.ullFrameNumber;
    pSnapshot->bTimesKnown = (info.dwFlags & SNAPSHOT_FRAME_START_SET) != 0;
    pSnapshot->tStart = info.rtStart;
    pSnapshot->tStop = (info.dwFlags & SNAPSHOT_FRAME_STOP_SET) ? info.rtStop : info.rtStart;
    return TAKE_OK;
}

bool CSnapshotControl2Taker::AcceptAllLayouts(std::string *pError)
{
    // Compressed frames too, so that a camera's MJPG modes connect straight to the filter; a
    // filter from before them refuses the bit and takes the uncompressed ones.
    HRESULT hr = m_pControl->SetAcceptedLayouts(SNAPSHOT_LAYOUT_ALL | SNAPSHOT_LAYOUT_MJPG);
    if (hr == E_INVALIDARG)
        hr = m_pControl->SetAcceptedLayouts(SNAPSHOT_LAYOUT_ALL);
    if (FAILED(hr))
    {
        *pError = "the filter refused to take every layout (SetAcceptedLayouts): " + HResultText(hr);
        return false;
    }
    return true;
}

TakeResult CSnapshotControl2Taker::TakeRaw(const std::string &which, TakenRawFrame *pRaw, std::string *pError)
{
    SNAPSHOT_REQUEST request = {};
    request.cbSize = sizeof(request);
    request.dwPixelFormat = SNAPSHOT_PIXEL_BGR24;
    request.dwTimeoutMs = 0; // the most recent frame, at once: the one the image was just taken of
    SNAPSHOT_FRAME_INFO info = {};
    info.cbSize = sizeof(info);
    CoTaskRawFrame raw;
    const HRESULT hr = m_pControl->GetRawFrame(&request, &raw.pmt, &raw.pData, &raw.cbData, &info);
    // A successful call must still deliver a media type, and data unless the byte count is 0. If
    // it does not, the message reports E_POINTER, as hr itself would read as success.
    if (FAILED(hr) || !raw.pmt || (!raw.pData && raw.cbData))
    {
        *pError = which + ": the raw frame: " + HResultText(FAILED(hr) ? hr : E_POINTER);
        return TAKE_FAILED;
    }
    try
    {
        // Copied into the caller's vector because raw frees the original on return.
        pRaw->bytes.assign(raw.pData, raw.pData + raw.cbData);
    }
    catch (...)
    {
        *pError = which + ": out of memory for a raw frame of " + std::to_string(raw.cbData) + " bytes";
        return TAKE_FAILED;
    }
    FrameFormat fmt;
    int32_t nBitmapHeight = 0;
    // A type that can be read gives the layout's name and the bitmap's own height, which is
    // reported separately from fmt.nHeight. For any other type the subtype GUID is the name, and
    // the size comes from the frame info.
    if (ReadFrameFormat(*raw.pmt, &fmt, &nBitmapHeight))
    {
        pRaw->subtype = LayoutName(fmt.code);
        pRaw->nWidth = fmt.nWidth;
        pRaw->nHeight = nBitmapHeight;
    }
    else
    {
        pRaw->subtype = GuidText(raw.pmt->subtype);
        pRaw->nWidth = info.lInputWidth;
        pRaw->nHeight = info.lInputHeight;
    }
    pRaw->typeText = DescribeSourceType(*raw.pmt);
    pRaw->nFrame = info.ullFrameNumber;
    return TAKE_OK;
}
