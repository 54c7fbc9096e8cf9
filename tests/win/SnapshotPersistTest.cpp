// The filter's IPersistStream: the forced type saved and loaded back into a new filter through a
// real stream, honest sizes and dirtiness, and every cut or hostile stream refused with its own
// error and the filter unchanged (its forced type, and where the stream was left is no concern).
#include "SnapshotFilter.h"

#include "PeerMediaType.h"
#include "SavedFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Builds a filter outside any graph. A new base-class object has a reference count of zero, so the
// query through the non-delegating interface takes the first reference, which the returned pointer
// owns. If creation gives null the result is an empty pointer, which SetUp asserts against for the
// saver.
ComPtr<IBaseFilter> NewFilter()
{
    HRESULT hr = S_OK;
    CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
    ComPtr<IBaseFilter> filter;
    if (unk)
        static_cast<INonDelegatingUnknown *>(unk)->NonDelegatingQueryInterface(
            IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf()));
    return filter;
}

ComPtr<IStream> StreamOf(const std::vector<BYTE> &bytes)
{
    ComPtr<IStream> stream;
    // A null handle with TRUE makes the stream allocate its own global memory and free it at its
    // last Release, so callers have nothing to clean up.
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()));
    if (!bytes.empty())
    {
        EXPECT_EQ(S_OK, stream->Write(bytes.data(), ULONG(bytes.size()), nullptr));
    }
    // Write leaves the position at the end, and Load reads from the current position, so the
    // stream is rewound first.
    EXPECT_EQ(S_OK, stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
    return stream;
}

// Takes the length from Stat rather than from the current position, so it gives the whole stream
// wherever Save left off. It moves the position, and an empty stream gives an empty vector without
// a Read.
std::vector<BYTE> Contents(IStream *pStream)
{
    STATSTG stat{};
    EXPECT_EQ(S_OK, pStream->Stat(&stat, STATFLAG_NONAME));
    std::vector<BYTE> bytes(size_t(stat.cbSize.QuadPart));
    EXPECT_EQ(S_OK, pStream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
    ULONG cbRead = 0;
    if (!bytes.empty())
    {
        EXPECT_EQ(S_OK, pStream->Read(bytes.data(), ULONG(bytes.size()), &cbRead));
    }
    return bytes;
}

// Asks the filter itself through ISnapshotControl, so a Load is judged by the type the filter then
// reports and not by the result code alone.
PeerMediaType Forced(IBaseFilter *pFilter)
{
    ComPtr<ISnapshotControl> snap;
    EXPECT_EQ(S_OK, pFilter->QueryInterface(IID_ISnapshotControl, reinterpret_cast<void **>(snap.GetAddressOf())));
    AM_MEDIA_TYPE *pmt = nullptr;
    EXPECT_EQ(S_OK, snap->GetFormat(&pmt));
    return PeerMediaType(*pmt);
}

// Compares field by field, because two equal types keep their format blocks at different
// addresses. The lengths are compared before the bytes, so memcmp stays within both blocks, and a
// length of 0 skips it. pUnk takes no part.
bool SameType(const PeerMediaType &a, const PeerMediaType &b)
{
    const AM_MEDIA_TYPE &x = a.Get();
    const AM_MEDIA_TYPE &y = b.Get();
    return x.majortype == y.majortype && x.subtype == y.subtype && x.formattype == y.formattype &&
           x.bFixedSizeSamples == y.bFixedSizeSamples && x.bTemporalCompression == y.bTemporalCompression &&
           x.lSampleSize == y.lSampleSize && x.cbFormat == y.cbFormat &&
           (x.cbFormat == 0 || memcmp(x.pbFormat, y.pbFormat, x.cbFormat) == 0);
}

class SnapshotPersistTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        saver = NewFilter();
        ASSERT_TRUE(saver);
        ASSERT_EQ(S_OK, saver.As(&saverPersist));
        ASSERT_EQ(S_OK, saver.As(&saverSnap));
    }
    void TearDown() override
    {
        // The two interface pointers refer to the same object as saver, so they go first; then
        // saver's Reset must report 0, and a leaked reference shows as a failure.
        saverSnap.Reset();
        saverPersist.Reset();
        EXPECT_EQ(0u, saver.Reset());
        CoUninitialize();
    }

    // The record the saver writes for type (null: any type).
    std::vector<BYTE> Saved(const AM_MEDIA_TYPE *pmt)
    {
        // This replaces the saver's forced type, and the TRUE passed to Save below clears its
        // dirtiness, so a test calling this starts afterwards from a clean saver.
        EXPECT_EQ(S_OK, saverSnap->SetFormat(pmt));
        ComPtr<IStream> stream = StreamOf({});
        EXPECT_EQ(S_OK, saverPersist->Save(stream.Get(), TRUE));
        return Contents(stream.Get());
    }

    ComPtr<IBaseFilter> saver;
    ComPtr<IPersistStream> saverPersist;
    ComPtr<ISnapshotControl> saverSnap;
};
} // namespace

TEST_F(SnapshotPersistTest, TheForcedTypeComesBackInANewFilter)
{
    // An RGB type, a YV12 type of odd size (29 by 7) with the extra flag set, and an empty type
    // that stands for "nothing forced".
    const PeerMediaType types[] = {PeerVideoType(MEDIASUBTYPE_RGB24, 320, 240),
                                   PeerVideoType(MEDIASUBTYPE_YV12, 29, 7, true), PeerMediaType()};
    for (size_t i = 0; i < sizeof(types) / sizeof(types[0]); ++i)
    {
        // The empty type is recognised by its null major type and passed to SetFormat as a null
        // pointer, while the comparison after loading still uses the empty type itself.
        const bool bAny = types[i].Get().majortype == GUID_NULL;
        const std::vector<BYTE> record = Saved(bAny ? nullptr : types[i].Ptr());
        ULARGE_INTEGER cbMax{};
        EXPECT_EQ(S_OK, saverPersist->GetSizeMax(&cbMax));
        EXPECT_EQ(record.size(), cbMax.QuadPart) << "GetSizeMax is what Save writes, " << i;

        ComPtr<IBaseFilter> loader = NewFilter();
        ComPtr<IPersistStream> persist;
        ASSERT_EQ(S_OK, loader.As(&persist));
        CLSID clsid{};
        EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
        EXPECT_EQ(CLSID_SnapshotFilter, clsid);
        // Followed by another filter's bytes, as in a saved graph: ours only are read.
        std::vector<BYTE> stream = record;
        stream.push_back(0x77);
        ComPtr<IStream> pStream = StreamOf(stream);
        ASSERT_EQ(S_OK, persist->Load(pStream.Get())) << i;
        ULARGE_INTEGER pos{};
        EXPECT_EQ(S_OK, pStream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &pos));
        // The extra byte 0x77 is what makes this check work: a Load that read one byte too many
        // would stand at record.size() + 1.
        EXPECT_EQ(record.size(), pos.QuadPart) << i;
        EXPECT_TRUE(SameType(types[i], Forced(loader.Get()))) << i;
        EXPECT_EQ(S_FALSE, persist->IsDirty()) << i;
    }
}

TEST_F(SnapshotPersistTest, DirtyUntilSavedWithClearing)
{
    EXPECT_EQ(S_FALSE, saverPersist->IsDirty());
    const PeerMediaType type = PeerVideoType(MEDIASUBTYPE_RGB32, 64, 48);
    ASSERT_EQ(S_OK, saverSnap->SetFormat(type.Ptr()));
    EXPECT_EQ(S_OK, saverPersist->IsDirty());
    ComPtr<IStream> stream = StreamOf({});
    // Saving without clearing, as for a copy, must leave the filter dirty; the same call with TRUE
    // then makes it clean.
    ASSERT_EQ(S_OK, saverPersist->Save(stream.Get(), FALSE));
    EXPECT_EQ(S_OK, saverPersist->IsDirty());
    ASSERT_EQ(S_OK, saverPersist->Save(stream.Get(), TRUE));
    EXPECT_EQ(S_FALSE, saverPersist->IsDirty());
    // Going back to any type is a change like setting one, so the filter is dirty again after the
    // save.
    ASSERT_EQ(S_OK, saverSnap->SetFormat(nullptr));
    EXPECT_EQ(S_OK, saverPersist->IsDirty());
    EXPECT_EQ(E_POINTER, saverPersist->Save(nullptr, TRUE));
    EXPECT_EQ(E_POINTER, saverPersist->Load(nullptr));
    EXPECT_EQ(E_POINTER, saverPersist->GetSizeMax(nullptr));
}

TEST_F(SnapshotPersistTest, ACutOrHostileStreamIsRefusedAndChangesNothing)
{
    const PeerMediaType saved = PeerVideoType(MEDIASUBTYPE_YUY2, 176, 144);
    const std::vector<BYTE> record = Saved(saved.Ptr());
    const PeerMediaType before = PeerVideoType(MEDIASUBTYPE_RGB24, 32, 16);

    struct Case
    {
        // Each case overwrites one byte of a good record, so the expected error comes from that
        // field alone.
        size_t offset;
        BYTE value;
        HRESULT expected;
    };
    // Offsets 68 and 71 are the lowest and highest byte of the block's little-endian length: 0x40
    // on top claims at least 0x40000000 bytes, while 0xFF at the bottom claims at least 255. The
    // first is refused as invalid, the second only because the stream ends too early.
    static const Case CASES[] = {
        {0, 'X', HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},   // not our record
        {4, 9, HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE)}, // a later version
        {6, 73, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},    // header size
        {40, 5, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},    // a flag out of range
        {71, 0x40, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)}, // a block of a gigabyte
        {68, 0xFF, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)},   // a block longer than the stream
    };
    // Parallel lists: expected[i] is the result for streams[i], so both must grow together.
    std::vector<std::vector<BYTE>> streams;
    std::vector<HRESULT> expected;
    for (const Case &c : CASES)
    {
        std::vector<BYTE> bad = record;
        bad[c.offset] = c.value;
        streams.push_back(bad);
        expected.push_back(c.expected);
    }
    // Cuts the record at every length from 0 to 79, which covers every offset patched above, then
    // at every 17th. The full length is left out, since that record is good.
    for (size_t n = 0; n < record.size(); n += (n < 80 ? 1 : 17))
    {
        streams.emplace_back(record.begin(), record.begin() + n);
        expected.push_back(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
    }

    ComPtr<IBaseFilter> loader = NewFilter();
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(S_OK, loader.As(&persist));
    ComPtr<ISnapshotControl> snap;
    ASSERT_EQ(S_OK, loader.As(&snap));
    // Differs from the saved type in subtype and size, so a Load that took over part of a bad
    // record would show. One loader takes all the streams in turn.
    ASSERT_EQ(S_OK, snap->SetFormat(before.Ptr()));
    for (size_t i = 0; i < streams.size(); ++i)
    {
        ComPtr<IStream> stream = StreamOf(streams[i]);
        EXPECT_EQ(expected[i], persist->Load(stream.Get())) << "stream " << i << ", " << streams[i].size() << " bytes";
        EXPECT_TRUE(SameType(before, Forced(loader.Get()))) << "stream " << i;
    }
}

// A forced type whose block is longer than a record holds cannot be saved: GetSizeMax says so
// with the result Save gives, and Save writes nothing.
TEST_F(SnapshotPersistTest, ABlockTooLongForTheRecordIsRefusedAlikeBySaveAndSizeMax)
{
    PeerMediaType type = PeerVideoType(MEDIASUBTYPE_YUY2, 64, 48);
    std::vector<BYTE> block(70000, 0);
    // The real format block stays at the front and zeros pad it to 70000 bytes, so SetFormat still
    // accepts the type and the refusal comes from saving.
    memcpy(block.data(), type.Get().pbFormat, type.Get().cbFormat);
    type.SetFormat(FORMAT_VideoInfo, block.data(), ULONG(block.size()));
    ASSERT_EQ(S_OK, saverSnap->SetFormat(type.Ptr()));
    ULARGE_INTEGER size{};
    EXPECT_EQ(STG_E_CANTSAVE, saverPersist->GetSizeMax(&size));
    ComPtr<IStream> stream = StreamOf({});
    EXPECT_EQ(STG_E_CANTSAVE, saverPersist->Save(stream.Get(), TRUE));
    EXPECT_TRUE(Contents(stream.Get()).empty());
    // A failed Save must not clear the dirtiness although TRUE was passed, or the change would be
    // lost unnoticed.
    EXPECT_EQ(S_OK, saverPersist->IsDirty());
}
