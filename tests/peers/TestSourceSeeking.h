// TestSourceSeeking - the optional IMediaSeeking of TestSource's output pin. Answers as
// configured and records every call with its arguments. Off by default: the pin answers
// IMediaSeeking only after SetAvailable(true). Its IUnknown is the pin's.
//   source->Seeking().SetAvailable(true);
//   SeekingAnswers answers;
//   answers.duration = 50000000;
//   source->Seeking().SetAnswers(answers);
//   ... seek through the graph ...
//   std::vector<SeekingCall> calls = source->Seeking().Calls();
#ifndef QRX_TEST_SOURCE_SEEKING_H
#define QRX_TEST_SOURCE_SEEKING_H

#include "PeerPlatform.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct SeekingAnswers
{
    DWORD capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                         AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    // What SetTimeFormat takes (else E_INVALIDARG); the first is the preferred one.
    std::vector<GUID> formats = {TIME_FORMAT_MEDIA_TIME, TIME_FORMAT_FRAME};
    GUID timeFormat = TIME_FORMAT_MEDIA_TIME;
    LONGLONG duration = 0;
    LONGLONG current = 0;
    LONGLONG stop = 0;
    LONGLONG earliest = 0;
    LONGLONG latest = 0;
    LONGLONG preroll = 0;
    double rate = 1.0;
    // ConvertTimeFormat between media time and frames uses this many 100 ns units per frame.
    LONGLONG frameDuration = 333333;
    // Answers of the calls that change something (they change nothing when failing).
    HRESULT setPositionsResult = S_OK;
    HRESULT setRateResult = S_OK;
};

struct SeekingCall
{
    std::string method;
    // SetPositions: the positions passed in (0 where the pointer was null) and their flags.
    LONGLONG current = 0;
    LONGLONG stop = 0;
    DWORD currentFlags = 0;
    DWORD stopFlags = 0;
    bool currentNull = false;
    bool stopNull = false;
    // SetTimeFormat, IsFormatSupported, IsUsingTimeFormat: the format; ConvertTimeFormat: the
    // target format (GUID_NULL for null), sourceFormat and source value.
    GUID format = GUID_NULL;
    GUID sourceFormat = GUID_NULL;
    LONGLONG source = 0;
    DWORD capabilities = 0; // CheckCapabilities: what was asked
    double rate = 0;        // SetRate
};

class TestSourceSeeking : public IMediaSeeking
{
public:
    explicit TestSourceSeeking(IPin *owner) : m_owner(owner) {}

    void SetAvailable(bool available);
    bool Available();
    void SetAnswers(const SeekingAnswers &answers);
    SeekingAnswers Answers(); // including what SetPositions, SetTimeFormat and SetRate changed
    std::vector<SeekingCall> Calls();
    std::vector<SeekingCall> CallsTo(const char *method);
    void ClearCalls();
    // Runs inside every SetPositions before it answers, outside the peer's own lock: a source
    // that flushes downstream as it seeks.
    void SetPositionsHook(std::function<void()> hook);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD *pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD *pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID *pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID *pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID *pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID *pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID *pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG *pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG *pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG *pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat, LONGLONG Source,
                                   const GUID *pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG *pCurrent, LONGLONG *pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double *pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG *pllPreroll) override;

private:
    void Record(const SeekingCall &call);

    IPin *const m_owner;
    std::mutex m_mutex;
    bool m_available = false;
    SeekingAnswers m_answers;
    std::vector<SeekingCall> m_calls;
    std::function<void()> m_setPositionsHook;
};

#endif // QRX_TEST_SOURCE_SEEKING_H
