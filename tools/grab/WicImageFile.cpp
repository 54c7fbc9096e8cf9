/*
 * Encodes rows of 24-bit BGR pixels into a PNG or JPEG file through WIC. The calls follow the
 * order WIC needs: factory, stream on the file, encoder on the stream, one frame with its options,
 * size and pixel format, then the pixels, the frame's commit and the encoder's. The first step
 * that fails ends the run, and its name and HRESULT become the error text.
 */
#include "WicImageFile.h"

#include "HResultText.h"
#include "HostFramework.h"

#include <wincodec.h>

namespace
{
std::wstring Wide(const std::string &s)
{
    // With -1 as the length the count includes the terminator, so "a.png" gives 6 and a string of
    // 5 characters. A count of 1 means an empty input and 0 a failed conversion; both return an
    // empty string.
    const int cch = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    if (cch <= 1)
        return std::wstring();
    std::wstring w(size_t(cch - 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], cch);
    return w;
}
} // namespace

bool WriteWicImageFile(const std::string &path, const std::string &name, ImageFileFormat format,
                       const std::vector<uint8_t> &topDownRows, int32_t nWidth, int32_t nHeight, int32_t nQuality,
                       std::string *pError)
{
    const char *pszFormat = ImageFileFormatName(format);
    auto fail = [&](const char *pszStep, HRESULT hr) {
        *pError =
            std::string("cannot write ") + pszFormat + " " + name + ": " + pszStep + " failed with " + HResultText(hr);
        return false;
    };
    // Checked before the file is opened, so an unsupported format leaves whatever is at path
    // untouched.
    if (format != IMAGE_FILE_PNG && format != IMAGE_FILE_JPEG)
        return fail("choosing the encoder", E_INVALIDARG);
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
    hr = pFactory->CreateEncoder(format == IMAGE_FILE_PNG ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg, nullptr,
                                 pEncoder.GetAddressOf());
    if (FAILED(hr))
        return fail("creating the encoder", hr);
    hr = pEncoder->Initialize(pStream.Get(), WICBitmapEncoderNoCache);
    if (FAILED(hr))
        return fail("starting the encoder", hr);
    ComPtr<IWICBitmapFrameEncode> pFrame;
    ComPtr<IPropertyBag2> pOptions;
    hr = pEncoder->CreateNewFrame(pFrame.GetAddressOf(), pOptions.GetAddressOf());
    if (FAILED(hr))
        return fail("creating the frame", hr);
    // The bag has to be filled before the frame's Initialize, which takes the options from it. WIC
    // wants the quality as a float from 0 to 1, so 85 becomes 0.85.
    if (format == IMAGE_FILE_JPEG && pOptions)
    {
        PROPBAG2 option = {};
        option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R4;
        value.fltVal = float(nQuality) / 100.0f;
        hr = pOptions->Write(1, &option, &value);
        if (FAILED(hr))
            return fail("setting the quality", hr);
    }
    hr = pFrame->Initialize(pOptions.Get());
    if (FAILED(hr))
        return fail("starting the frame", hr);
    hr = pFrame->SetSize(static_cast<UINT>(nWidth), static_cast<UINT>(nHeight));
    if (FAILED(hr))
        return fail("setting the size", hr);
    WICPixelFormatGUID pixels = GUID_WICPixelFormat24bppBGR;
    hr = pFrame->SetPixelFormat(&pixels);
    if (FAILED(hr))
        return fail("setting the pixel format", hr);
    // SetPixelFormat may replace the GUID with the nearest format the encoder supports. The rows
    // are laid out as BGR, so going on with a substitute would misread them.
    if (pixels != GUID_WICPixelFormat24bppBGR)
        return fail("agreeing on 24-bit BGR pixels", E_FAIL);
    // Rows carry no padding: 5 pixels make a stride of 15 bytes.
    const UINT cbRow = static_cast<UINT>(nWidth) * 3;
    hr = pFrame->WritePixels(static_cast<UINT>(nHeight), cbRow, static_cast<UINT>(topDownRows.size()),
                             const_cast<BYTE *>(topDownRows.data()));
    if (FAILED(hr))
        return fail("writing the pixels", hr);
    hr = pFrame->Commit();
    if (FAILED(hr))
        return fail("finishing the frame", hr);
    hr = pEncoder->Commit();
    if (FAILED(hr))
        return fail("finishing the file", hr);
    return true;
}
