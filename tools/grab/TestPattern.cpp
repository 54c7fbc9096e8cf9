/*
 * Draws numbered pictures and packs each into the layout asked for. NextFrame has DrawPicture fill
 * a BGR buffer that the object keeps, passes it to PackPicture and counts up once that succeeds.
 * The drawing and reading functions are static and work from their arguments alone. DrawPicture
 * and ReadCounter share the box geometry through CounterScale and the class constants, so a change
 * to the box in one must be made in the other.
 */
#include "TestPattern.h"

#include "FramePacking.h"
#include "GrabOptions.h"

#include <algorithm>
#include <cstring>

namespace
{
// 5 x 7 dot glyphs of the ten digits, one byte a row, bit 4 the leftmost column.
const uint8_t kGlyphs[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, // 9
};

// Bar colours as blue, green, red.
const uint8_t kBars[8][3] = {
    {255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
    {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0},
};

void Fill(uint8_t *pbPixel, uint8_t b, uint8_t g, uint8_t r)
{
    pbPixel[0] = b;
    pbPixel[1] = g;
    pbPixel[2] = r;
}
} // namespace

CTestPattern::CTestPattern(InputFormatCode preferred, int32_t nWidth, int32_t nHeight)
    : m_preferred(preferred), m_nWidth(nWidth), m_nHeight(nHeight)
{
}

std::vector<FrameFormat> CTestPattern::Formats() const
{
    std::vector<FrameFormat> formats;
    const InputFormatCode order[] = {m_preferred, INPUT_FORMAT_YUY2, INPUT_FORMAT_YV12, INPUT_FORMAT_RGB24,
                                     INPUT_FORMAT_RGB32};
    // The preferred layout may also be one of the fixed four, so repeats are dropped: YV12 gives
    // YV12, YUY2, RGB24, RGB32. Layouts the size does not fit are left out, which can leave the
    // list empty.
    for (InputFormatCode code : order)
    {
        const FrameFormat fmt = {code, m_nWidth, m_nHeight};
        const bool bListed = std::any_of(formats.begin(), formats.end(),
                                         [code](const FrameFormat &f) { return f.code == code; });
        if (!bListed && FrameBytes(fmt) != 0)
            formats.push_back(fmt);
    }
    return formats;
}

bool CTestPattern::NextFrame(const FrameFormat &fmt, uint8_t *pbFrame, uint32_t cbFrame)
{
    if (fmt.nWidth != m_nWidth || fmt.nHeight != m_nHeight || FrameBytes(fmt) != cbFrame || cbFrame == 0)
        return false;
    // Allocated once, on the first frame: the size never changes.
    const size_t cbPicture = size_t(m_nWidth) * size_t(m_nHeight) * 3;
    if (m_abPicture.size() != cbPicture)
        m_abPicture.assign(cbPicture, 0);
    DrawPicture(m_nWidth, m_nHeight, m_nFrame, m_abPicture.data());
    if (!PackPicture(fmt, m_abPicture.data(), pbFrame, cbFrame))
        return false;
    // Reached only after a successful pack, so a failed frame's number is used again by the next
    // call.
    ++m_nFrame;
    return true;
}

int32_t CTestPattern::CounterScale(int32_t nWidth, int32_t nHeight)
{
    // The tighter dimension decides: 320 x 240 gives min(3, 4) = 3 pixels a dot.
    return std::max<int32_t>(1, std::min(nWidth / 100, nHeight / 60));
}

bool CTestPattern::GlyphDot(int digit, int column, int row)
{
    // DrawPicture relies on out-of-range positions being dark: the gap column after each digit and
    // the row below the glyphs both end up here.
    if (digit < 0 || digit > 9 || column < 0 || column >= GLYPH_COLUMNS || row < 0 || row >= GLYPH_ROWS)
        return false;
    // Column 0 is bit 4 and column 4 is bit 0, so the top row of digit 1, 0x04, lights column 2
    // alone.
    return (kGlyphs[digit][row] >> (GLYPH_COLUMNS - 1 - column)) & 1;
}

bool CTestPattern::ReadCounter(const uint8_t *pbPicture, int32_t nWidth, int32_t nHeight, uint64_t *pnFrame)
{
    const int32_t s = CounterScale(nWidth, nHeight);
    // Six cells of six units plus a leading unit make 37, and the height is 9 units; at scale 3
    // the box is 111 x 27 pixels.
    const int32_t boxW = (COUNTER_DIGITS * (GLYPH_COLUMNS + 1) + 1) * s;
    const int32_t boxH = (GLYPH_ROWS + 2) * s;
    // DrawPicture clips a box that does not fit, but a clipped counter cannot be read, and
    // sampling it would run outside the picture.
    if ((COUNTER_MARGIN * s) + boxW > nWidth || (COUNTER_MARGIN * s) + boxH > nHeight)
        return false;
    uint64_t n = 0;
    for (int cell = 0; cell < COUNTER_DIGITS; ++cell)
    {
        int found = -1;
        for (int digit = 0; digit < 10 && found < 0; ++digit)
        {
            bool bMatch = true;
            for (int row = 0; row < GLYPH_ROWS && bMatch; ++row)
            {
                for (int col = 0; col < GLYPH_COLUMNS && bMatch; ++col)
                {
                    // Adding s / 2 samples the middle of a dot, away from edges that a conversion
                    // may blur. At scale 3, cell 1, column 0 is read at x = 9 x 3 + 1 = 28.
                    const int32_t x = (COUNTER_MARGIN + 1 + cell * (GLYPH_COLUMNS + 1) + col) * s + s / 2;
                    const int32_t y = (COUNTER_MARGIN + 1 + row) * s + s / 2;
                    const uint8_t *p = pbPicture + (size_t(y) * size_t(nWidth) + size_t(x)) * 3;
                    // Green alone is enough for black and white, and the midway threshold
                    // tolerates slight changes of level.
                    const bool bLit = p[1] > 128;
                    // Dark dots have to agree as well as lit ones; the first mismatch ends both
                    // loops for this digit.
                    bMatch = bLit == GlyphDot(digit, col, row);
                }
            }
            if (bMatch)
                found = digit;
        }
        if (found < 0)
            return false;
        n = n * 10 + uint64_t(found);
    }
    *pnFrame = n;
    return true;
}

int32_t CTestPattern::BarShift(int32_t nWidth, uint64_t nFrame)
{
    // At least 2 pixels a frame, so that narrow pictures move too. At width 320 the step is 4 and
    // the bars are back in place after 80 frames. The width must not be 0.
    const uint64_t step = std::max<int32_t>(2, nWidth / 80);
    return static_cast<int32_t>((nFrame * step) % uint64_t(nWidth));
}

void CTestPattern::DrawPicture(int32_t nWidth, int32_t nHeight, uint64_t nFrame, uint8_t *pbPicture)
{
    // Rounded so that the ramp gets the smaller share: 240 rows put it at 180, and a picture under
    // 4 rows has none.
    const int32_t rampTop = nHeight - nHeight / 4;
    const int32_t shift = BarShift(nWidth, nFrame);
    for (int32_t y = 0; y < nHeight; ++y)
    {
        uint8_t *pbRow = pbPicture + size_t(y) * size_t(nWidth) * 3;
        for (int32_t x = 0; x < nWidth; ++x)
        {
            if (y >= rampTop)
            {
                // Runs from 0 at the left edge to exactly 255 at the right; a picture one pixel
                // wide would otherwise divide by zero.
                const uint8_t grey = static_cast<uint8_t>(nWidth > 1 ? int64_t(x) * 255 / (nWidth - 1) : 0);
                Fill(pbRow + size_t(x) * 3, grey, grey, grey);
            }
            else
            {
                // Adding the shift to x moves the bars left. At width 320 and shift 4, x = 36
                // gives 40 x 8 / 320 = bar 1, where unshifted it would be bar 0. The remainder
                // stays below nWidth, so the index never passes 7.
                const int32_t bar = static_cast<int32_t>(int64_t((x + shift) % nWidth) * 8 / nWidth);
                Fill(pbRow + size_t(x) * 3, kBars[bar][0], kBars[bar][1], kBars[bar][2]);
            }
        }
    }

    // The counter box, clipped to the picture.
    const int32_t s = CounterScale(nWidth, nHeight);
    const int32_t boxW = (COUNTER_DIGITS * (GLYPH_COLUMNS + 1) + 1) * s;
    const int32_t boxH = (GLYPH_ROWS + 2) * s;
    const int32_t x0 = COUNTER_MARGIN * s;
    const int32_t y0 = COUNTER_MARGIN * s;
    char digits[COUNTER_DIGITS];
    uint64_t n = nFrame;
    // Filled from the last digit backwards with values 0 to 9, not characters. Higher digits are
    // lost: frame 1234567 shows 234567, and that is what ReadCounter returns.
    for (int i = COUNTER_DIGITS - 1; i >= 0; --i)
    {
        digits[i] = static_cast<char>(n % 10);
        n /= 10;
    }
    for (int32_t y = y0; y < y0 + boxH && y < nHeight; ++y)
    {
        for (int32_t x = x0; x < x0 + boxW && x < nWidth; ++x)
        {
            // The first s pixels give -1, which keeps a dark border one unit wide at the left and,
            // through v, at the top.
            const int32_t u = (x - x0) / s - 1; // dot column inside the row of cells
            const int32_t v = (y - y0) / s - 1; // dot row
            bool bLit = false;
            if (u >= 0 && v >= 0)
            {
                // Six units a cell: u = 6 is column 0 of the second digit, and column 5 is the gap
                // between digits.
                const int32_t cell = u / (GLYPH_COLUMNS + 1);
                const int32_t column = u % (GLYPH_COLUMNS + 1);
                if (cell < COUNTER_DIGITS)
                    bLit = GlyphDot(digits[cell], column, v);
            }
            const uint8_t c = bLit ? 255 : 0;
            Fill(pbPicture + (size_t(y) * size_t(nWidth) + size_t(x)) * 3, c, c, c);
        }
    }
}
