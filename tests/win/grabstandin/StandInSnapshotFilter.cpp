// A stand-in for "Tarvessen Zemvo SnapShot" while the real filter is not built: Wine's Sample
// Grabber (an in-place filter with pins "In" and "Out"), aggregated, with ISnapshotControl on
// top, converting through the product's conversion. It lets the grab tool's end-to-end tests run
// through a real graph; once QRXSnap.ax is built they run against it instead.
#include "Rgb24Converter.h"
#include "VideoFormat.h"
#include "qrxsnap.h"

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <mutex>
#include <new>
#include <vector>

namespace
{
const CLSID kClsidSampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
const IID kIidSampleGrabber = {0x6b652fff, 0x11fe, 0x4fce, {0x92, 0xad, 0x02, 0x66, 0xb5, 0xd7, 0xc7, 0x8f}};
const IID kIidSampleGrabberCB = {0x0579154a, 0x2b53, 0x4994, {0xb0, 0xd0, 0xe7, 0x73, 0x14, 0x8e, 0xff, 0x85}};
LONG g_cObjects = 0;

struct Geometry
{
    InputFormatCode code = INPUT_FORMAT_NONE;
    int32_t nStride = 0, nWidth = 0, nHeight = 0;
};

// Accepts RGB24, RGB32, YUY2 and YV12 when described by a FORMAT_VideoInfo block that both header
// helpers accept. *pGeometry is written on success alone.
bool ReadGeometry(const AM_MEDIA_TYPE &mt, Geometry *pGeometry)
{
    InputFormatCode code = INPUT_FORMAT_NONE;
    if (mt.subtype == MEDIASUBTYPE_RGB24)
        code = INPUT_FORMAT_RGB24;
    else if (mt.subtype == MEDIASUBTYPE_RGB32)
        code = INPUT_FORMAT_RGB32;
    else if (mt.subtype == MEDIASUBTYPE_YUY2)
        code = INPUT_FORMAT_YUY2;
    else if (mt.subtype == MEDIASUBTYPE_YV12)
        code = INPUT_FORMAT_YV12;
    VideoHeaderFields fields;
    FrameGeometry g;
    if (code == INPUT_FORMAT_NONE || mt.formattype != FORMAT_VideoInfo ||
        !ReadVideoHeaderFields(VIDEO_INFO_LAYOUT, mt.pbFormat, mt.cbFormat, &fields) ||
        !InputGeometryFromHeader(fields, code, &g))
        return false;
    pGeometry->code = code;
    pGeometry->nStride = g.nStride;
    pGeometry->nWidth = g.nWidth;
    pGeometry->nHeight = g.nHeight;
    return true;
}

// The outer object of the aggregate: snapshot calls are answered here, and other interfaces come
// from the inner grabber but count their references on this object. Samples arrive in SampleCB
// while GetSnapshot may be waiting on another thread, so m_mutex guards the two frame copies and
// the request flag that they share.
class CStandIn : public ISnapshotControl, public ISampleGrabberCB
{
public:
    // The construction reference keeps the object alive through Init and is dropped at the end. On
    // success the count goes from 1 to 2 in QueryInterface and back to 1, which is the caller's;
    // on failure it drops to 0 and the object deletes itself.
    static HRESULT Create(REFIID riid, void **ppv)
    {
        CStandIn *p = new (std::nothrow) CStandIn;
        if (!p)
            return E_OUTOFMEMORY;
        HRESULT hr = p->Init();
        if (SUCCEEDED(hr))
            hr = p->QueryInterface(riid, ppv);
        p->Release();
        return hr;
    }

    // IUnknown (the controlling unknown of the aggregate)
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // COM identity needs one IUnknown pointer per object. Both bases carry an IUnknown, so the
        // ISnapshotControl one is chosen here and in Init, where it is given to the grabber as its
        // outer unknown.
        if (riid == IID_IUnknown)
            *ppv = static_cast<ISnapshotControl *>(this);
        else if (riid == IID_ISnapshotControl)
            *ppv = static_cast<ISnapshotControl *>(this);
        else if (m_pInner)
            return m_pInner->QueryInterface(riid, ppv);
        else
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_cRef); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG c = InterlockedDecrement(&m_cRef);
        if (c == 0)
        {
            // Releasing the grabber in the destructor comes back through this method. Starting
            // again from 1, the destructor's AddRef and that release go 1, 2, 1, so the count does
            // not reach 0 a second time and delete the object twice.
            m_cRef = 1;
            delete this;
        }
        return c;
    }

    // ISampleGrabberCB (not reference counted: the grabber is inside us)
    STDMETHODIMP SampleCB(double, IMediaSample *pSample) override
    {
        BYTE *pb = nullptr;
        if (FAILED(pSample->GetPointer(&pb)) || !pb)
            return S_OK;
        const long cb = pSample->GetActualDataLength();
        std::lock_guard<std::mutex> lock(m_mutex);
        // Kept for every sample, requested or not, because a paused graph may deliver no further
        // one and GetSnapshot then answers from this copy.
        m_last.assign(pb, pb + cb);
        if (m_bRequested)
        {
            // A copy of its own, since later samples may replace m_last before the waiting thread
            // gets the lock.
            m_captured = m_last;
            m_bRequested = false;
            SetEvent(m_hEvent);
        }
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE *, long) override { return E_NOTIMPL; }

    // ISnapshotControl
    STDMETHODIMP SetFormat(const AM_MEDIA_TYPE *pmt) override
    {
        // Success codes other than S_OK also become E_FAIL.
        return m_pGrabber->SetMediaType(pmt) == S_OK ? S_OK : E_FAIL;
    }
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE **) override { return E_NOTIMPL; }
    STDMETHODIMP GetUpstreamPin(IPin **) override { return E_NOTIMPL; }
    STDMETHODIMP GetFilterState(FILTER_STATE *pState) override
    {
        IBaseFilter *pFilter = nullptr;
        m_pInner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&pFilter));
        const HRESULT hr = pFilter->GetState(0, pState);
        pFilter->Release();
        return hr;
    }
    // Call it with a null pBuffer to learn the size, then with a buffer and its capacity in *pcb.
    // A running graph supplies the next sample, a paused one the last sample seen, and a stopped
    // one makes the call fail. Even the size query needs a connected grabber, because the size
    // comes from the connected media type.
    STDMETHODIMP GetSnapshot(LONG *pcb, BYTE *pBuffer) override
    {
        Geometry g;
        if (!pcb || !CurrentGeometry(&g))
            return E_FAIL;
        const LONG cbImage = g.nWidth * g.nHeight * 3;
        // Saved before *pcb is overwritten. At 320x240 a caller offering 230399 bytes gets E_FAIL
        // but still learns that 230400 are needed.
        const LONG cbCapacity = *pcb;
        *pcb = cbImage;
        if (!pBuffer)
            return S_OK;
        if (cbCapacity < cbImage)
            return E_FAIL;
        // If the state query fails without writing a state, the graph counts as stopped and the
        // empty frame ends in E_FAIL.
        FILTER_STATE state = State_Stopped;
        GetFilterState(&state);
        std::vector<uint8_t> frame;
        if (state == State_Running)
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // A sample can set the event just after an earlier wait has timed out. Clearing it
                // under the lock, before the flag is raised, keeps that stale signal from ending
                // this wait with an old frame.
                ResetEvent(m_hEvent);
                m_bRequested = true;
            }
            // The lock is not held here, because SampleCB needs it to deliver the frame.
            if (WaitForSingleObject(m_hEvent, 2500) != WAIT_OBJECT_0)
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Withdraws the request, so that a later sample is not copied for a call that has
                // already failed.
                m_bRequested = false;
                return E_FAIL;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            // Copied out so that the conversion runs without the lock and does not hold up
            // SampleCB.
            frame = m_captured;
        }
        else if (state == State_Paused)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            frame = m_last;
        }
        // Also the case for a graph paused before its first sample.
        if (frame.empty())
            return E_FAIL;
        return m_converter.ConvertFrameToRgb24(g.code, g.nStride, g.nWidth, g.nHeight, frame.data(),
                                               uint32_t(frame.size()), pBuffer, uint32_t(cbCapacity))
                   ? S_OK
                   : E_FAIL;
    }
    STDMETHODIMP GetVideoSize(LONG *pWidth, LONG *pHeight) override
    {
        Geometry g;
        if (!pWidth || !pHeight || !CurrentGeometry(&g))
            return E_FAIL;
        *pWidth = g.nWidth;
        *pHeight = g.nHeight;
        return S_OK;
    }

private:
    // The event resets itself, so one successful wait uses up one signal.
    CStandIn() : m_hEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)) { InterlockedIncrement(&g_cObjects); }
    virtual ~CStandIn()
    {
        if (m_pGrabber)
        {
            // Our own reference was released after QueryInterface; give it back before releasing.
            AddRef();
            m_pGrabber->Release();
        }
        if (m_pInner)
            m_pInner->Release();
        CloseHandle(m_hEvent);
        InterlockedDecrement(&g_cObjects);
    }

    HRESULT Init()
    {
        // Aggregation requires asking for IUnknown. m_pInner is the grabber's own unknown, whose
        // count is separate from ours, and releasing it in the destructor lets the grabber go.
        HRESULT hr = CoCreateInstance(kClsidSampleGrabber, static_cast<ISnapshotControl *>(this), CLSCTX_INPROC_SERVER,
                                      IID_IUnknown, reinterpret_cast<void **>(&m_pInner));
        if (FAILED(hr))
            return hr;
        hr = m_pInner->QueryInterface(kIidSampleGrabber, reinterpret_cast<void **>(&m_pGrabber));
        if (FAILED(hr))
            return hr;
        Release(); // the aggregated interface holds a reference on us, the outer unknown
        m_pGrabber->SetBufferSamples(FALSE);
        // Method 0 selects SampleCB, which is why BufferCB can stay unimplemented.
        return m_pGrabber->SetCallback(this, 0);
    }

    bool CurrentGeometry(Geometry *pGeometry)
    {
        AM_MEDIA_TYPE mt = {};
        if (FAILED(m_pGrabber->GetConnectedMediaType(&mt)))
            return false;
        // Must come before the clean-up: the format block is read here, and this call owns both it
        // and pUnk.
        const bool bOk = ReadGeometry(mt, pGeometry);
        if (mt.cbFormat)
            CoTaskMemFree(mt.pbFormat);
        if (mt.pUnk)
            mt.pUnk->Release();
        return bOk;
    }

    LONG m_cRef = 1;
    IUnknown *m_pInner = nullptr;
    ISampleGrabber *m_pGrabber = nullptr;
    HANDLE m_hEvent;
    std::mutex m_mutex;
    bool m_bRequested = false;
    std::vector<uint8_t> m_last;
    std::vector<uint8_t> m_captured;
    CRgb24Converter m_converter;
};

class CFactory : public IClassFactory
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory)
        {
            *ppv = static_cast<IClassFactory *>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object that is never deleted, so fixed values stand in for a count
    // and QueryInterface adds no reference.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown *pOuter, REFIID riid, void **ppv) override
    {
        // CStandIn is already an outer unknown and has no means of delegating to another.
        if (pOuter)
            return CLASS_E_NOAGGREGATION;
        return CStandIn::Create(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};
CFactory g_factory;
} // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv)
{
    if (rclsid != CLSID_SnapshotFilter)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // Counts CStandIn objects alone; factory references and LockServer do not keep the module
    // loaded.
    return g_cObjects == 0 ? S_OK : S_FALSE;
}
