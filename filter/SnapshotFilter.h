// SnapshotFilter.h - CSnapshotFilter, the "Tarvessen Zemvo SnapShot" filter: an in-place
// transform between a video source and a renderer that passes every frame on unchanged and,
// on request, hands one frame back as 24-bit RGB (ISnapshotControl) or as the image, raw frame
// and facts the extended interface asks for (ISnapshotControl2).
#ifndef QRX_FILTER_SNAPSHOTFILTER_H
#define QRX_FILTER_SNAPSHOTFILTER_H

#include "../include/internal/IForcedFormat.h"
#include "ColourInfo.h"
#include "JpegFrameDecoder.h"
#include "CritSec.h"
#include "MediaType.h"
#include "Rgb24Converter.h"
#include "Rgb24ConverterSet.h"
#include "SnapshotImage.h"
#include "SnapshotPush.h"
#include "SnapshotRequest.h"
#include "TransInPlaceFilter.h"
#include "VideoFormat.h"

#include "../include/qrxsnap.h"

#include <memory>

class CSnapshotInputPin;
class CSnapshotOutputPin;

class CSnapshotFilter : public CTransInPlaceFilter,
                        public ISnapshotControl2,
                        public ISnapshotPush,
                        public ISpecifyPropertyPages,
                        public IForcedFormat,
                        public IPersistStream,
                        private CRgb24Converter // the colour tables, built at construction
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
    // A value SetColourMode takes: a mode 1..7, either alone or with SNAPSHOT_COLOUR_AUTO, or
    // SNAPSHOT_COLOUR_AUTO alone.
    static bool IsColourModeValue(DWORD dwMode);
    // The layouts beside the four (SnapshotFormat.cpp).
    STDMETHODIMP SetAcceptedLayouts(DWORD dwLayouts) override;
    STDMETHODIMP GetAcceptedLayouts(DWORD *pdwLayouts) override;
    // SetAcceptedLayouts' bits now.
    DWORD AcceptedLayouts() const;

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

    // CSnapshotFilter
    // A type is put in use (the input connection's type, or a type a sample carries): the input
    // record follows it, and the captured frame is dropped. A rejected type leaves the record
    // empty (INPUT_FORMAT_NONE, row length, width and height 1).
    void UseInputType(const CMediaType *pmt);
    // The forced input type; the empty type allows any.
    const CMediaType &ForcedType() const
    {
        return m_mtForced;
    }
    // While a type is forced the input connects only with it (a partially specified forced type
    // matches the types that fill in its blanks); the empty type lifts the constraint.
    bool AcceptsForConnection(const CMediaType &mt);
    // Whether a connection with mt meets the forced type mtForced, by the same rule.
    static bool Satisfies(const CMediaType &mtForced, const CMediaType &mt);

    // Layout and geometry of the frames, as the last type put in use gave them.
    struct InputRecord
    {
        InputFormatCode nFormat;
        LONG nStride;
        LONG nWidth;
        LONG nHeight;
    };
    InputRecord GetInputRecord() const
    {
        CAutoLock lock(&m_csFrame);
        return {m_nInputFormat, m_nStride, m_nWidth, m_nHeight};
    }

    // The layout and geometry a frame arrived in, kept with its bytes.
    struct SnapshotLayout
    {
        InputFormatCode code;
        FrameGeometry geometry;
    };
    // What a frame was, kept with its copy.
    using FrameFacts = SnapshotFrameFacts;
    // A frame taken for a snapshot: the sample it passed in, held by reference (pSample set),
    // or the filter's snapshot buffer. Either way cbData bytes at pData, in layout, with facts.
    struct CapturedFrame
    {
        ComPtr<IMediaSample> pSample;
        const BYTE *pData = nullptr;
        LONG cbData = 0;
        SnapshotLayout layout = {INPUT_FORMAT_NONE, {0, 0, 0}};
        FrameFacts facts = {};
    };
    // Takes a frame as GetSnapshot does: in State_Running the next frame (waiting at most
    // 2500 ms, ended at once by whatever moots the wait), in State_Paused the most recent one;
    // false when there is none. The caller holds the control lock (ControlLock) for the call
    // and for as long as it reads the frame: a frame in the snapshot buffer stays there until
    // the next capture, which only the holder of that lock makes. A held sample stays valid for
    // as long as *pFrame keeps it; release it soon, as its buffer is out of its pool meanwhile.
    bool CaptureFrame(FILTER_STATE state, CapturedFrame *pFrame);
    CCritSec *ControlLock()
    {
        return &m_csControl;
    }

    // CTransInPlaceFilter
    // True, beside the upstream's read-only flag, for an allocator whose samples would be held.
    bool DownstreamReadOnly(IMemAllocator *pAllocator, bool bUpstreamReadOnly) override;

    // CSnapshotFilter, for the input pin
    // The input pin was notified of an allocator: a sample held from the previous one goes.
    void AllocatorChanged();
    // What the input asks of an upstream allocator: downstream's requirements, with a buffer
    // for downstream to work on, one for the source to fill and one for the filter to keep.
    // Under the filter lock.
    ALLOCATOR_PROPERTIES AllocatorRequirements();

private:
    CSnapshotFilter(IUnknown *pUnk, HRESULT *phr);
    ~CSnapshotFilter() override;

    CSnapshotInputPin *SnapshotInputPin() const;
    CSnapshotOutputPin *SnapshotOutputPin() const;
    // False while m_mtForced is the empty type (any type); read under m_csControl or m_csForced.
    bool ForcesAType() const;
    // SetFormat's parts (SnapshotControl.cpp), under m_csControl.
    // Whether the type is one our input could connect with (a partial type: what it names).
    bool OwnInputTakes(const AM_MEDIA_TYPE &mt);
    // Connected with a type other than the record (under the filter lock and m_csForced).
    bool InputCarriesOtherThanForced() const;
    // Asks the graph to put the record on the input connection, with no lock but m_csControl.
    // A failure puts mtPrevious back as the record and reconnects what the attempt broke.
    HRESULT ReconnectInput(const CMediaType &mtPrevious);
    // Connects the two pins again with mt if the attempt left them apart (bInputIsOurs: the
    // input pin is this filter's, which may take back a connection the other side still holds).
    void RestoreConnection(IPin *pOutputPin, IPin *pInputPin, const CMediaType &mt, bool bInputIsOurs);
    // IPersistStream's bodies, inside the guard that turns a failed allocation into E_OUTOFMEMORY.
    HRESULT LoadRecord(IStream *pStm);
    HRESULT SaveRecord(IStream *pStm, BOOL fClearDirty);
    // Puts a type that a paused SetFormat recorded on the connection, once stopped.
    void ApplyPendingFormat();
    // Snapshot hand-off (SnapshotHandoff.cpp).
    // Writes the input record under the frame lock and forgets the most recent frame.
    void SetInputRecord(InputFormatCode code, const FrameGeometry &geometry);
    SnapshotLayout CurrentLayout() const;
    // Under m_csFrame: a frame passes; the sample held before it goes to *ppPrevious.
    void TakeFrame(IMediaSample *pSample, BYTE *pData, LONG cbFrame, const FrameFacts &facts,
                   ComPtr<IMediaSample> *ppPrevious);
    // Copies a frame into the snapshot buffer, growing it when needed; false when it cannot.
    bool CopySnapshot(const BYTE *pFrame, LONG cbFrame, const SnapshotLayout &layout);
    // Running: requests the next frame and waits for it. Otherwise: the most recent frame.
    bool CaptureNextFrame(CapturedFrame *pFrame);
    bool CaptureLastFrame(FILTER_STATE state, CapturedFrame *pFrame);
    // *pFrame names the snapshot buffer's frame; under m_csFrame.
    void SnapshotBufferFrame(CapturedFrame *pFrame) const;
    // How a running snapshot's wait ended: the streaming thread captured a frame, the filter
    // paused (the most recent frame answers), or an event mooted the wait.
    enum class WaitEnd
    {
        Pending,
        Captured,
        Paused,
        Mooted,
    };
    // Ends a pending request's wait at once, for the given reason; nothing when none is pending.
    void EndWait(WaitEnd how);
    // Leaves holding for this run and lets go of the held sample, keeping its bytes.
    void StopHolding();
    // Keeping samples: whether this run keeps the most recent sample instead of a copy. Decided
    // at the first frame of a run, when the allocator is committed; under m_csFrame.
    bool HoldsSamples();
    // Lets go of the held sample, outside m_csFrame. With bKeepFrame its bytes stay the most
    // recent frame as a copy (one copy for the event, none per frame); without, the frame goes.
    void ReleaseHeldSample(bool bKeepFrame);
    // Buffers a pool needs before one of them may be held (AllocatorRequirements' count).
    LONG BuffersToHoldOne();
    // Whether samples from pAllocator would be held: its count as it stands has a buffer to spare.
    bool WouldHoldFrom(IMemAllocator *pAllocator);

    // Extended snapshots (SnapshotControl2.cpp).
    // The checks every snapshot call makes first: its records, and the thread it came on.
    HRESULT CheckSnapshotCall(const SNAPSHOT_REQUEST *pRequest, const SNAPSHOT_FRAME_INFO *pInfo,
                              CSnapshotRequest *pRequestOut) const;
    // Reads the facts of a sample as it passes (no lock held).
    static FrameFacts FactsOf(IMediaSample *pSample);
    // Under m_csFrame: counts the frame and keeps its facts as the most recent frame's.
    void NoteFrame(const FrameFacts &facts);
    // Under m_csControl: the converter of a colour mode; null when memory runs out.
    const CRgb24Converter *ConverterFor(YuvColourMode mode);
    // SetColourMode's value now (0 until an application set one).
    DWORD FilterColourMode() const;
    // The type put in use, kept beside the input record for raw snapshots and frame facts; null
    // for a type that was refused.
    void RecordInputType(const CMediaType *pmt);
    // Under m_csFrame: whether a pending request takes this frame (a warm-up may pass it by).
    bool RequestTakes(const FrameFacts &facts);
    // Under m_csControl: takes a frame by the caller's rules (see CaptureFrame for how long it
    // stays valid).
    HRESULT CaptureByRules(const CSnapshotRequest &rules, CapturedFrame *pFrame);
    HRESULT TakeLastFrame(CapturedFrame *pFrame);
    HRESULT WaitForFrame(const CSnapshotRequest &rules, CapturedFrame *pFrame);
    // Under m_csFrame or not: withdraws the request and its warm-up, and hands hr back.
    HRESULT EndRequest(HRESULT hr);
    // The connection's image plan; the result names why there is none.
    // Takes the connection lock only.
    HRESULT PlanConnection(const CSnapshotRequest &request, SnapshotImagePlan *pPlan);
    bool OnStreamingThread() const;
    // Counts a snapshot call's result (S_OK: a snapshot served) and hands it back.
    HRESULT Account(HRESULT hr);

    FrameFacts m_LastFrameFacts;
    FrameFacts m_SnapshotFacts;
    // The type frames arrive in and its block's fields, under m_csFrame.
    CMediaType m_mtInUse;
    VideoHeaderFields m_InUseFields;
    StreamColourInfo m_InUseColour;
    LONG m_nTypeSerial;
    ULONGLONG m_ullStreamFrames;
    // The warm-up of a pending extended request: frames still to pass, the earliest start time.
    DWORD m_dwRequestSkip;
    bool m_bRequestNotBefore;
    REFERENCE_TIME m_rtRequestNotBefore;
    // Counters, under m_csFrame.
    ULONGLONG m_ullFramesSeen;
    ULONGLONG m_ullServed;
    ULONGLONG m_aullFailures[SNAPSHOT_FAIL_SLOTS];
    HRESULT m_hrLastFailure;
    // The thread inside Receive, 0 when none.
    volatile LONG m_dwReceivingThread;
    LONG m_bFormatWarning;
    // SetColourMode's value, 0 until an application sets one; read and written atomically.
    LONG m_dwColourMode;
    // The decoder of compressed frames for GetSnapshot and GetImage, under m_csControl.
    CJpegFrameDecoder m_JpegDecoder;
    // The converters of the modes other than "as specified", under m_csControl.
    CRgb24ConverterSet m_Converters;
    // SetAcceptedLayouts' bits, changed under the filter lock while the input is not connected,
    // read atomically by the negotiation.
    LONG m_dwAcceptedLayouts;

    CMediaType m_mtForced;
    CCritSec m_csControl;
    // Under m_csControl: a paused SetFormat recorded a type the connection does not carry yet,
    // and the record it replaced (put back if the type cannot be put on the connection).
    bool m_bFormatPending;
    CMediaType m_mtBeforePending;
    // The forced type as last saved or loaded (IsDirty); under m_csControl.
    CMediaType m_mtPersisted;
    // The aggregated free-threaded marshaller: callers in other apartments of the process reach
    // the filter directly. Null when it could not be made; the proxy then carries their calls.
    ComPtr<IUnknown> m_pFreeThreadedMarshaler;
    // Guards what the streaming thread shares with callers: the input record, the most recent
    // frame (a held sample or a copy), whether samples are held, the snapshot buffer, the request
    // and its answer. Held for one frame copy at most (two when a capture answers a request in
    // copying mode), never across a wait or a conversion. No sample is released under it; the
    // only call out while it is held is the allocator's GetProperties, once a run.
    mutable CCritSec m_csFrame;
    // The captured frame when it was copied, m_cbSnapshot bytes in m_SnapshotLayout, in a buffer
    // of m_cbSnapBuffer bytes that is reused (new[]). Written only while a request is set, or by
    // a capture under m_csControl.
    BYTE *m_pSnapBuffer;
    LONG m_cbSnapBuffer;
    LONG m_cbSnapshot;
    SnapshotLayout m_SnapshotLayout;
    // Byte count of the most recent frame with data; 0 until one has passed.
    LONG m_cbLastFrame;
    // The most recent frame, in m_LastFrameLayout: the data of m_pHeldSample while one is held,
    // else m_pFrameCopy when it holds one (a copy made as the frame passed), null when none has
    // passed since the input type last changed.
    BYTE *m_pLastFrame;
    ComPtr<IMediaSample> m_pHeldSample;
    // A running request answered from a held sample: the sample, its bytes and layout, until
    // the waiter takes it.
    CapturedFrame m_Captured;
    // Keeping samples in this run: Undecided until its first frame; m_pHoldAllocator is the
    // allocator they come from, m_cHoldBuffers the count it needs. Set while streaming starts.
    enum class HoldMode
    {
        Off,
        Undecided,
        On,
    };
    HoldMode m_HoldMode;
    ComPtr<IMemAllocator> m_pHoldAllocator;
    LONG m_cHoldBuffers;
    // Between BeginFlush and EndFlush nothing is held: the flush lets go of everything.
    bool m_bFlushing;
    BYTE *m_pFrameCopy;
    LONG m_cbFrameCopy;
    SnapshotLayout m_LastFrameLayout;
    // The input record: row length in pixels, visible width and height, pixel layout.
    LONG m_nStride;
    LONG m_nWidth;
    LONG m_nHeight;
    InputFormatCode m_nInputFormat;
    LONG m_bSnapRequested;
    HANDLE m_hSnapEvent;
    WaitEnd m_WaitEnd;
    // While a Stop is under way (it can wait seconds for a streaming thread blocked downstream)
    // no frame will come: a running request fails at once.
    LONG m_cStopping;
    // Guards m_mtForced where connections read it: a leaf lock (nothing is called while it is
    // held), so the connection paths, which hold the filter lock, never wait for m_csControl.
    CCritSec m_csForced;
    // Frames pushed to the application; null when it could not be made (ISnapshotPush then
    // answers E_OUTOFMEMORY). Closed first when the filter goes.
    std::unique_ptr<CSnapshotPush, SnapshotPushCloser> m_pPush;
    // Streaming starts: whether due frames may be handed to the push worker by reference.
    void StartPushStreaming();
};

#endif // QRX_FILTER_SNAPSHOTFILTER_H
