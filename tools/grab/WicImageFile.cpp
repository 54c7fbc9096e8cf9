/*
 * Encodes packed BGR rows to PNG or JPEG through WIC, and probes whether the JPEG encoder reacts
 * to its quality setting. Both public functions create an imaging factory of their own and run the
 * same encoding sequence, the writer over a file stream and the probe over a memory stream whose
 * length it then measures. A failed step comes back as an HRESULT with the step's name; the writer
 * turns the two into one message, while the probe only sees a size of 0.
 */
#include "WicImageFile.h"

#include "HResultText.h"
#include "HostFramework.h"

#include <wincodec.h>

namespace
{
// Reads s in the system's ANSI code page, not as UTF-8. Empty text and a failed conversion both
// give an empty string.
std::wstring Wide(const std::string &s)
{
    // With a length of -1 the count includes the terminating null: "a.png" gives 6, of which the
    // string below holds 5. A count of 1 is empty text, 0 a failure.
    const int cch = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    if (cch <= 1)
        return std::wstring();
    std::wstring w(size_t(cch - 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], cch);
    return w;
}
} // namespace

namespace
{
// Encodes the pixels into pTarget; on failure *ppszStep names the step that failed.
HRESULT Encode(IWICImagingFactory *pFactory, IStream *pTarget, ImageFileFormat format,
               const std::vector<uint8_t> &topDownRows, int32_t nWidth, int32_t nHeight, int32_t nQuality,
               const char **ppszStep)
{
    // Records the step's name and hands hr back, so that each failing call can leave in one
    // return.
    auto step = [&](const char *pszStep, HRESULT hr) {
        *ppszStep = pszStep;
        return hr;
    };
    ComPtr<IWICBitmapEncoder> pEncoder;
    HRESULT hr = pFactory->CreateEncoder(format == IMAGE_FILE_PNG ? GUID_ContainerFormatPng : GUID_ContainerFormatJpeg,
                                         nullptr, pEncoder.GetAddressOf());
    if (FAILED(hr))
        return step("creating the encoder", hr);
    // The encoder must be bound to its stream before it can create a frame.
    hr = pEncoder->Initialize(pTarget, WICBitmapEncoderNoCache);
    if (FAILED(hr))
        return step("starting the encoder", hr);
    ComPtr<IWICBitmapFrameEncode> pFrame;
    ComPtr<IPropertyBag2> pOptions;
    hr = pEncoder->CreateNewFrame(pFrame.GetAddressOf(), pOptions.GetAddressOf());
    if (FAILED(hr))
        return step("creating the frame", hr);
    // The quality has to be in the property bag before the frame's Initialize below, which takes
    // the options over. PNG has no such option, so its bag is passed on untouched.
    if (format == IMAGE_FILE_JPEG && pOptions)
    {
        PROPBAG2 option = {};
        option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_R4;
        // WIC expects the quality as a float from 0 to 1: 85 becomes 0.85.
        value.fltVal = float(nQuality) / 100.0f;
        hr = pOptions->Write(1, &option, &value);
        if (FAILED(hr))
            return step("setting the quality", hr);
    }
    hr = pFrame->Initialize(pOptions.Get());
    if (FAILED(hr))
        return step("starting the frame", hr);
    hr = pFrame->SetSize(static_cast<UINT>(nWidth), static_cast<UINT>(nHeight));
    if (FAILED(hr))
        return step("setting the size", hr);
    // SetPixelFormat writes back the format the encoder settled on, which may differ from the one
    // asked for. Hence the comparison below: in another format WritePixels would misread the rows.
    WICPixelFormatGUID pixels = GUID_WICPixelFormat24bppBGR;
    hr = pFrame->SetPixelFormat(&pixels);
    if (FAILED(hr))
        return step("setting the pixel format", hr);
    if (pixels != GUID_WICPixelFormat24bppBGR)
        return step("agreeing on 24-bit BGR pixels", E_FAIL);
    // The rows are packed, with no padding to a 4-byte boundary: 641 pixels take 1923 bytes. The
    // buffer must hold nHeight such rows.
    const UINT cbRow = static_cast<UINT>(nWidth) * 3;
    hr = pFrame->WritePixels(static_cast<UINT>(nHeight), cbRow, static_cast<UINT>(topDownRows.size()),
                             const_cast<BYTE *>(topDownRows.data()));
    if (FAILED(hr))
        return step("writing the pixels", hr);
    // The frame must be committed before the encoder, and the image is complete only after both.
    hr = pFrame->Commit();
    if (FAILED(hr))
        return step("finishing the frame", hr);
    hr = pEncoder->Commit();
    if (FAILED(hr))
        return step("finishing the file", hr);
    return S_OK;
}

// The byte count of a JPEG of a busy 64x64 picture at that quality, in memory; 0 on failure.
uint64_t JpegSizeAt(IWICImagingFactory *pFactory, int32_t nQuality)
{
    // Noise gives the encoder detail to discard, so that the quality shows in the size; a flat
    // picture might compress alike at both settings. The fixed seed makes the picture the same in
    // each call, which leaves the quality as the only difference.
    std::vector<uint8_t> rows(64 * 64 * 3);
    uint32_t x = 12345;
    for (uint8_t &b : rows)
    {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    ComPtr<IStream> pMemory;
    // TRUE makes the stream free its memory when it is released.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, pMemory.GetAddressOf())))
        return 0;
    const char *pszStep = nullptr;
    if (FAILED(Encode(pFactory, pMemory.Get(), IMAGE_FILE_JPEG, rows, 64, 64, nQuality, &pszStep)))
        return 0;
    ULARGE_INTEGER end = {};
    LARGE_INTEGER zero = {};
    // Seeking to the end returns the new position, which is the number of bytes in the stream.
    if (FAILED(pMemory->Seek(zero, STREAM_SEEK_END, &end)))
        return 0;
    return end.QuadPart;
}
} // namespace

bool JpegEncoderTakesQuality()
{
    ComPtr<IWICImagingFactory> pFactory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void **>(pFactory.GetAddressOf()))))
        return false;
    const uint64_t cbLow = JpegSizeAt(pFactory.Get(), 10);
    const uint64_t cbHigh = JpegSizeAt(pFactory.Get(), 95);
    // A size of 0 means that the encoding failed, so a failed probe answers false rather than
    // counting as a difference.
    return cbLow != 0 && cbHigh != 0 && cbLow != cbHigh;
}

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
    // Encode takes every format but PNG for JPEG, so other values have to stop here, before a file
    // is created.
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
    // Encode sets this on each of its failing paths, so it is not null where fail reads it.
    const char *pszStep = nullptr;
    hr = Encode(pFactory.Get(), pStream.Get(), format, topDownRows, nWidth, nHeight, nQuality, &pszStep);
    if (FAILED(hr))
        return fail(pszStep, hr);
    return true;
}
