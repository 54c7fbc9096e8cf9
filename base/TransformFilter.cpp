#include "TransformFilter.h"

#include "SampleProperties.h"
#include "TransformInputPin.h"
#include "TransformOutputPin.h"

#include <new>

// The base class is constructed before m_csFilter, so its constructor may store this pointer but
// must not lock through it. The pins are made later, on first request.
CTransformFilter::CTransformFilter(const TCHAR *pName, IUnknown *pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid), m_pInput(nullptr), m_pOutput(nullptr), m_bEOSDelivered(false)
{
}

CTransformFilter::~CTransformFilter()
{
    // Each slot is nulled once its pin is gone, so InputPin() answers null while the output pin is
    // being destroyed.
    delete m_pInput;
    m_pInput = nullptr;
    delete m_pOutput;
    m_pOutput = nullptr;
}

// IMediaFilter

HRESULT STDMETHODCALLTYPE CTransformFilter::Stop()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    // Mirrors Pause, which calls StartStreaming only with both pins connected; otherwise just the
    // state and the flag are reset.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput || !m_pOutput->IsConnected())
    {
        m_State = State_Stopped;
        m_bEOSDelivered = false;
        return S_OK;
    }
    // The input refuses samples first; then a sample already in progress is waited for.
    m_pInput->Inactive();
    // Held until Stop returns, so StopStreaming cannot overlap a Receive, which runs under the
    // same lock.
    CAutoLock receiveLock(&m_csReceive);
    m_pOutput->Inactive();
    // With both pins inactive the filter is stopped, whatever the derived filter says; its
    // failure is reported all the same.
    const HRESULT hr = StopStreaming();
    m_State = State_Stopped;
    // Lets the next Pause without a connected input announce end of stream again.
    m_bEOSDelivered = false;
    return hr;
}

HRESULT STDMETHODCALLTYPE CTransformFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    const bool bOutputConnected = m_pOutput && m_pOutput->IsConnected();
    if (!m_pInput || !m_pInput->IsConnected())
    {
        // Nothing will ever arrive: tell downstream at once, so that a renderer completes.
        if (bOutputConnected && !m_bEOSDelivered)
        {
            // Sent once between stops: going from paused to running and back finds the flag set
            // and sends nothing.
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = true;
        }
        m_State = State_Paused;
        return S_OK;
    }
    if (!bOutputConnected)
    {
        m_State = State_Paused;
        return S_OK;
    }
    // Streaming was already started on leaving the stopped state, so returning from running to
    // paused must not start it again.
    if (m_State != State_Stopped)
        return CBaseFilter::Pause();
    {
        CAutoLock receiveLock(&m_csReceive);
        // Runs before the base class's Pause, so the derived filter is ready before that call. On
        // failure the state is still stopped. The inner block releases the receive lock before the
        // base call.
        const HRESULT hr = StartStreaming();
        if (FAILED(hr))
            return hr;
    }
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr))
    {
        // The pins rolled back; the streaming the derived filter started ends with them.
        CAutoLock receiveLock(&m_csReceive);
        StopStreaming();
    }
    return hr;
}

// IBaseFilter

HRESULT STDMETHODCALLTYPE CTransformFilter::FindPin(LPCWSTR Id, IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    *ppPin = nullptr;
    if (!Id)
        return E_POINTER;
    // The comparison is case-sensitive: "in" is not found. These ids are independent of the names
    // the pins are created with.
    int n = -1;
    if (lstrcmpW(Id, L"In") == 0)
        n = 0;
    else if (lstrcmpW(Id, L"Out") == 0)
        n = 1;
    else
        return VFW_E_NOT_FOUND;
    CBasePin *pPin = GetPin(n);
    // n is 0 or 1 here, so null means the pin could not be made; its own failure code is not
    // passed on.
    if (!pPin)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IPin *>(pPin), reinterpret_cast<void **>(ppPin));
}

// CBaseFilter

CBasePin *CTransformFilter::GetPin(int n)
{
    if (n == 0)
        return PinOnFirstRequest(m_pInput, [this](HRESULT *phr) {
            return new (std::nothrow) CTransformInputPin(TEXT("Transform input pin"), this, phr, L"XForm In");
        });
    if (n == 1)
        return PinOnFirstRequest(m_pOutput, [this](HRESULT *phr) {
            return new (std::nothrow) CTransformOutputPin(TEXT("Transform output pin"), this, phr, L"XForm Out");
        });
    return nullptr;
}

// CTransformFilter

ComPtr<IPin> CTransformFilter::UpstreamPin()
{
    // Only the pointer is read under the pin lock, which is released before ConnectedPeer is
    // called. The pointer stays usable because a pin, once made, is kept until the filter is
    // destroyed.
    CTransformInputPin *pInput = nullptr;
    {
        CAutoLock lock(&m_csPins);
        pInput = m_pInput;
    }
    return pInput ? pInput->ConnectedPeer() : ComPtr<IPin>();
}

HRESULT CTransformFilter::PassQualityUpstream(const Quality &q)
{
    CTransformInputPin *pInput = nullptr;
    {
        CAutoLock lock(&m_csPins);
        pInput = m_pInput;
    }
    return pInput ? pInput->PassNotify(q) : VFW_E_NOT_FOUND;
}

HRESULT CTransformFilter::Transform(IMediaSample * /*pIn*/, IMediaSample * /*pOut*/)
{
    // Reached only if a derived filter keeps the base Receive without overriding this; one that
    // replaces Receive may never need it.
    return E_UNEXPECTED;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample *pSample, IMediaSample **ppOutSample)
{
    *ppOutSample = nullptr;
    ComPtr<IMediaSample> pOut;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(pOut.GetAddressOf(), nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    // The length is limited to what the output buffer holds: 5000 bytes of input with a 4000-byte
    // buffer give 4000, and a negative length gives 0.
    LONG cb = pSample->GetActualDataLength();
    if (cb > pOut->GetSize())
        cb = pOut->GetSize();
    if (cb < 0)
        cb = 0;
    // Copies properties, not data; writing the data is left to Transform.
    hr = CopySampleProperties(pSample, pOut.Get(), cb);
    if (FAILED(hr))
        return hr;
    *ppOutSample = pOut.Detach();
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample *pSample)
{
    // Releases the output buffer on every return path, including a dropped sample or a failure.
    ComPtr<IMediaSample> pOut;
    HRESULT hr = InitializeOutputSample(pSample, pOut.GetAddressOf());
    if (FAILED(hr))
        return hr;
    hr = Transform(pSample, pOut.Get());
    // Success is reported for a dropped sample because S_FALSE from a Receive call tells the
    // upstream to stop sending.
    if (hr == S_FALSE)
        return S_OK; // the filter drops this sample
    if (FAILED(hr))
        return hr;
    return m_pOutput->Deliver(pOut.Get());
}

HRESULT CTransformFilter::EndOfStream()
{
    // The error covers only an output pin that was never made; an existing but unconnected pin
    // gives its own answer.
    return m_pOutput ? m_pOutput->DeliverEndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CTransformFilter::BeginFlush()
{
    // Takes no receive lock: a Receive blocked downstream may hold it, and this flush is what lets
    // that call return.
    return m_pOutput ? m_pOutput->DeliverBeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CTransformFilter::EndFlush()
{
    return m_pOutput ? m_pOutput->DeliverEndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    return m_pOutput ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : VFW_E_NOT_CONNECTED;
}
