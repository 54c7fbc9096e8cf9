#include "GrabSession.h"

#include "CaptureDevices.h"
#include "HResultText.h"
#include "PngFile.h"
#include "PushSourceFilter.h"
#include "RawFrameFile.h"
#include "SourceMediaType.h"
#include "TestPattern.h"
#include "TypeDescription.h"

#include <cstdio>
#include <memory>

namespace
{
// GetSnapshot's longest wait for a frame while the graph runs; a failure that took about this
// long was the wait running out.
const ULONGLONG SNAPSHOT_WAIT_MS = 2500;
const DWORD STATE_WAIT_MS = 10000;

// The platform's Null Renderer; mingw's qedit.h does not declare it.
const CLSID CLSID_NullRendererFilter = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

void Progress(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::wstring Wide(const std::string &s)
{
    std::wstring w;
    for (char c : s)
        w += static_cast<WCHAR>(static_cast<unsigned char>(c));
    return w;
}

std::string FullPath(const std::string &path)
{
    char full[MAX_PATH * 2];
    const DWORD cch = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    return cch > 0 && cch < sizeof(full) ? std::string(full, cch) : path;
}

// The first output pin of the filter that offers video (a capture filter may also have a still
// or an audio pin).
ComPtr<IPin> FindVideoOutput(IBaseFilter *pFilter)
{
    ComPtr<IEnumPins> pEnum;
    if (FAILED(pFilter->EnumPins(pEnum.GetAddressOf())))
        return nullptr;
    ComPtr<IPin> pPin;
    ComPtr<IPin> pFirstOutput;
    while (pEnum->Next(1, pPin.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        PIN_DIRECTION dir;
        if (FAILED(pPin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT)
            continue;
        if (!pFirstOutput)
            pFirstOutput = pPin;
        ComPtr<IEnumMediaTypes> pTypes;
        if (FAILED(pPin->EnumMediaTypes(pTypes.GetAddressOf())))
            continue;
        AM_MEDIA_TYPE *pmt = nullptr;
        bool bVideo = false;
        while (!bVideo && pTypes->Next(1, &pmt, nullptr) == S_OK)
        {
            bVideo = pmt->majortype == MEDIATYPE_Video;
            DeleteMediaType(pmt);
        }
        if (bVideo)
            return pPin;
    }
    return pFirstOutput;
}

ComPtr<IPin> FindPinById(IBaseFilter *pFilter, const WCHAR *pwszId)
{
    ComPtr<IPin> pPin;
    if (FAILED(pFilter->FindPin(pwszId, pPin.GetAddressOf())))
        return nullptr;
    return pPin;
}

ComPtr<IPin> FindPinByDirection(IBaseFilter *pFilter, PIN_DIRECTION wanted)
{
    ComPtr<IEnumPins> pEnum;
    if (FAILED(pFilter->EnumPins(pEnum.GetAddressOf())))
        return nullptr;
    ComPtr<IPin> pPin;
    while (pEnum->Next(1, pPin.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == wanted)
            return pPin;
    }
    return nullptr;
}
} // namespace

CGrabSession::~CGrabSession()
{
    StopGraph();
}

bool CGrabSession::Fail(const std::string &message)
{
    std::fprintf(stderr, "qrxsnap-grab: error: %s\n", message.c_str());
    std::fflush(stderr);
    return false;
}

GrabExitCode CGrabSession::Run()
{
    if (!CreateGraph() || !AddSource() || !FindSourcePin())
        return GRAB_EXIT_FAILED;
    if (m_options.bListFormats)
        return ListSourceTypes() ? GRAB_EXIT_OK : GRAB_EXIT_FAILED;
    if (!AddSnapshotFilter() || !AddRenderer() || !Connect() || !Start())
        return GRAB_EXIT_FAILED;
    for (int32_t i = 1; i <= m_options.nCount; ++i)
    {
        if (!TakeSnapshot(i))
            return GRAB_EXIT_FAILED;
        if (i < m_options.nCount && m_options.nIntervalMs > 0)
            Sleep(static_cast<DWORD>(m_options.nIntervalMs));
    }
    StopGraph();
    return GRAB_EXIT_OK;
}

bool CGrabSession::CreateGraph()
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void **>(m_pGraph.GetAddressOf()));
    if (FAILED(hr))
        return Fail("cannot create the filter graph manager: " + HResultText(hr));
    hr = m_pGraph.As(&m_pControl);
    if (FAILED(hr))
        return Fail("the filter graph manager has no IMediaControl: " + HResultText(hr));
    return true;
}

bool CGrabSession::AddSource()
{
    return m_options.source == GRAB_SOURCE_DEVICE ? AddDevice() : AddBuiltInSource();
}

bool CGrabSession::AddBuiltInSource()
{
    const FrameFormat fmt = {m_options.format, m_options.nWidth, m_options.nHeight};
    std::unique_ptr<CFrameProducer> pProducer;
    if (m_options.source == GRAB_SOURCE_RAW)
    {
        std::unique_ptr<CRawFrameFile> pRaw(new (std::nothrow) CRawFrameFile);
        if (!pRaw)
            return Fail("out of memory");
        std::string error;
        if (!pRaw->Open(m_options.rawPath, fmt, &error))
            return Fail(error);
        m_sourceName = "raw file " + m_options.rawPath + " (" + std::to_string(pRaw->FrameCount()) + " " +
                       LayoutName(fmt.code) + " frames of " + std::to_string(fmt.nWidth) + "x" +
                       std::to_string(fmt.nHeight) + ")";
        pProducer = std::move(pRaw);
    }
    else
    {
        pProducer.reset(new (std::nothrow) CTestPattern(fmt.code, fmt.nWidth, fmt.nHeight));
        if (!pProducer)
            return Fail("out of memory");
        m_sourceName = "built-in colour bars " + std::to_string(fmt.nWidth) + "x" + std::to_string(fmt.nHeight);
    }
    HRESULT hr = CPushSourceFilter::Create(std::move(pProducer), m_options.nFramesPerSecond, m_options.nFrameLimit,
                                           m_pSource.GetAddressOf());
    if (FAILED(hr))
        return Fail("cannot create the source filter: " + HResultText(hr));
    hr = m_pGraph->AddFilter(m_pSource.Get(), m_options.source == GRAB_SOURCE_RAW ? L"Raw frames" : L"Colour bars");
    if (FAILED(hr))
        return Fail("cannot add the source to the graph: " + HResultText(hr));
    Progress("source: " + m_sourceName);
    return true;
}

bool CGrabSession::AddDevice()
{
    std::vector<CaptureDevice> devices;
    HRESULT hr = ListVideoInputDevices(&devices);
    if (FAILED(hr))
        return Fail("cannot list the system's video input devices: " + HResultText(hr));
    const std::string which = "--device " + std::to_string(m_options.nDevice);
    if (devices.empty())
        return Fail(which + ": no video capture device found: the system's video input category lists none");
    if (m_options.nDevice >= static_cast<int32_t>(devices.size()))
    {
        std::string list;
        for (size_t i = 0; i < devices.size(); ++i)
            list += (i ? ", " : "") + std::to_string(i) + " \"" + devices[i].name + "\"";
        return Fail(which + ": the video input category lists " + std::to_string(devices.size()) + " device" +
                    (devices.size() == 1 ? "" : "s") + ": " + list);
    }
    const CaptureDevice &device = devices[size_t(m_options.nDevice)];
    hr = device.pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                       reinterpret_cast<void **>(m_pSource.GetAddressOf()));
    if (FAILED(hr))
        return Fail("cannot open video capture device " + std::to_string(m_options.nDevice) + " \"" + device.name +
                    "\": " + HResultText(hr));
    hr = m_pGraph->AddFilter(m_pSource.Get(), Wide(device.name).c_str());
    if (FAILED(hr))
        return Fail("cannot add video capture device \"" + device.name + "\" to the graph: " + HResultText(hr));
    m_sourceName = "video capture device " + std::to_string(m_options.nDevice) + " \"" + device.name + "\"";
    Progress("source: " + m_sourceName);
    return true;
}

bool CGrabSession::FindSourcePin()
{
    m_pSourcePin = FindVideoOutput(m_pSource.Get());
    if (!m_pSourcePin)
        return Fail(m_sourceName + " has no output pin");
    ComPtr<IEnumMediaTypes> pEnum;
    HRESULT hr = m_pSourcePin->EnumMediaTypes(pEnum.GetAddressOf());
    if (FAILED(hr))
        return Fail("cannot list the media types of " + m_sourceName + ": " + HResultText(hr));
    AM_MEDIA_TYPE *pmt = nullptr;
    while (pEnum->Next(1, &pmt, nullptr) == S_OK)
    {
        m_sourceTypes.emplace_back(*pmt);
        DeleteMediaType(pmt);
    }
    if (m_options.nForce >= static_cast<int32_t>(m_sourceTypes.size()))
        return Fail("--force " + std::to_string(m_options.nForce) + ": " + m_sourceName + " offers " +
                    std::to_string(m_sourceTypes.size()) + " media type" + (m_sourceTypes.size() == 1 ? "" : "s") +
                    (m_sourceTypes.empty() ? "" : ", numbered 0 to " + std::to_string(m_sourceTypes.size() - 1)) +
                    " (see --list-formats)");
    return true;
}

bool CGrabSession::ListSourceTypes()
{
    Progress("media types offered by " + m_sourceName + ":");
    for (size_t i = 0; i < m_sourceTypes.size(); ++i)
        Progress(std::to_string(i) + ": " + DescribeSourceType(m_sourceTypes[i]));
    if (m_sourceTypes.empty())
        Progress("(none)");
    return true;
}

bool CGrabSession::AddSnapshotFilter()
{
    std::string error;
    if (m_options.modulePath.empty())
    {
        if (!m_module.CreateRegistered(&m_pSnapshotFilter, &error))
            return Fail(error);
        Progress("filter: \"Tarvessen Zemvo SnapShot\" (registered)");
    }
    else
    {
        if (!m_module.CreateFromFile(m_options.modulePath, &m_pSnapshotFilter, &error))
            return Fail(error);
        Progress("filter: \"Tarvessen Zemvo SnapShot\" from " + m_options.modulePath);
    }
    HRESULT hr = m_pSnapshotFilter.As(&m_pSnapshot);
    if (FAILED(hr))
        return Fail("the filter has no ISnapshotControl: " + HResultText(hr));
    hr = m_pGraph->AddFilter(m_pSnapshotFilter.Get(), L"Tarvessen Zemvo SnapShot");
    if (FAILED(hr))
        return Fail("cannot add the filter to the graph: " + HResultText(hr));

    if (m_options.nForce >= 0)
    {
        const CMediaType &mt = m_sourceTypes[size_t(m_options.nForce)];
        // Before anything is connected, so that no neighbour is asked and the filter's input
        // connects only with this type.
        hr = m_pSnapshot->SetFormat(&mt);
        if (FAILED(hr))
            return Fail("SetFormat refused media type " + std::to_string(m_options.nForce) + " (" +
                        DescribeSourceType(mt) + "): " + HResultText(hr));
        Progress("forced input type " + std::to_string(m_options.nForce) + ": " + DescribeSourceType(mt));
    }
    return true;
}

bool CGrabSession::AddRenderer()
{
    HRESULT hr = CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void **>(m_pRenderer.GetAddressOf()));
    if (FAILED(hr))
        return Fail("cannot create the Null Renderer: " + HResultText(hr));
    hr = m_pGraph->AddFilter(m_pRenderer.Get(), L"Null Renderer");
    if (FAILED(hr))
        return Fail("cannot add the Null Renderer to the graph: " + HResultText(hr));
    return true;
}

bool CGrabSession::Connect()
{
    ComPtr<IPin> pIn = FindPinById(m_pSnapshotFilter.Get(), L"In");
    ComPtr<IPin> pOut = FindPinById(m_pSnapshotFilter.Get(), L"Out");
    ComPtr<IPin> pRendererIn = FindPinByDirection(m_pRenderer.Get(), PINDIR_INPUT);
    if (!pIn || !pOut)
        return Fail("the filter has no pins \"In\" and \"Out\"");
    if (!pRendererIn)
        return Fail("the Null Renderer has no input pin");
    HRESULT hr = m_pGraph->ConnectDirect(m_pSourcePin.Get(), pIn.Get(), nullptr);
    if (FAILED(hr))
        return Fail("cannot connect " + m_sourceName + " to the filter's input: " + HResultText(hr) +
                    (m_options.nForce >= 0 ? " (the forced type was refused)"
                                           : " (the filter takes RGB24, RGB32, YUY2 and YV12 video)"));
    hr = m_pGraph->ConnectDirect(pOut.Get(), pRendererIn.Get(), nullptr);
    if (FAILED(hr))
        return Fail("cannot connect the filter's output to the Null Renderer: " + HResultText(hr));

    CMediaType mt;
    hr = pIn->ConnectionMediaType(&mt);
    if (FAILED(hr))
        return Fail("the filter's input reports no connection type: " + HResultText(hr));
    FrameFormat fmt;
    int32_t nBitmapHeight = 0;
    if (!ReadFrameFormat(mt, &fmt, &nBitmapHeight))
        return Fail("the filter's input is connected with a type the tool cannot read: " + DescribeSourceType(mt));
    m_inputCode = fmt.code;
    m_rowOrder = SnapshotRowOrder(fmt.code, nBitmapHeight);
    Progress("connected: " + DescribeSourceType(mt));
    return true;
}

bool CGrabSession::Start()
{
    Progress(m_options.bPaused ? "pausing the graph" : "running the graph");
    HRESULT hr = m_options.bPaused ? m_pControl->Pause() : m_pControl->Run();
    m_bStarted = true;
    if (FAILED(hr))
        return Fail(std::string(m_options.bPaused ? "cannot pause" : "cannot run") + " the graph: " +
                    HResultText(hr));
    OAFilterState state = State_Stopped;
    hr = m_pControl->GetState(STATE_WAIT_MS, &state);
    if (hr == VFW_S_STATE_INTERMEDIATE)
        return Fail("the graph did not finish changing state within " + std::to_string(STATE_WAIT_MS / 1000) +
                    " s: no frame reached the renderer");
    if (FAILED(hr))
        return Fail("the graph failed to change state: " + HResultText(hr));
    return true;
}

bool CGrabSession::TakeSnapshot(int32_t i)
{
    const std::string which =
        "snapshot " + std::to_string(i) + (m_options.nCount > 1 ? " of " + std::to_string(m_options.nCount) : "");
    LONG nWidth = 0;
    LONG nHeight = 0;
    HRESULT hr = m_pSnapshot->GetVideoSize(&nWidth, &nHeight);
    if (FAILED(hr) || nWidth <= 0 || nHeight <= 0)
        return Fail(which + ": the filter reports no video size: " + HResultText(hr));
    LONG cbImage = 0;
    hr = m_pSnapshot->GetSnapshot(&cbImage, nullptr);
    if (FAILED(hr))
        return Fail(which + ": the filter reports no image size: " + HResultText(hr));
    if (int64_t(cbImage) != int64_t(nWidth) * nHeight * 3)
        return Fail(which + ": the image size " + std::to_string(cbImage) + " is not " + std::to_string(nWidth) +
                    " x " + std::to_string(nHeight) + " x 3 bytes");
    std::vector<uint8_t> image;
    try
    {
        image.assign(size_t(cbImage), 0);
    }
    catch (...)
    {
        return Fail(which + ": out of memory for " + std::to_string(cbImage) + " bytes");
    }

    Progress(which + ": waiting for " + (m_options.bPaused ? "the paused frame" : "the next frame"));
    const ULONGLONG tStart = GetTickCount64();
    LONG cbCapacity = cbImage;
    hr = m_pSnapshot->GetSnapshot(&cbCapacity, image.data());
    const ULONGLONG msTaken = GetTickCount64() - tStart;
    if (FAILED(hr))
    {
        if (!m_options.bPaused && msTaken + 100 >= SNAPSHOT_WAIT_MS)
        {
            char code[16];
            std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(hr));
            return Fail(which + " timed out: no frame reached the filter within " + std::to_string(SNAPSHOT_WAIT_MS) +
                        " ms (GetSnapshot returned " + code + ")");
        }
        return Fail(which + " failed: " + HResultText(hr) +
                    (m_options.bPaused ? " (no frame had reached the paused filter)" : ""));
    }
    const std::string path = NumberedOutputPath(m_options.outputPath, i, m_options.nCount);
    if (!WriteImage(path, image, nWidth, nHeight))
        return false;
    Progress("wrote " + FullPath(path) + " (" + std::to_string(nWidth) + "x" + std::to_string(nHeight) + ", from " +
             LayoutName(m_inputCode) + " frames, " +
             (IsPngPath(path) ? std::string("PNG")
                              : std::string("BMP with ") + (m_rowOrder == ROWS_BOTTOM_UP ? "bottom-up" : "top-down") +
                                    " rows") +
             ")");
    return true;
}

bool CGrabSession::WriteImage(const std::string &path, const std::vector<uint8_t> &image, int32_t nWidth,
                              int32_t nHeight)
{
    std::string error;
    if (IsPngPath(path))
    {
        if (!WritePngFile(path, TopDownRows(image.data(), nWidth, nHeight, m_rowOrder), nWidth, nHeight, &error))
            return Fail(error);
        return true;
    }
    std::vector<uint8_t> file;
    if (!BuildBmpFile(image.data(), nWidth, nHeight, m_rowOrder, &file))
        return Fail("an image of " + std::to_string(nWidth) + "x" + std::to_string(nHeight) + " does not fit a BMP file");
    if (!WriteWholeFile(path, file, &error))
        return Fail(error);
    return true;
}

void CGrabSession::StopGraph()
{
    if (m_bStarted && m_pControl)
    {
        m_pControl->Stop();
        m_bStarted = false;
    }
}
