// Decoding camera JPEG frames through WIC: frames as WIC's encoder writes them and as cameras
// send them (no Huffman tables), frames of the wrong size, and thousands of damaged frames, none
// of which may fault, hang or come back as anything but a picture or a refusal of the frame.
#include "JpegFrameDecoder.h"
#include "JpegFrameEncoder.h"
#include "JpegFrameScan.h"
#include "JpegTestPictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{
std::vector<uint8_t> MakePicture(int32_t w, int32_t h, uint32_t *pcbStride)
{
    return MakeJpegTestPicture(w, h, pcbStride);
}

::testing::AssertionResult CloseTo(const CJpegFrameDecoder &d, const std::vector<uint8_t> &picture, uint32_t cbStride)
{
    if (!d.Picture())
        return ::testing::AssertionFailure() << "no picture";
    if (d.PictureStride() != cbStride || d.PictureBytes() != picture.size())
        return ::testing::AssertionFailure() << "stride " << d.PictureStride() << ", bytes " << d.PictureBytes();
    uint64_t sum = 0;
    int worst = 0;
    for (int32_t y = 0; y < d.Height(); ++y)
        for (int32_t x = 0; x < d.Width() * 3; ++x)
        {
            // The decoder's rows go bottom up, the picture's top down.
            const int diff = std::abs(int(d.Picture()[size_t(d.Height() - 1 - y) * cbStride + size_t(x)]) -
                                      int(picture[size_t(y) * cbStride + size_t(x)]));
            sum += uint64_t(diff);
            worst = diff > worst ? diff : worst;
        }
    const double mean = double(sum) / (double(d.Width()) * 3 * d.Height());
    // Loose enough for the 4:2:0 chroma at the dark quarter's edge in a tiny picture; a picture
    // upside down or mirrored is off by far more.
    if (mean > 8.0 || worst > 80)
        return ::testing::AssertionFailure() << "mean error " << mean << ", worst " << worst;
    return ::testing::AssertionSuccess();
}

class JpegFrameDecoderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};
} // namespace

TEST_F(JpegFrameDecoderTest, FramesWithAndWithoutHuffmanTablesDecodeToThePicture)
{
    const struct
    {
        int32_t w, h;
    } sizes[] = {{1920, 1080}, {29, 7}, {640, 480}};
    for (const auto &s : sizes)
    {
        uint32_t cbStride = 0;
        const std::vector<uint8_t> picture = MakePicture(s.w, s.h, &cbStride);
        std::vector<uint8_t> frame;
        ASSERT_EQ(EncodeJpegFrame(picture.data(), cbStride, s.w, s.h, 0.95f, &frame), S_OK) << s.w;
        JpegFrameInfo info;
        ASSERT_EQ(ScanJpegFrame(frame.data(), uint32_t(frame.size()), &info), JPEG_SCAN_OK);
        ASSERT_TRUE(info.bHasHuffmanTables) << "the encoder writes its tables";

        CJpegFrameDecoder decoder;
        ASSERT_EQ(decoder.Decode(frame.data(), uint32_t(frame.size()), s.w, s.h), JPEG_DECODE_OK) << s.w;
        EXPECT_EQ(decoder.Width(), s.w);
        EXPECT_EQ(decoder.Height(), s.h);
        EXPECT_TRUE(CloseTo(decoder, picture, cbStride)) << s.w << "x" << s.h;
        const std::vector<uint8_t> withTables(decoder.Picture(), decoder.Picture() + decoder.PictureBytes());

        // Without its tables the frame decodes only through the standard ones put back in: the
        // same pixels, to the byte, show that they are the tables the encoder used.
        std::vector<uint8_t> camera = frame;
        ASSERT_TRUE(DropJpegHuffmanTables(&camera));
        ASSERT_LT(camera.size(), frame.size());
        ASSERT_EQ(decoder.Decode(camera.data(), uint32_t(camera.size()), s.w, s.h), JPEG_DECODE_OK) << s.w;
        EXPECT_EQ(std::vector<uint8_t>(decoder.Picture(), decoder.Picture() + decoder.PictureBytes()), withTables);

        // Bytes after EOI (cameras pad their buffers) are not the frame's; a size of 0 takes any.
        camera.resize(camera.size() + 4096, 0);
        EXPECT_EQ(decoder.Decode(camera.data(), uint32_t(camera.size()), 0, 0), JPEG_DECODE_OK);
    }
}

TEST_F(JpegFrameDecoderTest, RefusesFramesThatAreNotWholeOrNotOfTheExpectedSize)
{
    uint32_t cbStride = 0;
    const std::vector<uint8_t> picture = MakePicture(64, 48, &cbStride);
    std::vector<uint8_t> frame;
    ASSERT_EQ(EncodeJpegFrame(picture.data(), cbStride, 64, 48, 0.9f, &frame), S_OK);
    CJpegFrameDecoder decoder;
    ASSERT_EQ(decoder.Decode(frame.data(), uint32_t(frame.size()), 64, 48), JPEG_DECODE_OK);

    const struct
    {
        const char *name;
        uint32_t cb;
        int32_t w, h;
    } cases[] = {
        {"wider than the type", uint32_t(frame.size()), 65, 48},
        {"lower than the type", uint32_t(frame.size()), 64, 47},
        {"cut before EOI", uint32_t(frame.size()) - 2, 64, 48},
        {"cut in half", uint32_t(frame.size()) / 2, 64, 48},
        {"empty", 0, 64, 48},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(decoder.Decode(frame.data(), c.cb, c.w, c.h), JPEG_DECODE_BAD_FRAME) << c.name;
        EXPECT_EQ(decoder.Picture(), nullptr) << c.name << ": a refusal leaves no picture behind";
    }
    const uint8_t bmp[] = {'B', 'M', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(decoder.Decode(bmp, sizeof(bmp), 0, 0), JPEG_DECODE_BAD_FRAME);
    EXPECT_EQ(decoder.Decode(nullptr, 100, 0, 0), JPEG_DECODE_BAD_FRAME);
}

// Bytes changed, cut, repeated or dropped anywhere, in frames with and without tables: every
// one decodes or is refused as a bad frame, and the decoder still decodes a good frame after.
TEST_F(JpegFrameDecoderTest, ThousandsOfDamagedFramesAreDecodedOrRefused)
{
    uint32_t cbStride = 0;
    const std::vector<uint8_t> picture = MakePicture(48, 32, &cbStride);
    std::vector<uint8_t> full;
    ASSERT_EQ(EncodeJpegFrame(picture.data(), cbStride, 48, 32, 0.8f, &full), S_OK);
    std::vector<uint8_t> camera = full;
    ASSERT_TRUE(DropJpegHuffmanTables(&camera));

    std::mt19937 random(26);
    CJpegFrameDecoder decoder;
    int decoded = 0, refused = 0;
    for (int i = 0; i < 3000; ++i)
    {
        std::vector<uint8_t> frame = (i & 1) ? camera : full;
        const size_t at = random() % frame.size();
        switch (random() % 4)
        {
        case 0: // a few bytes changed
            for (int n = 1 + int(random() % 4); n > 0; --n)
                frame[random() % frame.size()] = uint8_t(random());
            break;
        case 1: // cut short
            frame.resize(at);
            break;
        case 2: // a run of bytes dropped
            frame.erase(frame.begin() + long(at), frame.begin() + long(std::min(frame.size(), at + 1 + random() % 64)));
            break;
        default: // a run of bytes repeated
        {
            const size_t end = std::min(frame.size(), at + 1 + random() % 64);
            const std::vector<uint8_t> run(frame.begin() + long(at), frame.begin() + long(end));
            frame.insert(frame.begin() + long(at), run.begin(), run.end());
            break;
        }
        }
        // An exact-size heap block, so that a read past the frame faults.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size() + 1]);
        std::memcpy(exact.get(), frame.data(), frame.size());
        const JpegDecodeResult r = decoder.Decode(exact.get(), uint32_t(frame.size()), 48, 32);
        ASSERT_TRUE(r == JPEG_DECODE_OK || r == JPEG_DECODE_BAD_FRAME) << i << ": " << int(r) << ", hr 0x" << std::hex
                                                                       << decoder.LastError();
        (r == JPEG_DECODE_OK ? decoded : refused) += 1;
    }
    EXPECT_GT(refused, 1000);
    EXPECT_GT(decoded, 0);
    ASSERT_EQ(decoder.Decode(camera.data(), uint32_t(camera.size()), 48, 32), JPEG_DECODE_OK);
    EXPECT_TRUE(CloseTo(decoder, picture, cbStride));
}

namespace
{
struct DecodeJobArgs
{
    const std::vector<uint8_t> *pFrame;
    JpegDecodeResult result;
};

DWORD WINAPI DecodeJob(void *p)
{
    DecodeJobArgs *pJob = static_cast<DecodeJobArgs *>(p);
    CJpegFrameDecoder decoder;
    pJob->result = decoder.Decode(pJob->pFrame->data(), uint32_t(pJob->pFrame->size()), 32, 16);
    return 0;
}
} // namespace

// A thread that never joined COM decodes all the same.
TEST(JpegFrameDecoderThread, DecodesOnAThreadOutsideCom)
{
    std::vector<uint8_t> frame;
    uint32_t cbStride = 0;
    const std::vector<uint8_t> picture = MakePicture(32, 16, &cbStride);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(EncodeJpegFrame(picture.data(), cbStride, 32, 16, 0.9f, &frame), S_OK);
    CoUninitialize();
    DecodeJobArgs job = {&frame, JPEG_DECODE_NO_CODEC};
    HANDLE hThread = CreateThread(nullptr, 0, DecodeJob, &job, 0, nullptr);
    ASSERT_NE(hThread, nullptr);
    ASSERT_EQ(WaitForSingleObject(hThread, 10000), WAIT_OBJECT_0);
    CloseHandle(hThread);
    EXPECT_EQ(job.result, JPEG_DECODE_OK);
}
