// The frame buffer that the hand-off hands out by reference: bytes a reader holds are never
// written or freed behind it, whatever the writer does next (under the sanitizers, a free of
// held bytes shows as a use after free).
#include "SharedFrameBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
std::vector<uint8_t> Bytes(const CSharedFrameBuffer &buffer, size_t cb)
{
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + cb);
}

TEST(SharedFrameBufferTest, AReaderKeepsItsBytesWhateverTheWriterReservesAndWrites)
{
    struct Case
    {
        const char *name;
        size_t cbFirst, cbNext;
    };
    const Case cases[] = {
        {"the same size", 64, 64},
        {"smaller", 64, 16},
        {"larger", 64, 4096},
    };
    for (const Case &c : cases)
    {
        CSharedFrameBuffer writer;
        ASSERT_TRUE(writer.Reserve(c.cbFirst)) << c.name;
        memset(writer.Data(), 0x11, c.cbFirst);
        CSharedFrameBuffer reader(writer);
        ASSERT_EQ(writer.Data(), reader.Data()) << c.name;

        ASSERT_TRUE(writer.Reserve(c.cbNext)) << c.name;
        EXPECT_NE(writer.Data(), reader.Data()) << c.name << ": shared bytes given out for writing";
        memset(writer.Data(), 0x22, c.cbNext);
        EXPECT_EQ(std::vector<uint8_t>(c.cbFirst, 0x11), Bytes(reader, c.cbFirst)) << c.name;

        // The writer lets go first; the reader's bytes stay until it does too.
        writer = CSharedFrameBuffer();
        EXPECT_EQ(std::vector<uint8_t>(c.cbFirst, 0x11), Bytes(reader, c.cbFirst)) << c.name;
    }
}

TEST(SharedFrameBufferTest, BytesNoOneElseHoldsAreReusedAndSwapsMoveNoBytes)
{
    CSharedFrameBuffer a, b;
    ASSERT_TRUE(a.Reserve(256));
    uint8_t *const p = a.Data();
    {
        CSharedFrameBuffer reader(a);
    }
    // The reader went: the frame after it is written into the same bytes, with no allocation.
    ASSERT_TRUE(a.Reserve(128));
    EXPECT_EQ(p, a.Data());
    EXPECT_EQ(256u, a.Capacity());

    a.Swap(b);
    EXPECT_EQ(nullptr, a.Data());
    EXPECT_EQ(p, b.Data());
    EXPECT_EQ(0u, a.Capacity());
}
} // namespace
