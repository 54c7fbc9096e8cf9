/*
 * Plays a scripted IMediaSeeking: each of its methods logs the call, then answers from one
 * SeekingAnswers record. SetTimeFormat, SetPositions and SetRate write accepted values back into
 * that record, so later queries see them and Answers() returns the result. One mutex guards the
 * availability flag, answers, call log and hook, so a test can configure and read while the graph
 * calls from another thread. SetPositions is the exception in locking: it lets go of the mutex
 * midway to run the hook.
 */
#include "TestSourceSeeking.h"

#include <algorithm>

namespace
{
SeekingCall Named(const char *method)
{
    SeekingCall call;
    call.method = method;
    return call;
}

// A new position from SetPositions' flags; returns false where the position stays.
bool NewPosition(LONGLONG old, const LONGLONG *p, DWORD flags, LONGLONG *result)
{
    // The mask drops modifier bits such as AM_SEEKING_ReturnTime: AbsolutePositioning with
    // ReturnTime is 0x9, and 0x9 & 0x3 is 0x1, the absolute case.
    switch (flags & AM_SEEKING_PositioningBitsMask)
    {
    case AM_SEEKING_AbsolutePositioning:
        *result = *p;
        return true;
    case AM_SEEKING_RelativePositioning:
    case AM_SEEKING_IncrementalPositioning:
        *result = old + *p;
        return true;
    // AM_SEEKING_NoPositioning ends here; result is left untouched, so callers must use it only
    // when true is returned.
    default:
        return false;
    }
}
} // namespace

void TestSourceSeeking::SetAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_available = available;
}

bool TestSourceSeeking::Available()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_available;
}

// Replaces the whole record, which also discards any position, rate or time format the graph has
// set since.
void TestSourceSeeking::SetAnswers(const SeekingAnswers &answers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers = answers;
}

SeekingAnswers TestSourceSeeking::Answers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answers;
}

std::vector<SeekingCall> TestSourceSeeking::Calls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<SeekingCall> TestSourceSeeking::CallsTo(const char *method)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SeekingCall> calls;
    for (const SeekingCall &call : m_calls)
    {
        // Compares text, not pointers, since method is a std::string; matches keep their call
        // order.
        if (call.method == method)
            calls.push_back(call);
    }
    return calls;
}

void TestSourceSeeking::ClearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

void TestSourceSeeking::SetPositionsHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_setPositionsHook = std::move(hook);
}

// The caller must already hold m_mutex. Locking again here could deadlock, because std::mutex is
// not recursive.
void TestSourceSeeking::Record(const SeekingCall &call)
{
    m_calls.push_back(call);
}

// IUnknown

STDMETHODIMP TestSourceSeeking::QueryInterface(REFIID riid, void **ppv)
{
    // Going through the owner gives both objects one COM identity: asking either for IUnknown
    // yields the same pointer.
    return m_owner->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) TestSourceSeeking::AddRef()
{
    return m_owner->AddRef();
}

STDMETHODIMP_(ULONG) TestSourceSeeking::Release()
{
    return m_owner->Release();
}

// IMediaSeeking

STDMETHODIMP TestSourceSeeking::GetCapabilities(DWORD *pCapabilities)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Logged before the null check, so calls that fail with E_POINTER show up in Calls() too.
    Record(Named("GetCapabilities"));
    if (pCapabilities == nullptr)
        return E_POINTER;
    *pCapabilities = m_answers.capabilities;
    return S_OK;
}

STDMETHODIMP TestSourceSeeking::CheckCapabilities(DWORD *pCapabilities)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SeekingCall call = Named("CheckCapabilities");
    if (pCapabilities == nullptr)
    {
        Record(call);
        return E_POINTER;
    }
    call.capabilities = *pCapabilities;
    Record(call);
    const DWORD asked = *pCapabilities;
    *pCapabilities = asked & m_answers.capabilities;
    // A full match gives S_OK, a partial one S_FALSE, none E_FAIL. With the default answers,
    // asking for CanSeekAbsolute plus CanPlayBackwards keeps only the first bit and returns
    // S_FALSE. Asking for 0 counts as a full match.
    if (*pCapabilities == asked)
        return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP TestSourceSeeking::IsFormatSupported(const GUID *pFormat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SeekingCall call = Named("IsFormatSupported");
    if (pFormat == nullptr)
    {
        Record(call);
        return E_POINTER;
    }
    call.format = *pFormat;
    Record(call);
    const auto &formats = m_answers.formats;
    return std::find(formats.begin(), formats.end(), *pFormat) != formats.end() ? S_OK : S_FALSE;
}

STDMETHODIMP TestSourceSeeking::QueryPreferredFormat(GUID *pFormat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record(Named("QueryPreferredFormat"));
    if (pFormat == nullptr)
        return E_POINTER;
    *pFormat = m_answers.formats.empty() ? GUID_NULL : m_answers.formats.front();
    return S_OK;
}

STDMETHODIMP TestSourceSeeking::GetTimeFormat(GUID *pFormat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record(Named("GetTimeFormat"));
    if (pFormat == nullptr)
        return E_POINTER;
    *pFormat = m_answers.timeFormat;
    return S_OK;
}

STDMETHODIMP TestSourceSeeking::IsUsingTimeFormat(const GUID *pFormat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SeekingCall call = Named("IsUsingTimeFormat");
    if (pFormat == nullptr)
    {
        Record(call);
        return E_POINTER;
    }
    call.format = *pFormat;
    Record(call);
    return *pFormat == m_answers.timeFormat ? S_OK : S_FALSE;
}

STDMETHODIMP TestSourceSeeking::SetTimeFormat(const GUID *pFormat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SeekingCall call = Named("SetTimeFormat");
    if (pFormat == nullptr)
    {
        Record(call);
        return E_POINTER;
    }
    call.format = *pFormat;
    Record(call);
    const auto &formats = m_answers.formats;
    if (std::find(formats.begin(), formats.end(), *pFormat) == formats.end())
        return E_INVALIDARG;
    // Stored positions and the duration are not rescaled; they are returned as the same numbers
    // under the new format.
    m_answers.timeFormat = *pFormat;
    return S_OK;
}

STDMETHODIMP TestSourceSeeking::GetDuration(LONGLONG *pDuration)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record(Named("GetDuration"));
    if (pDuration == nullptr)
        return E_POINTER;
    *pDuration = m_answers.duration;
    return S_OK;
}

STDMETHODIMP TestSourceSeeking::GetStopPosition(LONGLONG *pStop)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record(Named("GetStopPosition"));
    if (pStop == nullptr)
        return E_POINTER;
    *pStop = m_answers.stop;
    return S_OK;
}

STDMETHODIMP TestSourceSeeking::GetCurrentPosition(LONGLONG *pCurrent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record(Named("GetCurrentPosition"));
    if (pCurrent == nullptr)
        return E_POINTER;
    *pCurrent = m_answers.current;
    return S_OK;
}

STDMETHODIMP TestSourceSeeking::ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat, LONGLONG Source,
                                                  const GUID *pSourceFormat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SeekingCall call = Named("ConvertTimeFormat");
    // A null format is logged as GUID_NULL, though the conversion below reads it as the current
    // time format.
    call.format = pTargetFormat ? *pTargetFormat : GUID_NULL;
    call.sourceFormat = pSourceFormat ? *pSourceFormat : GUID_NULL;
    call.source = Source;
    Record(call);
    if (pTarget == nullptr)
        return E_POINTER;
    const GUID target = pTargetFormat ? *pTargetFormat : m_answers.timeFormat;
    const GUID source = pSourceFormat ? *pSourceFormat : m_answers.timeFormat;
    // Equal formats copy the value. With the default frameDuration of 333333, frame 3 becomes
    // 999999, and 1000000 becomes frame 3 because integer division drops the remainder. Any other
    // pair is refused and pTarget is left alone.
    if (target == source)
        *pTarget = Source;
    else if (source == TIME_FORMAT_FRAME && target == TIME_FORMAT_MEDIA_TIME)
        *pTarget = Source * m_answers.frameDuration;
    else if (source == TIME_FORMAT_MEDIA_TIME && target == TIME_FORMAT_FRAME)
        *pTarget = Source / m_answers.frameDuration;
    else
        return E_INVALIDARG;
    return S_OK;
}

STDMETHODIMP TestSourceSeeking::SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                                             DWORD dwStopFlags)
{
    // A copy taken under the lock and called after it is released: the hook may then call this
    // object again, or be replaced by another thread, without deadlock or a dangling callable.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SeekingCall call = Named("SetPositions");
        call.currentNull = pCurrent == nullptr;
        call.stopNull = pStop == nullptr;
        call.current = pCurrent ? *pCurrent : 0;
        call.stop = pStop ? *pStop : 0;
        call.currentFlags = dwCurrentFlags;
        call.stopFlags = dwStopFlags;
        Record(call);
        hook = m_setPositionsHook;
    }
    if (hook)
        hook();
    // Locked again and read afresh, so answers that the hook changed count for this call.
    std::lock_guard<std::mutex> lock(m_mutex);
    // The failure check comes first, so neither the stored positions nor the caller's variables
    // change.
    if (FAILED(m_answers.setPositionsResult))
        return m_answers.setPositionsResult;
    LONGLONG position = 0;
    // A null pointer or no positioning leaves that position alone. From current 100, a relative
    // -30 stores 70.
    if (pCurrent && NewPosition(m_answers.current, pCurrent, dwCurrentFlags, &position))
        m_answers.current = position;
    if (pStop && NewPosition(m_answers.stop, pStop, dwStopFlags, &position))
        m_answers.stop = position;
    // Written back after the update, so the caller gets the resulting absolute position, 70 in
    // that example; this also works with no positioning.
    if (pCurrent && (dwCurrentFlags & AM_SEEKING_ReturnTime))
        *pCurrent = m_answers.current;
    if (pStop && (dwStopFlags & AM_SEEKING_ReturnTime))
        *pStop = m_answers.stop;
    // Not simply S_OK: a configured success code such as S_FALSE reaches the caller after the
    // positions have moved.
    return m_answers.setPositionsResult;
}

STDMETHODIMP TestSourceSeeking::GetPositions(LONGLONG *pCurrent, LONGLONG *pStop)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record(Named("GetPositions"));
    if (pCurrent)
        *pCurrent = m_answers.current;
    if (pStop)
        *pStop = m_answers.stop;
    return S_OK;
}

STDMETHODIMP TestSourceSeeking::GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record(Named("GetAvailable"));
    if (pEarliest)
        *pEarliest = m_answers.earliest;
    if (pLatest)
        *pLatest = m_answers.latest;
    return S_OK;
}

STDMETHODIMP TestSourceSeeking::SetRate(double dRate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SeekingCall call = Named("SetRate");
    call.rate = dRate;
    Record(call);
    // Keeps the new rate only when the configured result is a success; the log holds the attempted
    // rate either way.
    if (SUCCEEDED(m_answers.setRateResult))
        m_answers.rate = dRate;
    return m_answers.setRateResult;
}

STDMETHODIMP TestSourceSeeking::GetRate(double *pdRate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record(Named("GetRate"));
    if (pdRate == nullptr)
        return E_POINTER;
    *pdRate = m_answers.rate;
    return S_OK;
}

STDMETHODIMP TestSourceSeeking::GetPreroll(LONGLONG *pllPreroll)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Record(Named("GetPreroll"));
    if (pllPreroll == nullptr)
        return E_POINTER;
    *pllPreroll = m_answers.preroll;
    return S_OK;
}
