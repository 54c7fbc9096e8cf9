/*
 * Encodes a block of BGR pixels as a PNG through a chain of WIC objects: the factory makes a
 * stream on the target file and an encoder, the encoder writes to the stream, and its one frame
 * takes the pixels. The calls build on each other, so their order is fixed. The first failing step
 * ends the write with its name and HRESULT in the message, and the smart pointers release what was
 * made so far.
 */
#include "PngFile.h"

#include "HResultText.h"
#include "HostFramework.h"

#include <wincodec.h>

namespace
{
// The source length of -1 makes the first call count the terminating null: "a.png" gives 6, so the
// string gets 5 characters and the second call's null lands on its terminator. An empty path or a
// failed conversion gives an empty string.
std::wstring Wide(const std::string &s)
{
    const int cch = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    if (cch <= 1)
        return std::wstring();
    std::wstring w(size_t(cch - 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], cch);
    return w;
}
} // namespace

bool WritePngFile(const std::string &path, const std::vector<uint8_t> &topDownRows, int32_t nWidth, int32_t nHeight,
                  std::string *pError)
{
    auto fail = [&](const char *pszStep, HRESULT hr) {
        *pError = "cannot write PNG " + path + ": " + pszStep + " failed with " + HResultText(hr);
        return false;
    };
    ComPtr<IWICImagingFactory> pFactory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void **>(pFactory.GetAddressOf()));
    if (FAILED(hr))
        return fail("creating the imaging factory", hr);
    ComPtr<IWICStream> pStream;
    hr = pFactory->CreateStream(pStream.GetAddressOf());
    if (FAILED(hr))
        return fail("creating a stream", hr);
    hr = pStream->InitializeFromFilename(Wide(path).c_str(), GENERIC_WRITE);
    if (FAILED(hr))
        return fail("creating the file", hr);
    ComPtr<IWICBitmapEncoder> pEncoder;
    hr = pFactory->CreateEncoder(GUID_ContainerFormatPng, nullptr, pEncoder.GetAddressOf());
    if (FAILED(hr))
        return fail("creating the PNG encoder", hr);
    hr = pEncoder->Initialize(pStream.Get(), WICBitmapEncoderNoCache);
    if (FAILED(hr))
        return fail("starting the encoder", hr);
    ComPtr<IWICBitmapFrameEncode> pFrame;
    hr = pEncoder->CreateNewFrame(pFrame.GetAddressOf(), nullptr);
    if (FAILED(hr))
        return fail("creating the frame", hr);
    hr = pFrame->Initialize(nullptr);
    if (FAILED(hr))
        return fail("starting the frame", hr);
    hr = pFrame->SetSize(static_cast<UINT>(nWidth), static_cast<UINT>(nHeight));
    if (FAILED(hr))
        return fail("setting the size", hr);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    hr = pFrame->SetPixelFormat(&format);
    if (FAILED(hr))
        return fail("setting the pixel format", hr);
    // SetPixelFormat may succeed and yet replace the format with the nearest one the encoder
    // supports; the BGR bytes would then be read in the wrong layout.
    if (format != GUID_WICPixelFormat24bppBGR)
        return fail("agreeing on 24-bit BGR pixels", E_FAIL);
    // Rows carry no padding: 101 pixels make 303 bytes, not 304.
    const UINT cbRow = static_cast<UINT>(nWidth) * 3;
    hr = pFrame->WritePixels(static_cast<UINT>(nHeight), cbRow, static_cast<UINT>(topDownRows.size()),
                             const_cast<BYTE *>(topDownRows.data()));
    if (FAILED(hr))
        return fail("writing the pixels", hr);
    // The frame is committed before its encoder, which then completes the file.
    hr = pFrame->Commit();
    if (FAILED(hr))
        return fail("finishing the frame", hr);
    hr = pEncoder->Commit();
    if (FAILED(hr))
        return fail("finishing the file", hr);
    return true;
}
