// TestPattern.h - the built-in source's pictures: moving colour bars with a frame counter.
//
// Platform-free. The upper three quarters hold eight vertical bars (white, yellow, cyan, green,
// magenta, red, blue, black) that move left by one step a frame; the lower quarter is a grey ramp
// from black at the left to white at the right, which does not move. In the top left corner a
// black box shows the frame number in white digits, so that a snapshot shows both which frame it
// is and which way up it is.
#ifndef QRX_TOOLS_TESTPATTERN_H
#define QRX_TOOLS_TESTPATTERN_H

#include "FrameProducer.h"

#include <cstdint>
#include <vector>

class CTestPattern : public CFrameProducer
{
public:
    // Frames of the preferred layout first, then the other layouts that the size fits.
    CTestPattern(InputFormatCode preferred, int32_t nWidth, int32_t nHeight);

    // CFrameProducer
    std::vector<FrameFormat> Formats() const override;
    bool NextFrame(const FrameFormat &fmt, uint8_t *pbFrame, uint32_t cbFrame) override;

    // Draws picture number nFrame (BGR, top row first, nWidth x nHeight pixels).
    static void DrawPicture(int32_t nWidth, int32_t nHeight, uint64_t nFrame, uint8_t *pbPicture);

    // Geometry of the counter, for whoever wants to read it back.
    static const int COUNTER_DIGITS = 6;
    static const int GLYPH_COLUMNS = 5;
    static const int GLYPH_ROWS = 7;
    // Pixels per glyph dot: grows with the picture, at least 1.
    static int32_t CounterScale(int32_t nWidth, int32_t nHeight);
    // The box's top left corner; the first digit's top left dot is 1 scale unit right of and
    // below it, and each digit cell is GLYPH_COLUMNS + 1 units wide.
    static const int32_t COUNTER_MARGIN = 2;
    // The glyph's dot at (column, row) is lit.
    static bool GlyphDot(int digit, int column, int row);
    // Reads the frame number back from a picture (BGR, top row first) by the centres of the
    // counter's dots; false when a digit matches no glyph, as in a picture upside down.
    static bool ReadCounter(const uint8_t *pbPicture, int32_t nWidth, int32_t nHeight, uint64_t *pnFrame);
    // Horizontal shift of the bars at frame nFrame, in pixels.
    static int32_t BarShift(int32_t nWidth, uint64_t nFrame);

    uint64_t FramesMade() const { return m_nFrame; }

private:
    InputFormatCode m_preferred;
    int32_t m_nWidth;
    int32_t m_nHeight;
    uint64_t m_nFrame = 0;
    std::vector<uint8_t> m_abPicture;
};

#endif // QRX_TOOLS_TESTPATTERN_H
