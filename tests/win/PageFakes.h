// Hand-written plain COM stand-ins for what the format selection page talks to: an upstream pin
// with a scripted list of media types, a filter answering ISnapshotControl, IForcedFormat and
// ISpecifyPropertyPages, and a page site. Each counts its references and is owned by the test
// (never deleted by a Release), so a test can check that the page gave every reference back.
#ifndef QRX_TESTS_PAGEFAKES_H
#define QRX_TESTS_PAGEFAKES_H

#include "../../host/HostFramework.h"
#include "../../include/qrxsnap.h"
#include "../../include/internal/IForcedFormat.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace fakes
{
// A media type held by value, independent of the code under test.
struct TestType
{
    GUID major = GUID_NULL;
    GUID sub = GUID_NULL;
    GUID format = GUID_NULL;
    std::vector<BYTE> block;

    // True for a default-constructed value, which is also how FakeFilter stores "no forced type".
    bool Empty() const { return major == GUID_NULL && sub == GUID_NULL && format == GUID_NULL && block.empty(); }
    // Compares the three GUIDs and the format block, byte for byte. The sample size and the flags
    // are ignored. Block sizes are compared before memcmp runs, so it cannot read past the shorter
    // one, and an empty block matches whatever pbFormat holds.
    bool Matches(const AM_MEDIA_TYPE &mt) const
    {
        return mt.majortype == major && mt.subtype == sub && mt.formattype == format && mt.cbFormat == block.size() &&
               (block.empty() || (mt.pbFormat && memcmp(mt.pbFormat, block.data(), block.size()) == 0));
    }
    static TestType From(const AM_MEDIA_TYPE &mt)
    {
        // Copies the block, so the result stays valid after the caller frees its record. A size
        // without a pointer gives an empty block.
        TestType t;
        t.major = mt.majortype;
        t.sub = mt.subtype;
        t.format = mt.formattype;
        if (mt.cbFormat && mt.pbFormat)
            t.block.assign(mt.pbFormat, mt.pbFormat + mt.cbFormat);
        return t;
    }
    // Fills a record that holds nothing, the block in task memory.
    void CopyTo(AM_MEDIA_TYPE *pmt) const
    {
        // Clears pUnk, pbFormat and cbFormat as well, so a type without a block leaves a null
        // pointer and size 0. Nothing is freed first, so a block already held by the record would
        // leak.
        memset(pmt, 0, sizeof *pmt);
        pmt->majortype = major;
        pmt->subtype = sub;
        pmt->formattype = format;
        pmt->bFixedSizeSamples = TRUE;
        pmt->lSampleSize = 1;
        if (!block.empty())
        {
            // Task memory, because the receiver of a media type frees its block with
            // CoTaskMemFree.
            pmt->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(block.size()));
            memcpy(pmt->pbFormat, block.data(), block.size());
            pmt->cbFormat = ULONG(block.size());
        }
    }
};

inline TestType VideoType(const GUID &sub, DWORD dwCompression, LONG width, LONG height, WORD bits)
{
    TestType t;
    t.major = MEDIATYPE_Video;
    t.sub = sub;
    t.format = FORMAT_VideoInfo;
    // Zeroed so that the rectangles, bit rate and frame time have fixed values. Matches compares
    // the whole block, and stray bytes would make equal types differ.
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = bits;
    vih.bmiHeader.biCompression = dwCompression;
    // Computed without row padding. Yuy2(320, 240) gives 320 * 240 * 16 / 8 = 153600, and
    // Rgb24(320, 240) gives 230400.
    vih.bmiHeader.biSizeImage = DWORD(width * height * bits / 8);
    const BYTE *pb = reinterpret_cast<const BYTE *>(&vih);
    t.block.assign(pb, pb + sizeof vih);
    return t;
}

inline TestType Yuy2(LONG width, LONG height) { return VideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), width, height, 16); }
inline TestType Rgb24(LONG width, LONG height) { return VideoType(MEDIASUBTYPE_RGB24, BI_RGB, width, height, 24); }
inline TestType Rgb32(LONG width, LONG height) { return VideoType(MEDIASUBTYPE_RGB32, BI_RGB, width, height, 32); }

inline TestType Pcm(DWORD rate, WORD channels, WORD bits)
{
    TestType t;
    t.major = MEDIATYPE_Audio;
    t.sub = MEDIASUBTYPE_PCM;
    t.format = FORMAT_WaveFormatEx;
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = channels;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = bits;
    // Bytes for one sample across all channels, needed before the byte rate below. Pcm(44100, 2,
    // 16) gives 2 * 16 / 8 = 4, then 44100 * 4 = 176400 bytes a second.
    wf.nBlockAlign = WORD(channels * bits / 8);
    wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
    const BYTE *pb = reinterpret_cast<const BYTE *>(&wf);
    // The block is the full WAVEFORMATEX, including a cbSize of 0, because nothing follows the
    // structure.
    t.block.assign(pb, pb + sizeof wf);
    return t;
}

// Reference counting for objects the test owns.
class Counted
{
public:
    // An atomic read: exchanging 0 for 0 never changes the value, and the call returns what was
    // there. The cast is needed because the function takes a non-const pointer.
    LONG Refs() const { return InterlockedCompareExchange(const_cast<volatile LONG *>(&m_cRef), 0, 0); }

protected:
    // Each fake forwards AddRef and Release to Up and Down, as this class has no IUnknown of its
    // own.
    ULONG Up() { return ULONG(InterlockedIncrement(&m_cRef)); }
    ULONG Down() { return ULONG(InterlockedDecrement(&m_cRef)); }
    // Starts at 1 for the test's own hold, so Refs() is back at 1 once every borrowed reference
    // has been returned.
    volatile LONG m_cRef = 1;
};

// Unlike the fakes built on Counted, this one is created with new for its caller and deletes
// itself on the last Release. It holds its own copy of the list, so a later SetTypes on the pin
// does not disturb an enumeration already under way.
class FakeEnum final : public IEnumMediaTypes
{
public:
    explicit FakeEnum(std::vector<TestType> types, size_t pos = 0) : m_types(std::move(types)), m_pos(pos) {}

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IEnumMediaTypes)
        {
            *ppv = static_cast<IEnumMediaTypes *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // Kept in a local because m_cRef no longer exists once the object has deleted itself.
        const LONG c = InterlockedDecrement(&m_cRef);
        if (c == 0)
            delete this;
        return ULONG(c);
    }
    // Hands out what is left and reports a short count with S_FALSE. With two types remaining,
    // Next(3) fills two entries, sets *pcFetched to 2 and leaves the third entry untouched.
    STDMETHODIMP Next(ULONG c, AM_MEDIA_TYPE **ppmt, ULONG *pcFetched) override
    {
        ULONG n = 0;
        for (; n < c && m_pos < m_types.size(); ++n, ++m_pos)
        {
            // The record and its block are separate task allocations, and the caller has to free
            // both.
            ppmt[n] = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
            m_types[m_pos].CopyTo(ppmt[n]);
        }
        if (pcFetched)
            *pcFetched = n;
        return n == c ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG c) override
    {
        // Limits the move to the end of the list. With five types and position 3, Skip(4) finds 2
        // left, moves to 5 and returns S_FALSE; Skip(2) also reaches 5 but returns S_OK.
        const size_t left = m_types.size() - m_pos;
        m_pos += c < left ? c : left;
        return c <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMediaTypes **ppEnum) override
    {
        *ppEnum = new FakeEnum(m_types, m_pos);
        return S_OK;
    }

private:
    volatile LONG m_cRef = 1;
    std::vector<TestType> m_types;
    size_t m_pos;
};

// An upstream output pin: only EnumMediaTypes matters to the page.
class FakePin : public IPin, public Counted
{
public:
    // Replaces the whole list. Only enumerators created afterwards see the new one.
    void SetTypes(std::vector<TestType> types)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_types = std::move(types);
    }
    // Stays in force until called again; passing a success code turns enumeration back on.
    void FailEnumeration(HRESULT hr)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hrEnum = hr;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPin)
        {
            *ppv = static_cast<IPin *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Up(); }
    STDMETHODIMP_(ULONG) Release() override { return Down(); }

    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **ppEnum) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *ppEnum = nullptr;
        // The out pointer is already null here, so a failing call never leaves the caller with an
        // enumerator.
        if (FAILED(m_hrEnum))
            return m_hrEnum;
        *ppEnum = new FakeEnum(m_types);
        return S_OK;
    }

    STDMETHODIMP Connect(IPin *, const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin *, const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
    STDMETHODIMP ConnectedTo(IPin **pp) override
    {
        *pp = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE *) override { return VFW_E_NOT_CONNECTED; }
    STDMETHODIMP QueryPinInfo(PIN_INFO *) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION *pDir) override
    {
        *pDir = PINDIR_OUTPUT;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR *) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE *) override { return S_OK; }
    STDMETHODIMP QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return E_NOTIMPL; }
    STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
    STDMETHODIMP EndFlush() override { return E_NOTIMPL; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

private:
    std::mutex m_mutex;
    std::vector<TestType> m_types;
    HRESULT m_hrEnum = S_OK;
};

// What SetFormat was called with: null, or a type.
struct SetFormatCall
{
    // Tells a null argument apart from a record that is itself empty, since type is Empty() in
    // both cases.
    bool bNull;
    TestType type;
};

// The filter as the page sees it. SetFormat records every call and, unless told to refuse the
// type, makes it the forced type (no neighbours, no reconnection).
class FakeFilter : public ISnapshotControl, public IForcedFormat, public ISpecifyPropertyPages, public Counted
{
public:
    // The pin is kept as a plain pointer without a reference, so it must outlive the filter; it
    // may be null. Passing false for the second argument makes QueryInterface deny IForcedFormat,
    // which gives a filter that cannot copy its forced type.
    explicit FakeFilter(FakePin *pPin, bool bCopiesForcedType = true) : m_pPin(pPin), m_bCopies(bCopiesForcedType) {}

    // State_Running also makes SetFormat fail; the other states let it through.
    void SetState(FILTER_STATE state)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = state;
    }
    // Sets the forced type directly, so nothing is added to Calls() and the refusal list is not
    // consulted.
    void Force(const TestType &type)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_forced = type;
    }
    // Refusals add up, and nothing here removes one. A type that is already forced stays forced.
    void Refuse(const TestType &type)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refused.push_back(type);
    }
    TestType Forced()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_forced;
    }
    // Returns a copy made under the lock, so the test can walk it while further calls are being
    // recorded.
    std::vector<SetFormatCall> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    int GetFormatCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cGetFormat;
    }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        // Three bases each bring an IUnknown, so the casts pick one. IID_IUnknown must give the
        // same pointer on every query, because COM compares that pointer to decide whether two
        // interfaces belong to one object.
        if (riid == IID_IUnknown || riid == IID_ISnapshotControl)
            *ppv = static_cast<ISnapshotControl *>(this);
        else if (riid == IID_IForcedFormat && m_bCopies)
            *ppv = static_cast<IForcedFormat *>(this);
        else if (riid == IID_ISpecifyPropertyPages)
            *ppv = static_cast<ISpecifyPropertyPages *>(this);
        else
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // Reached only when an interface was found. The single AddRef override serves all three
        // bases, so they share one count.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Up(); }
    STDMETHODIMP_(ULONG) Release() override { return Down(); }

    // ISnapshotControl
    STDMETHODIMP SetFormat(const AM_MEDIA_TYPE *pmt) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before any check, so calls that are then refused show up in Calls() too.
        m_calls.push_back({pmt == nullptr, pmt ? TestType::From(*pmt) : TestType()});
        // Checked before the null case: while running, the forced type can be neither replaced nor
        // cleared.
        if (m_state == State_Running)
            return E_UNEXPECTED;
        if (!pmt)
        {
            m_forced = TestType();
            return S_OK;
        }
        // A refused type returns from inside the loop, before the assignment below, and so leaves
        // the earlier forced type in place.
        for (const TestType &t : m_refused)
            if (t.Matches(*pmt))
                return VFW_E_TYPE_NOT_ACCEPTED;
        m_forced = TestType::From(*pmt);
        return S_OK;
    }
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE **ppmt) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counts the call and then fails, so a test can tell whether the page asked through
        // GetFormat or used CopyFormat.
        ++m_cGetFormat;
        *ppmt = nullptr;
        return E_NOTIMPL;
    }
    // Succeeds even without a pin, handing back null, so the caller has to test the pointer as
    // well as the result. The reference added belongs to the caller. No lock is taken because
    // m_pPin never changes.
    STDMETHODIMP GetUpstreamPin(IPin **ppPin) override
    {
        *ppPin = m_pPin;
        if (m_pPin)
            m_pPin->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetFilterState(FILTER_STATE *pState) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        *pState = m_state;
        return S_OK;
    }
    STDMETHODIMP GetSnapshot(LONG *, BYTE *) override { return E_FAIL; }
    STDMETHODIMP GetVideoSize(LONG *, LONG *) override { return E_FAIL; }

    // IForcedFormat
    STDMETHODIMP CopyFormat(AM_MEDIA_TYPE *pmt) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With no forced type this still succeeds: the GUIDs are null and there is no block, which
        // is how the caller recognises it. The record must hold nothing beforehand, as CopyTo
        // overwrites it.
        m_forced.CopyTo(pmt);
        return S_OK;
    }

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID *pPages) override
    {
        pPages->cElems = 1;
        // The array is task memory that the caller frees.
        pPages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID)));
        pPages->pElems[0] = CLSID_SnapshotFormatPage;
        return S_OK;
    }

private:
    // Guards the members below that can change. The two const ones are set in the constructor and
    // read without it.
    std::mutex m_mutex;
    FakePin *const m_pPin;
    const bool m_bCopies;
    FILTER_STATE m_state = State_Stopped;
    TestType m_forced;
    std::vector<TestType> m_refused;
    std::vector<SetFormatCall> m_calls;
    int m_cGetFormat = 0;
};

// An object that is not the filter.
class NotAFilter : public IUnknown, public Counted
{
public:
    // Answers nothing but IUnknown, so a query for any of the filter's interfaces fails and leaves
    // the count unchanged.
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown)
        {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Up(); }
    STDMETHODIMP_(ULONG) Release() override { return Down(); }
};

class FakePageSite : public IPropertyPageSite, public Counted
{
public:
    // Holds the flags of each OnStatusChange call in order of arrival. There is no lock, so it
    // must not be read while another thread may be calling the site.
    std::vector<DWORD> statusChanges;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite)
        {
            *ppv = static_cast<IPropertyPageSite *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Up(); }
    STDMETHODIMP_(ULONG) Release() override { return Down(); }

    STDMETHODIMP OnStatusChange(DWORD dwFlags) override
    {
        statusChanges.push_back(dwFlags);
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID *pLocaleID) override
    {
        *pLocaleID = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown **ppUnk) override
    {
        *ppUnk = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG *) override { return E_NOTIMPL; }
};

} // namespace fakes

#endif // QRX_TESTS_PAGEFAKES_H
