// CMediaType under Wine: the empty type, deep copies that own their block and their pUnk
// reference, and equality by type GUIDs and format bytes alone.
#include "MediaType.h"
#include "Unknown.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A pUnk whose count the test reads.
class CountingUnknown : public IUnknown
{
public:
    // Starts at 1 for the test itself. The object lives on the stack and Release never deletes it,
    // so the count can still be read after the last copy is gone.
    LONG refs = 1;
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
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&refs)); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(InterlockedDecrement(&refs)); }
};

// Borrows the block and pUnk as they are, without copying or AddRef. The result must not outlive
// them and must not be freed.
AM_MEDIA_TYPE VideoType(BYTE *pbBlock, ULONG cb, IUnknown *pUnk)
{
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_YUY2;
    mt.formattype = FORMAT_VideoInfo;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = 1234;
    mt.cbFormat = cb;
    mt.pbFormat = pbBlock;
    mt.pUnk = pUnk;
    return mt;
}

TEST(MediaType, EmptyTypeStandsForAnyType)
{
    CMediaType mt;
    EXPECT_EQ(GUID_NULL, mt.majortype);
    EXPECT_EQ(GUID_NULL, mt.subtype);
    EXPECT_EQ(GUID_NULL, mt.formattype);
    EXPECT_TRUE(mt.bFixedSizeSamples);
    EXPECT_EQ(1u, mt.lSampleSize);
    EXPECT_EQ(0u, mt.cbFormat);
    EXPECT_EQ(nullptr, mt.pbFormat);
    EXPECT_EQ(nullptr, mt.pUnk);
    EXPECT_FALSE(mt.IsValid());
}

TEST(MediaType, CopiesOwnTheirBlockAndReference)
{
    CountingUnknown unk;
    BYTE block[88] = {1, 2, 3};
    const AM_MEDIA_TYPE src = VideoType(block, sizeof(block), &unk);
    {
        CMediaType a(src);
        EXPECT_NE(block, a.pbFormat);
        EXPECT_EQ(0, std::memcmp(block, a.pbFormat, sizeof(block)));
        // The count is 1 for the test plus 1 for each living copy; src took no reference of its
        // own.
        EXPECT_EQ(2, unk.refs);
        CMediaType b(a);
        EXPECT_EQ(3, unk.refs);
        // An assignment that frees its own block before copying would read freed memory here.
        b = b; // self-assignment keeps the block
        ASSERT_NE(nullptr, b.pbFormat);
        EXPECT_EQ(1, b.pbFormat[0]);
        // A copy on the heap owns its block and reference like the others, and DeleteMediaType
        // gives back both along with the structure.
        AM_MEDIA_TYPE *pCopy = CreateMediaType(&b);
        ASSERT_NE(nullptr, pCopy);
        EXPECT_EQ(4, unk.refs);
        DeleteMediaType(pCopy);
        EXPECT_EQ(3, unk.refs);
        a.InitMediaType();
        EXPECT_EQ(2, unk.refs);
        EXPECT_EQ(nullptr, a.pbFormat);
    }
    // a had already been reset, so leaving the scope drops only b's reference.
    EXPECT_EQ(1, unk.refs);
}

TEST(MediaType, EqualityLooksAtGuidsAndFormatBytesOnly)
{
    BYTE block[88] = {};
    CMediaType a(VideoType(block, sizeof(block), nullptr));
    CMediaType b(a);
    b.lSampleSize = 1;
    b.bTemporalCompression = TRUE;
    EXPECT_TRUE(a == b);
    // The very last byte of the 88 is changed, so a comparison that stops early would miss it.
    b.pbFormat[87] = 1;
    EXPECT_FALSE(a == b);
    // All bytes are zero in both blocks; the length alone, 40 against 88, makes them differ.
    CMediaType c(VideoType(block, 40, nullptr));
    EXPECT_FALSE(a == c);
    CMediaType d(a);
    d.subtype = MEDIASUBTYPE_RGB24;
    EXPECT_TRUE(a != d);
    EXPECT_FALSE(CMediaType() == a);
}

// The test bed itself: Wine's real graph manager is reachable from a test executable.
TEST(WineRuntime, CreatesTheFilterGraphManager)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    {
        // The inner scope releases both interfaces before CoUninitialize shuts COM down.
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_PPV_ARGS(&graph)));
        ComPtr<IMediaControl> control;
        EXPECT_EQ(S_OK, graph.As(&control));
    }
    CoUninitialize();
}
} // namespace
