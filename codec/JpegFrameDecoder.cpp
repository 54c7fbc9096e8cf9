/*
 * Turns one compressed JPEG frame into a bottom-up BGR picture in a buffer kept between frames.
 * Decode scans the frame, checks its size and, if the Huffman tables are missing, builds a
 * completed copy in m_jpeg; DecodeScanned then passes the bytes through WIC and copies the rows
 * out in reverse order. m_cbPicture is zeroed on entry and set only after the last row, so it also
 * tells whether a picture exists. m_hrLast keeps the platform's answer for the caller.
 */
#include "JpegFrameDecoder.h"

#include "JpegFrameScan.h"
#include "VideoFormat.h"

#include <wincodec.h>

#include <new>

namespace
{
// COM for the length of one call, when the thread has not joined it yet. A thread already in
// an apartment of the other kind (RPC_E_CHANGED_MODE) is in COM all the same.
class CComScope
{
public:
    CComScope() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~CComScope()
    {
        // S_FALSE, for a thread already in the multithreaded apartment, is a success too and needs
        // its own CoUninitialize. RPC_E_CHANGED_MODE added no reference, so balancing it would
        // take away someone else's.
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    // A copy would call CoUninitialize a second time for one initialization.
    CComScope(const CComScope &) = delete;
    CComScope &operator=(const CComScope &) = delete;
    bool InCom() const { return SUCCEEDED(m_hr) || m_hr == RPC_E_CHANGED_MODE; }
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};
} // namespace

// Grows a buffer but never shrinks it: with a capacity of 1000, a request for 800 keeps the block
// and one for 1200 replaces it. The old contents are not carried over. If the allocation fails,
// the buffer is null and the capacity 0, so the next call tries again.
bool CJpegFrameDecoder::Reserve(std::unique_ptr<uint8_t[]> *pBuffer, uint32_t *pcbCapacity, uint32_t cb)
{
    if (*pcbCapacity >= cb && *pBuffer)
        return true;
    pBuffer->reset(new (std::nothrow) uint8_t[cb]);
    *pcbCapacity = *pBuffer ? cb : 0;
    return *pBuffer != nullptr;
}

VideoHeaderFields CJpegFrameDecoder::PictureFields(const VideoHeaderFields &frameFields)
{
    VideoHeaderFields fields = frameFields;
    // A top-down height of -480 becomes 480, because DecodeScanned writes the bottom row first
    // whatever the frame's header said.
    fields.nBitmapHeight = fields.nBitmapHeight < 0 ? -fields.nBitmapHeight : fields.nBitmapHeight;
    fields.nBitCount = 24;
    return fields;
}

JpegDecodeResult CJpegFrameDecoder::Decode(const uint8_t *pbFrame, uint32_t cbFrame, int32_t nWidth, int32_t nHeight)
{
    // Cleared before the first check, so that each early return leaves Picture() null and no error
    // from an earlier frame.
    m_cbPicture = 0;
    m_hrLast = S_OK;
    JpegFrameInfo info;
    if (ScanJpegFrame(pbFrame, cbFrame, &info) != JPEG_SCAN_OK)
        return JPEG_DECODE_BAD_FRAME;
    // Width and height are checked separately, so a caller may fix one and pass 0 for the other.
    if ((nWidth && info.nWidth != nWidth) || (nHeight && info.nHeight != nHeight))
        return JPEG_DECODE_BAD_FRAME;
    // A frame with its own tables is decoded in place, without a copy, and only over the length
    // the scan found.
    if (!JpegNeedsStandardTables(info))
        return DecodeScanned(pbFrame, info.cbFrame, info.nWidth, info.nHeight);
    const uint32_t cbJpeg = DecodableJpegBytes(info);
    if (!Reserve(&m_jpeg, &m_cbJpegCapacity, cbJpeg))
        return JPEG_DECODE_NO_MEMORY;
    WriteDecodableJpeg(pbFrame, info, m_jpeg.get(), cbJpeg);
    return DecodeScanned(m_jpeg.get(), cbJpeg, info.nWidth, info.nHeight);
}

JpegDecodeResult CJpegFrameDecoder::DecodeScanned(const uint8_t *pbJpeg, uint32_t cbJpeg, int32_t nWidth,
                                                  int32_t nHeight)
{
    const uint32_t cbStride = RowPitchBytes(INPUT_FORMAT_RGB24, nWidth);
    // The product needs 64 bits: 65535x65535 has rows of 196608 bytes and takes about 12.9
    // billion. The limit below also makes the later casts to uint32_t lossless.
    const uint64_t cbPicture = uint64_t(cbStride) * uint64_t(nHeight);
    if (!cbStride || cbPicture > 0x7FFFFFFF)
        return JPEG_DECODE_BAD_FRAME;
    if (!Reserve(&m_picture, &m_cbPictureCapacity, uint32_t(cbPicture)))
        return JPEG_DECODE_NO_MEMORY;

    // Must stay ahead of the ComPtr variables: locals are destroyed in reverse order, so the
    // interfaces are released before the thread leaves COM.
    CComScope com;
    if (!com.InCom())
    {
        m_hrLast = com.Result();
        return JPEG_DECODE_NO_CODEC;
    }
    ComPtr<IWICImagingFactory> pFactory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void **>(pFactory.GetAddressOf()));
    if (FAILED(hr))
    {
        m_hrLast = hr;
        return JPEG_DECODE_NO_CODEC;
    }
    ComPtr<IWICBitmapDecoder> pDecoder;
    hr = CoCreateInstance(CLSID_WICJpegDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IWICBitmapDecoder,
                          reinterpret_cast<void **>(pDecoder.GetAddressOf()));
    if (FAILED(hr))
    {
        m_hrLast = hr;
        return JPEG_DECODE_NO_CODEC;
    }
    ComPtr<IWICStream> pStream;
    hr = pFactory->CreateStream(pStream.GetAddressOf());
    if (FAILED(hr))
    {
        m_hrLast = hr;
        return hr == E_OUTOFMEMORY ? JPEG_DECODE_NO_MEMORY : JPEG_DECODE_NO_CODEC;
    }
    // The stream reads straight from pbJpeg and makes no copy, so those bytes must stay valid and
    // unchanged until the last row is out.
    hr = pStream->InitializeFromMemory(const_cast<BYTE *>(pbJpeg), cbJpeg);
    if (FAILED(hr))
    {
        m_hrLast = hr;
        return JPEG_DECODE_NO_CODEC;
    }

    // From here on, a failure is the codec's verdict on the frame.
    m_hrLast = pDecoder->Initialize(pStream.Get(), WICDecodeMetadataCacheOnDemand);
    if (FAILED(m_hrLast))
        return m_hrLast == E_OUTOFMEMORY ? JPEG_DECODE_NO_MEMORY : JPEG_DECODE_BAD_FRAME;
    ComPtr<IWICBitmapFrameDecode> pFrame;
    m_hrLast = pDecoder->GetFrame(0, pFrame.GetAddressOf());
    if (FAILED(m_hrLast))
        return m_hrLast == E_OUTOFMEMORY ? JPEG_DECODE_NO_MEMORY : JPEG_DECODE_BAD_FRAME;
    UINT cx = 0, cy = 0;
    m_hrLast = pFrame->GetSize(&cx, &cy);
    // The picture buffer was sized from the scan, so a codec that reports another size must not
    // get as far as the copy. If only the size differs, m_hrLast remains a success code.
    if (FAILED(m_hrLast) || cx != UINT(nWidth) || cy != UINT(nHeight))
        return JPEG_DECODE_BAD_FRAME;
    WICPixelFormatGUID pixels = {};
    m_hrLast = pFrame->GetPixelFormat(&pixels);
    if (FAILED(m_hrLast))
        return JPEG_DECODE_BAD_FRAME;
    ComPtr<IWICBitmapSource> pSource = pFrame;
    if (pixels != GUID_WICPixelFormat24bppBGR)
    {
        // Grey and CMYK frames come out in their own pixel format.
        ComPtr<IWICFormatConverter> pConverter;
        m_hrLast = pFactory->CreateFormatConverter(pConverter.GetAddressOf());
        if (FAILED(m_hrLast))
            return JPEG_DECODE_NO_CODEC;
        m_hrLast = pConverter->Initialize(pFrame.Get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr,
                                          0.0, WICBitmapPaletteTypeCustom);
        if (FAILED(m_hrLast))
            return JPEG_DECODE_BAD_FRAME;
        // pSource holds its own reference, which keeps the converter alive after this block ends.
        pSource = pConverter;
    }
    // Bottom row first, as a DIB: one row at a time into its place (the codec decoded the
    // whole picture already; this is a copy out), so no pass of its own turns it over.
    for (int32_t y = 0; y < nHeight; ++y)
    {
        // For a height of 480, y = 0 goes to row 479 of the buffer and y = 479 to its start.
        const WICRect row = {0, y, nWidth, 1};
        m_hrLast = pSource->CopyPixels(&row, cbStride, cbStride, m_picture.get() + size_t(nHeight - 1 - y) * cbStride);
        if (FAILED(m_hrLast))
            return m_hrLast == E_OUTOFMEMORY ? JPEG_DECODE_NO_MEMORY : JPEG_DECODE_BAD_FRAME;
    }
    // Reached only with all rows in place; from here Picture() returns the buffer. After a failure
    // the stride, width and height still describe an earlier picture, so callers test Picture()
    // first.
    m_cbPicture = uint32_t(cbPicture);
    m_cbStride = cbStride;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    return JPEG_DECODE_OK;
}
