#include "PushSourcePin.h"

#include "FramePacking.h"
#include "MediaTypeEnum.h"
#include "PushSourceFilter.h"
#include "SourceMediaType.h"

#include <cwchar>

namespace
{
const WCHAR PIN_NAME[] = L"Output";
const WCHAR PIN_ID[] = L"Out";
// Enough for the in-place filter and a renderer that holds one sample while paused.
const long REQUESTED_BUFFERS = 3;
// Pause before asking a decommitted allocator again.
const DWORD RETRY_MS = 10;

// Joins COM's multithreaded apartment for the pushing thread's life.
class CComThread
{
public:
    CComThread() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~CComThread()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }

private:
    HRESULT m_hr;
};
} // namespace

CPushSourcePin::CPushSourcePin(CPushSourceFilter *pFilter, CCritSec *pLock, CFrameProducer *pProducer,
                               int32_t nFramesPerSecond, int64_t nFrameLimit)
    : m_pFilter(pFilter), m_pLock(pLock), m_pProducer(pProducer), m_nFramesPerSecond(nFramesPerSecond),
      m_nFrameLimit(nFrameLimit), m_pTypes(std::make_shared<std::vector<CMediaType>>())
{
    for (const FrameFormat &fmt : m_pProducer->Formats())
    {
        CMediaType mt;
        if (BuildSourceMediaType(fmt, m_nFramesPerSecond, &mt))
        {
            m_formats.push_back(fmt);
            m_pTypes->push_back(mt);
        }
    }
}

CPushSourcePin::~CPushSourcePin()
{
    Inactive();
}

int CPushSourcePin::FindType(const AM_MEDIA_TYPE &mt) const
{
    const CMediaType wanted(mt);
    for (size_t i = 0; i < m_pTypes->size(); ++i)
    {
        const CMediaType &ours = (*m_pTypes)[i];
        if (wanted.IsPartiallySpecified() ? ours.MatchesPartial(&wanted) : ours == wanted)
            return static_cast<int>(i);
    }
    // A complete type with another block that still describes one of our frame types (another
    // frame rate, say) is accepted as that type.
    FrameFormat fmt;
    if (!wanted.IsPartiallySpecified() && ReadFrameFormat(mt, &fmt, nullptr))
    {
        for (size_t i = 0; i < m_formats.size(); ++i)
        {
            if (m_formats[i].code == fmt.code && m_formats[i].nWidth == fmt.nWidth &&
                m_formats[i].nHeight == fmt.nHeight)
                return static_cast<int>(i);
        }
    }
    return -1;
}

// Streaming

HRESULT CPushSourcePin::Active()
{
    if (!m_pConnected || m_thread.joinable())
        return S_OK;
    HRESULT hr = m_pAllocator->Commit();
    if (FAILED(hr))
        return hr;
    m_hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hStop)
    {
        m_pAllocator->Decommit();
        return HRESULT_FROM_WIN32(GetLastError());
    }
    try
    {
        m_thread = std::thread(&CPushSourcePin::PushFrames, this);
    }
    catch (...)
    {
        CloseHandle(m_hStop);
        m_hStop = nullptr;
        m_pAllocator->Decommit();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CPushSourcePin::Inactive()
{
    if (m_hStop)
        SetEvent(m_hStop);
    // Decommitting wakes a GetBuffer that waits for a free sample.
    if (m_pAllocator)
        m_pAllocator->Decommit();
    if (m_thread.joinable())
        m_thread.join();
    if (m_hStop)
    {
        CloseHandle(m_hStop);
        m_hStop = nullptr;
    }
}

void CPushSourcePin::PushFrames()
{
    CComThread com;
    const ULONGLONG tStart = GetTickCount64();
    uint64_t n = 0;
    bool bEnded = false;
    for (;;)
    {
        // Frame n is due n periods after the start; a late frame goes at once.
        DWORD dwWait = INFINITE;
        if (!bEnded)
        {
            const ULONGLONG tDue = tStart + n * 1000 / uint64_t(m_nFramesPerSecond);
            const ULONGLONG tNow = GetTickCount64();
            dwWait = tDue > tNow ? static_cast<DWORD>(tDue - tNow) : 0;
        }
        if (WaitForSingleObject(m_hStop, dwWait) != WAIT_TIMEOUT)
            return;

        if (m_nFrameLimit > 0 && n >= uint64_t(m_nFrameLimit))
        {
            m_pConnected->EndOfStream();
            bEnded = true;
            continue;
        }
        ComPtr<IMediaSample> pSample;
        if (FAILED(m_pAllocator->GetBuffer(pSample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0)))
        {
            // Decommitted: the stop event is set already, or comes with the next state change.
            if (WaitForSingleObject(m_hStop, RETRY_MS) != WAIT_TIMEOUT)
                return;
            continue;
        }
        BYTE *pbData = nullptr;
        if (FAILED(pSample->GetPointer(&pbData)) || !pbData || pSample->GetSize() < long(m_cbFrame) ||
            !m_pProducer->NextFrame(m_format, pbData, m_cbFrame))
        {
            pSample.Reset();
            m_pConnected->EndOfStream();
            bEnded = true;
            continue;
        }
        pSample->SetActualDataLength(static_cast<long>(m_cbFrame));
        pSample->SetSyncPoint(TRUE);
        pSample->SetTime(nullptr, nullptr);
        const HRESULT hr = m_pInput->Receive(pSample.Get());
        pSample.Reset();
        ++n;
        if (hr == S_FALSE)
        {
            // Downstream wants no more samples.
            m_pConnected->EndOfStream();
            bEnded = true;
        }
    }
}

// IUnknown

STDMETHODIMP CPushSourcePin::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin)
    {
        *ppv = static_cast<IPin *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CPushSourcePin::AddRef()
{
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CPushSourcePin::Release()
{
    return m_pFilter->Release();
}

// IPin

STDMETHODIMP CPushSourcePin::Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt)
{
    if (!pReceivePin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_pConnected)
        return VFW_E_ALREADY_CONNECTED;
    if (m_pFilter->State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    const CMediaType wanted = pmt ? CMediaType(*pmt) : CMediaType();
    HRESULT hrLast = VFW_E_NO_ACCEPTABLE_TYPES;
    for (size_t i = 0; i < m_pTypes->size(); ++i)
    {
        const CMediaType &mt = (*m_pTypes)[i];
        if (pmt && !(wanted.IsPartiallySpecified() ? mt.MatchesPartial(&wanted) : mt == wanted))
            continue;
        const HRESULT hr = AttemptConnection(pReceivePin, mt, m_formats[i]);
        if (SUCCEEDED(hr))
            return S_OK;
        hrLast = hr;
    }
    return pmt && !wanted.IsPartiallySpecified() ? VFW_E_TYPE_NOT_ACCEPTED : hrLast;
}

HRESULT CPushSourcePin::AttemptConnection(IPin *pReceivePin, const CMediaType &mt, const FrameFormat &fmt)
{
    HRESULT hr = pReceivePin->ReceiveConnection(this, &mt);
    if (FAILED(hr))
        return hr;
    ComPtr<IMemInputPin> pInput;
    hr = pReceivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(pInput.GetAddressOf()));
    const uint32_t cbFrame = FrameBytes(fmt);
    ComPtr<IMemAllocator> pAllocator;
    if (SUCCEEDED(hr))
        hr = DecideAllocator(pInput.Get(), cbFrame, &pAllocator);
    if (FAILED(hr))
    {
        pReceivePin->Disconnect();
        return hr;
    }
    m_pConnected = pReceivePin;
    m_pInput = pInput;
    m_pAllocator = pAllocator;
    m_mt = mt;
    m_format = fmt;
    m_cbFrame = cbFrame;
    return S_OK;
}

HRESULT CPushSourcePin::DecideAllocator(IMemInputPin *pInput, uint32_t cbFrame, ComPtr<IMemAllocator> *ppAllocator)
{
    ALLOCATOR_PROPERTIES request = {};
    pInput->GetAllocatorRequirements(&request);
    if (request.cBuffers < REQUESTED_BUFFERS)
        request.cBuffers = REQUESTED_BUFFERS;
    if (request.cbBuffer < long(cbFrame))
        request.cbBuffer = long(cbFrame);
    if (request.cbAlign <= 0)
        request.cbAlign = 1;

    // The input pin's allocator first, then a memory allocator of our own.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        ComPtr<IMemAllocator> pAllocator;
        HRESULT hr = attempt == 0 ? pInput->GetAllocator(pAllocator.GetAddressOf())
                                  : CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                                     IID_IMemAllocator,
                                                     reinterpret_cast<void **>(pAllocator.GetAddressOf()));
        if (FAILED(hr) || !pAllocator)
            continue;
        ALLOCATOR_PROPERTIES actual = {};
        hr = pAllocator->SetProperties(&request, &actual);
        if (FAILED(hr) || actual.cbBuffer < long(cbFrame))
            continue;
        hr = pInput->NotifyAllocator(pAllocator.Get(), FALSE);
        if (FAILED(hr))
            continue;
        *ppAllocator = pAllocator;
        return S_OK;
    }
    return VFW_E_NO_ALLOCATOR;
}

void CPushSourcePin::ClearConnection()
{
    m_pAllocator.Reset();
    m_pInput.Reset();
    m_pConnected.Reset();
    m_mt.InitMediaType();
    m_format = {INPUT_FORMAT_NONE, 0, 0};
    m_cbFrame = 0;
}

STDMETHODIMP CPushSourcePin::ReceiveConnection(IPin * /*pConnector*/, const AM_MEDIA_TYPE * /*pmt*/)
{
    return E_UNEXPECTED; // an output pin connects, it is not connected to
}

STDMETHODIMP CPushSourcePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (m_pFilter->State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (!m_pConnected)
        return S_FALSE;
    ClearConnection();
    return S_OK;
}

STDMETHODIMP CPushSourcePin::ConnectedTo(IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *ppPin = m_pConnected.Get();
    if (!*ppPin)
        return VFW_E_NOT_CONNECTED;
    (*ppPin)->AddRef();
    return S_OK;
}

STDMETHODIMP CPushSourcePin::ConnectionMediaType(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_pConnected)
    {
        ZeroMemory(pmt, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CPushSourcePin::QueryPinInfo(PIN_INFO *pInfo)
{
    if (!pInfo)
        return E_POINTER;
    pInfo->pFilter = m_pFilter;
    m_pFilter->AddRef();
    pInfo->dir = PINDIR_OUTPUT;
    lstrcpynW(pInfo->achName, PIN_NAME, MAX_PIN_NAME);
    return S_OK;
}

STDMETHODIMP CPushSourcePin::QueryDirection(PIN_DIRECTION *pPinDir)
{
    if (!pPinDir)
        return E_POINTER;
    *pPinDir = PINDIR_OUTPUT;
    return S_OK;
}

STDMETHODIMP CPushSourcePin::QueryId(LPWSTR *Id)
{
    if (!Id)
        return E_POINTER;
    const size_t cb = sizeof(PIN_ID);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(cb));
    if (!*Id)
        return E_OUTOFMEMORY;
    memcpy(*Id, PIN_ID, cb);
    return S_OK;
}

STDMETHODIMP CPushSourcePin::QueryAccept(const AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    return FindType(*pmt) >= 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CPushSourcePin::EnumMediaTypes(IEnumMediaTypes **ppEnum)
{
    return CMediaTypeEnum::Create(m_pTypes, 0, ppEnum);
}

STDMETHODIMP CPushSourcePin::QueryInternalConnections(IPin ** /*apPin*/, ULONG * /*nPin*/)
{
    return E_NOTIMPL;
}

STDMETHODIMP CPushSourcePin::EndOfStream()
{
    return E_UNEXPECTED;
}

STDMETHODIMP CPushSourcePin::BeginFlush()
{
    return E_UNEXPECTED;
}

STDMETHODIMP CPushSourcePin::EndFlush()
{
    return E_UNEXPECTED;
}

STDMETHODIMP CPushSourcePin::NewSegment(REFERENCE_TIME /*tStart*/, REFERENCE_TIME /*tStop*/, double /*dRate*/)
{
    return E_UNEXPECTED;
}
