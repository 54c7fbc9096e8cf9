/*
 * Makes single JPEG frames out of BGR pictures. EncodeJpegFrame lets WIC write into a growing
 * memory stream, copies the bytes out and trims them to the frame that the scan finds.
 * DropJpegHuffmanTables can then rewrite such a frame without its tables. Neither function keeps
 * state between calls.
 */
#include "JpegFrameEncoder.h"

#include "JpegFrameScan.h"

#include <wincodec.h>

// A failure before the copy leaves *pFrame untouched, but one in the closing scan leaves the
// encoder's bytes in it, so go by the HRESULT alone.
HRESULT EncodeJpegFrame(const uint8_t *pbPicture, uint32_t cbStride, int32_t nWidth, int32_t nHeight, float quality,
                        std::vector<uint8_t> *pFrame)
{
    if (!pbPicture || !pFrame || nWidth <= 0 || nHeight <= 0)
        return E_INVALIDARG;
    ComPtr<IWICImagingFactory> pFactory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void **>(pFactory.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    ComPtr<IStream> pStream;
    // TRUE ties the memory to the stream: nothing here frees it, and the bytes must be copied
    // before pStream is released.
    hr = CreateStreamOnHGlobal(nullptr, TRUE, pStream.GetAddressOf());
    if (FAILED(hr))
        return hr;
    ComPtr<IWICBitmapEncoder> pEncoder;
    hr = pFactory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, pEncoder.GetAddressOf());
    if (FAILED(hr))
        return hr;
    hr = pEncoder->Initialize(pStream.Get(), WICBitmapEncoderNoCache);
    if (FAILED(hr))
        return hr;
    ComPtr<IWICBitmapFrameEncode> pFrameEncode;
    ComPtr<IPropertyBag2> pOptions;
    hr = pEncoder->CreateNewFrame(pFrameEncode.GetAddressOf(), pOptions.GetAddressOf());
    if (FAILED(hr))
        return hr;
    // Options count only if written before the frame's Initialize. Without a property bag the
    // codec's default quality applies.
    if (pOptions)
    {
        PROPBAG2 option = {};
        option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R4;
        value.fltVal = quality;
        hr = pOptions->Write(1, &option, &value);
        if (FAILED(hr))
            return hr;
    }
    hr = pFrameEncode->Initialize(pOptions.Get());
    if (FAILED(hr))
        return hr;
    hr = pFrameEncode->SetSize(UINT(nWidth), UINT(nHeight));
    if (FAILED(hr))
        return hr;
    WICPixelFormatGUID pixels = GUID_WICPixelFormat24bppBGR;
    hr = pFrameEncode->SetPixelFormat(&pixels);
    if (FAILED(hr))
        return hr;
    // SetPixelFormat writes back the format the encoder will really take; with another one the BGR
    // bytes would be misread.
    if (pixels != GUID_WICPixelFormat24bppBGR)
        return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    // The picture must span cbStride * nHeight bytes, such as 921600 for 640x480 with rows of
    // 1920.
    hr = pFrameEncode->WritePixels(UINT(nHeight), cbStride, cbStride * UINT(nHeight), const_cast<BYTE *>(pbPicture));
    if (FAILED(hr))
        return hr;
    hr = pFrameEncode->Commit();
    if (FAILED(hr))
        return hr;
    // The frame is committed first, then the encoder; only then is the stream complete.
    hr = pEncoder->Commit();
    if (FAILED(hr))
        return hr;

    STATSTG stat = {};
    // The size comes from the stream because the memory block behind it may be larger than what
    // was written.
    hr = pStream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    if (stat.cbSize.QuadPart > 0x7FFFFFFF)
        return E_OUTOFMEMORY;
    HGLOBAL hMemory = nullptr;
    hr = GetHGlobalFromStream(pStream.Get(), &hMemory);
    if (FAILED(hr))
        return hr;
    const void *pData = GlobalLock(hMemory);
    if (!pData)
        return E_OUTOFMEMORY;
    const uint8_t *pb = static_cast<const uint8_t *>(pData);
    pFrame->assign(pb, pb + size_t(stat.cbSize.QuadPart));
    GlobalUnlock(hMemory);
    JpegFrameInfo info;
    if (ScanJpegFrame(pFrame->data(), uint32_t(pFrame->size()), &info) != JPEG_SCAN_OK)
        return E_UNEXPECTED;
    pFrame->resize(info.cbFrame);
    return S_OK;
}

// *pFrame is swapped only at the end, so it is unchanged when this returns false. Removing
// segments can only shorten the frame, so info.cbFrame bytes are enough for the output.
bool DropJpegHuffmanTables(std::vector<uint8_t> *pFrame)
{
    JpegFrameInfo info;
    if (ScanJpegFrame(pFrame->data(), uint32_t(pFrame->size()), &info) != JPEG_SCAN_OK)
        return false;
    std::vector<uint8_t> out(info.cbFrame);
    const uint32_t cb = WriteJpegWithoutHuffmanTables(pFrame->data(), info, out.data(), info.cbFrame);
    if (!cb)
        return false;
    out.resize(cb);
    pFrame->swap(out);
    return true;
}
