// SnapshotFilter.h - CSnapshotFilter, the "Tarvessen Zemvo SnapShot" filter: an in-place
// transform between a video source and a renderer that passes every frame on unchanged and,
// on request, hands one frame back as 24-bit RGB (ISnapshotControl) or as the image, raw frame
// and facts the extended interface asks for (ISnapshotControl2), or pushes it (ISnapshotPush).
//
// This class is the COM face: it answers the interfaces and the base's overrides, and forwards
// to the parts that do the work, each in a class of its own: the hand-off between the stream and
// the snapshot callers (CSnapshotHandoff), the request unit (CSnapshotRequest), the forced-format
// record (CSnapshotForcedFormat), the push engine (CSnapshotPush), the image maker
// (CSnapshotImageMaker), the allocator plan (CSnapshotAllocatorPlan) and what the hand-off and
// the record read of the filter (CSnapshotHandoffOwner, CSnapshotForcedOwner).
#ifndef QRX_FILTER_SNAPSHOTFILTER_H
#define QRX_FILTER_SNAPSHOTFILTER_H

#include "../include/internal/IForcedFormat.h"
#include "CritSec.h"
#include "MediaType.h"
#include "SnapshotAllocatorPlan.h"
#include "SnapshotForcedFormat.h"
#include "SnapshotForcedOwner.h"
#include "SnapshotHandoff.h"
#include "SnapshotHandoffOwner.h"
#include "SnapshotImageMaker.h"
#include "SnapshotPush.h"
#include "SnapshotStreamingThread.h"
#include "TransInPlaceFilter.h"

#include "../include/qrxsnap.h"

#include <memory>

class CSnapshotInputPin;

class CSnapshotFilter : public CTransInPlaceFilter,
                        public ISnapshotControl2,
                        public ISnapshotPush,
                        public ISpecifyPropertyPages,
                        public IForcedFormat,
                        public IPersistStream
{
public:
    // The object table's creation function. E_OUTOFMEMORY in *phr and null when the object
    // cannot be allocated; otherwise *phr keeps the caller's value.
    static CUnknown *WINAPI CreateInstance(IUnknown *pUnk, HRESULT *phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // CBaseFilter: pins come into being on first request, each on its own.
    CBasePin *GetPin(int n) override;

    // IMediaFilter, IBaseFilter: each also ends a running snapshot's wait (SnapshotStream.cpp).
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override;

    // CTransformFilter
    // Whether a type is acceptable input: S_OK; E_INVALIDARG when the format type is neither
    // video-info layout or its block is missing, too short or not valid video; E_FAIL for a
    // subtype other than the four layouts. Changes nothing: asking is not using.
    HRESULT CheckInputType(const CMediaType *pmt) override;
    // Stream events: each ends a running snapshot's wait it moots and lets go of a held sample
    // where its allocator may go (SnapshotStream.cpp).
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT BreakConnect(PIN_DIRECTION dir) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // CTransInPlaceFilter
    HRESULT Transform(IMediaSample *pSample) override;
    // Marks the streaming thread while a frame passes, downstream included (SnapshotControl2.cpp).
    HRESULT Receive(IMediaSample *pSample) override;
    // True, beside the upstream's read-only flag, for an allocator whose samples would be held.
    bool DownstreamReadOnly(IMemAllocator *pAllocator, bool bUpstreamReadOnly) override;

    // ISnapshotPush (SnapshotPushControl.cpp)
    STDMETHODIMP BeginImage(const SNAPSHOT_REQUEST *pRequest, HANDLE hEvent, DWORD *pdwRequest) override;
    STDMETHODIMP EndImage(DWORD dwRequest, BITMAPINFOHEADER *pHeader, BYTE *pBuffer, DWORD cbBuffer,
                          SNAPSHOT_FRAME_INFO *pInfo) override;
    STDMETHODIMP CancelImage(DWORD dwRequest) override;
    STDMETHODIMP RegisterCallback(ISnapshotCallback *pCallback, const SNAPSHOT_CALLBACK_OPTIONS *pOptions) override;
    STDMETHODIMP UnregisterCallback() override;
    STDMETHODIMP GetPushCounters(SNAPSHOT_PUSH_COUNTERS *pCounters) override;

    // ISnapshotControl
    STDMETHODIMP SetFormat(const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE **ppmt) override;
    STDMETHODIMP GetUpstreamPin(IPin **ppPin) override;
    STDMETHODIMP GetFilterState(FILTER_STATE *pState) override;
    STDMETHODIMP GetSnapshot(LONG *pcbBuffer, BYTE *pBuffer) override;
    STDMETHODIMP GetVideoSize(LONG *pWidth, LONG *pHeight) override;

    // ISnapshotControl2 (SnapshotControl2.cpp)
    STDMETHODIMP GetImage(const SNAPSHOT_REQUEST *pRequest, BITMAPINFOHEADER *pHeader, BYTE *pBuffer, DWORD cbBuffer,
                          SNAPSHOT_FRAME_INFO *pInfo) override;
    STDMETHODIMP GetRawFrame(const SNAPSHOT_REQUEST *pRequest, AM_MEDIA_TYPE **ppmt, BYTE **ppData, DWORD *pcbData,
                             SNAPSHOT_FRAME_INFO *pInfo) override;
    STDMETHODIMP GetFormatCopy(AM_MEDIA_TYPE **ppmt) override;
    STDMETHODIMP SetFormatWarning(BOOL bShow) override;
    STDMETHODIMP GetFormatWarning(BOOL *pbShow) override;
    STDMETHODIMP GetCounters(SNAPSHOT_COUNTERS *pCounters) override;
    // The colour modes (SnapshotColour.cpp).
    STDMETHODIMP SetColourMode(DWORD dwMode) override;
    STDMETHODIMP GetColourMode(DWORD *pdwMode) override;
    // The layouts beside the four (SnapshotFormat.cpp).
    STDMETHODIMP SetAcceptedLayouts(DWORD dwLayouts) override;
    STDMETHODIMP GetAcceptedLayouts(DWORD *pdwLayouts) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID *pPages) override;

    // IForcedFormat
    STDMETHODIMP CopyFormat(AM_MEDIA_TYPE *pmt) override;

    // IPersist (shared by IBaseFilter and IPersistStream)
    STDMETHODIMP GetClassID(CLSID *pClsID) override;

    // IPersistStream (SnapshotPersist.cpp): the forced type, in the record of persist/SavedFormat.h.
    // IsDirty: S_OK when the forced type differs from the one last saved (with fClearDirty) or
    // loaded. Load: the record read and checked whole before anything changes, then applied as
    // SetFormat applies a type (same refusals and results); a cut stream gives
    // HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), a record that is not ours or is malformed
    // HRESULT_FROM_WIN32(ERROR_INVALID_DATA), a later version
    // HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE), each with the filter unchanged. GetSizeMax: the
    // exact size Save would write now. A forced block longer than a record holds (64 KiB): Save
    // and GetSizeMax both STG_E_CANTSAVE, nothing written. Memory running out: E_OUTOFMEMORY.
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream *pStm) override;
    STDMETHODIMP Save(IStream *pStm, BOOL fClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER *pcbSize) override;

    // CSnapshotFilter, for its pins.
    // A type is put in use (the input connection's type, or a type a sample carries): the input
    // record follows it, and the captured frame is dropped. A rejected type leaves the record
    // empty (INPUT_FORMAT_NONE, row length, width and height 1).
    void UseInputType(const CMediaType *pmt);
    // While a type is forced the input connects only with it (see CSnapshotForcedFormat).
    bool AcceptsForConnection(const CMediaType &mt);
    // The input pin was notified of an allocator: a sample held from the previous one goes.
    void AllocatorChanged();
    // What the input asks of an upstream allocator (see CSnapshotAllocatorPlan). Under the
    // filter lock.
    ALLOCATOR_PROPERTIES AllocatorRequirements();

    // CSnapshotFilter, for the tests: what they read of the parts behind the COM face.
    // The forced input type; the empty type allows any.
    const CMediaType &ForcedType() const
    {
        return m_forced.Record();
    }
    // Layout and geometry of the frames, as the last type put in use gave them.
    using InputRecord = CSnapshotHandoff::InputRecord;
    InputRecord GetInputRecord() const
    {
        return m_handoff.GetInputRecord();
    }
    // A snapshot call waits for the next frame now: tests fire the event that ends a wait once
    // this holds, instead of guessing how long the call takes to get there.
    bool SnapshotRequestPending() const
    {
        return m_handoff.RequestPending();
    }

private:
    using CapturedFrame = CSnapshotHandoff::CapturedFrame;

    CSnapshotFilter(IUnknown *pUnk, HRESULT *phr);
    ~CSnapshotFilter() override;

    CSnapshotInputPin *SnapshotInputPin() const;

    // SetAcceptedLayouts' bits, changed under the filter lock while the input is not connected,
    // read atomically by the negotiation.
    LONG m_dwAcceptedLayouts;
    // Which thread is inside Receive: the snapshot calls refuse it.
    CSnapshotStreamingThread m_streamingThread;
    // Captured frames made into images, with the control lock.
    CSnapshotImageMaker m_image;
    // The allocators' buffer counts, and where samples may be held from.
    CSnapshotAllocatorPlan m_allocators;

    // One ISnapshotControl call, snapshot request or format copy at a time (see docs/threads.md).
    CCritSec m_csControl;
    // The forced type and its reconnection, with the forced lock, and what it reads of the filter.
    CSnapshotForcedOwner m_forcedOwner;
    CSnapshotForcedFormat m_forced;
    // The aggregated free-threaded marshaller: callers in other apartments of the process reach
    // the filter directly. Null when it could not be made; the proxy then carries their calls.
    ComPtr<IUnknown> m_pFreeThreadedMarshaler;
    // The snapshot hand-off, with the frame lock, and what it reads of the filter.
    CSnapshotHandoffOwner m_handoffOwner;
    CSnapshotHandoff m_handoff;
    // Frames pushed to the application; null when it could not be made (ISnapshotPush then
    // answers E_OUTOFMEMORY). Closed first when the filter goes.
    std::unique_ptr<CSnapshotPush, SnapshotPushCloser> m_pPush;
};

#endif // QRX_FILTER_SNAPSHOTFILTER_H
