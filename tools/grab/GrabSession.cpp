#include "GrabSession.h"

#include "CaptureDevices.h"
#include "HResultText.h"
#include "MjpgPattern.h"
#include "OutputName.h"
#include "PushSourceFilter.h"
#include "RawFrameFile.h"
#include "SnapshotRecord.h"
#include "SourceMediaType.h"
#include "TestPattern.h"
#include "TypeDescription.h"
#include "WicImageFile.h"

#include <cctype>
#include <cstdio>
#include <memory>

namespace
{
const DWORD STATE_WAIT_MS = 10000;

// The platform's Null Renderer; mingw's qedit.h does not declare it.
const CLSID CLSID_NullRendererFilter = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

std::string Utf8FromAnsi(const std::string &s)
{
    const int cch = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    if (cch <= 1)
        return std::string();
    std::wstring w(size_t(cch), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], cch);
    return Utf8(w.c_str());
}

// The row order a BMP file gets: the one asked for, else the snapshot's own.
ImageRowOrder StoredRowOrder(GrabRowOrder wanted, ImageRowOrder taken)
{
    if (wanted == GRAB_ROWS_TOP_DOWN)
        return ROWS_TOP_DOWN;
    if (wanted == GRAB_ROWS_BOTTOM_UP)
        return ROWS_BOTTOM_UP;
    return taken;
}

// The SNAPSHOT_COLOUR_* value of --color and --range; 0, the filter's own mode, when neither
// is given. A matrix without a range is limited range, as video is unless it says otherwise.
uint32_t ColourModeOf(GrabColorMode color, GrabColorRange range)
{
    const bool bFull = range == GRAB_RANGE_FULL;
    switch (color)
    {
    case GRAB_COLOR_AS_SPECIFIED:
        return SNAPSHOT_COLOUR_AS_SPECIFIED;
    case GRAB_COLOR_BT601:
        return bFull ? SNAPSHOT_COLOUR_BT601_FULL : SNAPSHOT_COLOUR_BT601_LIMITED;
    case GRAB_COLOR_BT709:
        return bFull ? SNAPSHOT_COLOUR_BT709_FULL : SNAPSHOT_COLOUR_BT709_LIMITED;
    case GRAB_COLOR_AUTO:
        // What the stream's VIDEOINFOHEADER2 names; the rest from BT.601 of the range asked for,
        // or as specified when no range was.
        if (range == GRAB_RANGE_DEFAULT)
            return SNAPSHOT_COLOUR_AUTO;
        return SNAPSHOT_COLOUR_AUTO | (bFull ? SNAPSHOT_COLOUR_BT601_FULL : SNAPSHOT_COLOUR_BT601_LIMITED);
    case GRAB_COLOR_DEFAULT:
        break;
    }
    return 0;
}

bool SameNameIgnoringCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string DeviceList(const std::vector<CaptureDevice> &devices)
{
    std::string list = "the video input category lists " + std::to_string(devices.size()) + " device" +
                       (devices.size() == 1 ? "" : "s") + ": ";
    for (size_t i = 0; i < devices.size(); ++i)
        list += (i ? ", " : "") + std::to_string(i) + " \"" + devices[i].name + "\"";
    return list;
}

// The device that --device NAME means: the one of exactly that name, else the one whose name
// differs only in letter case; -1 with the reason when there is none or more than one.
int FindDeviceByName(const std::vector<CaptureDevice> &devices, const std::string &name, std::string *pProblem)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        std::vector<int> found;
        for (size_t i = 0; i < devices.size(); ++i)
        {
            if (pass == 0 ? devices[i].name == name : SameNameIgnoringCase(devices[i].name, name))
                found.push_back(static_cast<int>(i));
        }
        if (found.size() == 1)
            return found[0];
        if (found.size() > 1)
        {
            *pProblem = std::to_string(found.size()) + " devices have that name (" + std::to_string(found[0]) +
                        " and " + std::to_string(found[1]) + "): choose one with --device N";
            return -1;
        }
    }
    *pProblem = "no video input device has that name; " + DeviceList(devices);
    return -1;
}

std::wstring WideFromUtf8(const std::string &s)
{
    const int cch = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    if (cch <= 1)
        return std::wstring();
    std::wstring w(size_t(cch - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], cch);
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

void CGrabSession::Say(const std::string &line) const
{
    std::FILE *pStream = m_options.bJson ? stderr : stdout;
    std::fprintf(pStream, "%s\n", line.c_str());
    std::fflush(pStream);
}

bool CGrabSession::Fail(const std::string &message)
{
    std::fprintf(stderr, "qrxsnap-grab: error: %s\n", message.c_str());
    std::fflush(stderr);
    return false;
}

bool CGrabSession::FailUsage(const std::string &message)
{
    m_bUsageError = true;
    return Fail(message);
}

GrabExitCode CGrabSession::Run()
{
    if (m_options.bListDevices)
        return ListDevices() ? GRAB_EXIT_OK : GRAB_EXIT_FAILED;
    if (!CreateGraph() || !AddSource() || !FindSourcePin())
        return GRAB_EXIT_FAILED;
    if (m_options.bListFormats)
        return ListSourceTypes() ? GRAB_EXIT_OK : GRAB_EXIT_FAILED;
    if (!AddSnapshotFilter() || !AddRenderer() || !Connect() || !Start())
        return m_bUsageError ? GRAB_EXIT_USAGE : GRAB_EXIT_FAILED;
    TakeResult result = WarmUp();
    int32_t cWritten = 0;
    for (int32_t i = 1; result == TAKE_OK && i <= m_options.nCount; ++i)
    {
        result = TakeSnapshot(i);
        if (result != TAKE_OK)
            break;
        ++cWritten;
        if (i < m_options.nCount && (WaitUnlessInterrupted(m_options.nIntervalMs) || m_interrupt.Requested()))
            result = TAKE_CANCELLED;
    }
    StopGraph();
    if (result == TAKE_CANCELLED && cWritten < m_options.nCount)
    {
        Fail("interrupted: " + std::to_string(cWritten) + " of " + std::to_string(m_options.nCount) + " image" +
             (m_options.nCount == 1 ? "" : "s") + " written");
        return GRAB_EXIT_FAILED;
    }
    return result == TAKE_FAILED ? GRAB_EXIT_FAILED : GRAB_EXIT_OK;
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
    if (fmt.code == INPUT_FORMAT_MJPG)
    {
        std::string error;
        pProducer = OpenMjpgSource(m_options, &m_sourceName, &error);
        if (!pProducer)
            return Fail(error);
    }
    else if (m_options.source == GRAB_SOURCE_RAW)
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
    Say("source: " + m_sourceName);
    return true;
}

bool CGrabSession::AddDevice()
{
    std::vector<CaptureDevice> devices;
    HRESULT hr = ListVideoInputDevices(&devices);
    if (FAILED(hr))
        return Fail("cannot list the system's video input devices: " + HResultText(hr));
    const bool bByName = !m_options.deviceName.empty();
    const std::string name = bByName ? Utf8FromAnsi(m_options.deviceName) : std::string();
    const std::string which = bByName ? "--device \"" + name + "\"" : "--device " + std::to_string(m_options.nDevice);
    if (devices.empty())
        return Fail(which + ": no video capture device found: the system's video input category lists none");
    int index = m_options.nDevice;
    if (bByName)
    {
        std::string problem;
        index = FindDeviceByName(devices, name, &problem);
        if (index < 0)
            return Fail(which + ": " + problem);
    }
    else if (index >= static_cast<int>(devices.size()))
        return Fail(which + ": " + DeviceList(devices));
    const CaptureDevice &device = devices[size_t(index)];
    hr = device.pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                       reinterpret_cast<void **>(m_pSource.GetAddressOf()));
    if (FAILED(hr))
        return Fail("cannot open video capture device " + std::to_string(index) + " \"" + device.name +
                    "\": " + HResultText(hr));
    hr = m_pGraph->AddFilter(m_pSource.Get(), WideFromUtf8(device.name).c_str());
    if (FAILED(hr))
        return Fail("cannot add video capture device \"" + device.name + "\" to the graph: " + HResultText(hr));
    m_sourceName = "video capture device " + std::to_string(index) + " \"" + device.name + "\"";
    Say("source: " + m_sourceName);
    return true;
}

bool CGrabSession::ListDevices()
{
    std::vector<CaptureDevice> devices;
    HRESULT hr = ListVideoInputDevices(&devices);
    if (FAILED(hr))
        return Fail("cannot list the system's video input devices: " + HResultText(hr));
    Say("video input devices:");
    if (devices.empty())
        Say("(none)");
    for (size_t i = 0; i < devices.size(); ++i)
    {
        Say(std::to_string(i) + ": " + devices[i].name);
        ComPtr<IBaseFilter> pFilter;
        hr = devices[i].pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                               reinterpret_cast<void **>(pFilter.GetAddressOf()));
        if (FAILED(hr))
        {
            Say("    cannot be opened: " + HResultText(hr));
            continue;
        }
        ComPtr<IPin> pPin = FindVideoOutput(pFilter.Get());
        ComPtr<IEnumMediaTypes> pEnum;
        if (!pPin || FAILED(pPin->EnumMediaTypes(pEnum.GetAddressOf())))
        {
            Say("    (no output pin with media types)");
            continue;
        }
        AM_MEDIA_TYPE *pmt = nullptr;
        int n = 0;
        while (pEnum->Next(1, &pmt, nullptr) == S_OK)
        {
            Say("    " + std::to_string(n++) + ": " + DescribeSourceType(*pmt));
            DeleteMediaType(pmt);
        }
        if (n == 0)
            Say("    (no media types)");
    }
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
    Say("media types offered by " + m_sourceName + ":");
    for (size_t i = 0; i < m_sourceTypes.size(); ++i)
        Say(std::to_string(i) + ": " + DescribeSourceType(m_sourceTypes[i]));
    if (m_sourceTypes.empty())
        Say("(none)");
    return true;
}

bool CGrabSession::AddSnapshotFilter()
{
    std::string error;
    if (m_options.modulePath.empty())
    {
        if (!m_module.CreateRegistered(&m_pSnapshotFilter, &error))
            return Fail(error);
        Say("filter: \"Tarvessen Zemvo SnapShot\" (registered)");
    }
    else
    {
        if (!m_module.CreateFromFile(m_options.modulePath, &m_pSnapshotFilter, &error))
            return Fail(error);
        Say("filter: \"Tarvessen Zemvo SnapShot\" from " + m_options.modulePath);
    }
    HRESULT hr = m_pSnapshotFilter.As(&m_pSnapshot);
    if (FAILED(hr))
        return Fail("the filter has no ISnapshotControl: " + HResultText(hr));
    hr = CSnapshotTaker::Create(m_pSnapshotFilter.Get(), &m_pTaker);
    if (FAILED(hr))
        return Fail("the filter has no snapshot interface the tool knows: " + HResultText(hr));
    if (m_options.bVerbose)
        Say(std::string("snapshot interface: ") + m_pTaker->InterfaceName());
    if (!RefuseUnsupportedOptions())
        return false;
    // BMP files keep the bottom-up rows of a DIB unless told otherwise; PNG and JPEG rows are
    // stored top row first, so the image is asked for that way and needs no turning.
    const bool bBmp = ImageFileFormatOf(m_options.outputPath) == IMAGE_FILE_BMP;
    if (m_options.rows == GRAB_ROWS_TOP_DOWN || (m_options.rows == GRAB_ROWS_AS_TAKEN && !bBmp))
        m_pTaker->SetWantedRowOrder(ROWS_TOP_DOWN);
    else
        m_pTaker->SetWantedRowOrder(ROWS_BOTTOM_UP);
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
        Say("forced input type " + std::to_string(m_options.nForce) + ": " + DescribeSourceType(mt));
    }
    return true;
}

bool CGrabSession::RefuseUnsupportedOptions()
{
    const std::string only = std::string("the filter offers only ") + m_pTaker->InterfaceName();
    if (m_options.bTimeoutGiven && m_options.nTimeoutMs < GRAB_SNAPSHOT_WAIT_MS && !m_pTaker->KeepsShortTimeouts())
        return FailUsage("--timeout " + std::to_string(m_options.nTimeoutMs) + ": " + only + ", which waits up to " +
                         std::to_string(GRAB_SNAPSHOT_WAIT_MS) +
                         " ms for a frame and cannot be cut short; expected 2500 or more");
    if (!m_options.rawOutPath.empty() && !m_pTaker->GivesRawFrames())
        return FailUsage("--raw-out needs ISnapshotControl2 for the frame's own bytes; " + only);
    if (!m_pTaker->SetColourMode(ColourModeOf(m_options.color, m_options.range)))
        return FailUsage(std::string(m_options.color != GRAB_COLOR_DEFAULT ? "--color" : "--range") +
                         ": not supported by this filter (" + m_pTaker->InterfaceName() + " has no colour modes)");
    std::string error;
    const bool bAllLayouts = m_pTaker->AcceptAllLayouts(&error);
    if (!error.empty())
        return Fail(error);
    InputFormatCode four = INPUT_FORMAT_NONE;
    if (!bAllLayouts && m_options.source != GRAB_SOURCE_DEVICE && !ParseLayoutName(LayoutName(m_options.format), &four))
        return FailUsage(std::string("--format ") + LayoutName(m_options.format) +
                         ": the filter takes it only when asked to through ISnapshotControl2; " + only +
                         " (expected YUY2, YV12, RGB24 or RGB32)");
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
    CMediaType mt;
    hr = pIn->ConnectionMediaType(&mt);
    if (FAILED(hr))
        return Fail("the filter's input reports no connection type: " + HResultText(hr));
    // Frames pass through unchanged, so the output carries the input's type; naming it keeps
    // the renderer from choosing another one that the input would have to reconnect with.
    hr = m_pGraph->ConnectDirect(pOut.Get(), pRendererIn.Get(), &mt);
    if (FAILED(hr))
        return Fail("cannot connect the filter's output to the Null Renderer: " + HResultText(hr));
    CMediaType mtAfter;
    if (FAILED(pIn->ConnectionMediaType(&mtAfter)))
        return Fail("connecting the filter's output disconnected its input");
    FrameFormat fmt;
    int32_t nBitmapHeight = 0;
    if (!ReadFrameFormat(mt, &fmt, &nBitmapHeight))
        return Fail("the filter's input is connected with a type the tool cannot read: " + DescribeSourceType(mt));
    m_inputCode = fmt.code;
    m_pTaker->SetInputLayout(fmt.code, nBitmapHeight);
    m_inputType = DescribeSourceType(mt);
    Say("connected: " + m_inputType);
    return true;
}

bool CGrabSession::Start()
{
    {
        // Snapshots need no presentation times: without a clock the renderer takes each sample as
        // it comes instead of holding it until its time, so a source never runs out of buffers
        // waiting for the renderer, and a Stop never finds one of them still asked for.
        ComPtr<IMediaFilter> pMediaFilter;
        if (SUCCEEDED(m_pGraph.As(&pMediaFilter)))
            pMediaFilter->SetSyncSource(nullptr);
    }
    Say(m_options.bPaused ? "pausing the graph" : "running the graph");
    HRESULT hr = m_options.bPaused ? m_pControl->Pause() : m_pControl->Run();
    m_bStarted = true;
    if (FAILED(hr))
        return Fail(std::string(m_options.bPaused ? "cannot pause" : "cannot run") + " the graph: " + HResultText(hr));
    OAFilterState state = State_Stopped;
    hr = m_pControl->GetState(STATE_WAIT_MS, &state);
    if (hr == VFW_S_STATE_INTERMEDIATE)
        return Fail("the graph did not finish changing state within " + std::to_string(STATE_WAIT_MS / 1000) +
                    " s: no frame reached the renderer");
    if (FAILED(hr))
        return Fail("the graph failed to change state: " + HResultText(hr));
    if (m_options.bPaused && hr == VFW_S_CANT_CUE)
        return PauseLiveSource();
    return true;
}

bool CGrabSession::PauseLiveSource()
{
    // A live source sends nothing while paused, so no frame would be there to take: run until
    // the filter has seen one (a snapshot while running waits for it), then pause.
    Say("live source: running until a frame has passed, then pausing");
    HRESULT hr = m_pControl->Run();
    OAFilterState state = State_Stopped;
    if (SUCCEEDED(hr))
        hr = m_pControl->GetState(STATE_WAIT_MS, &state);
    if (FAILED(hr))
        return Fail("cannot run the graph: " + HResultText(hr));
    TakenSnapshot shot;
    std::string error;
    if (m_pTaker->Take("the first frame", true, m_options.nTimeoutMs, nullptr, &shot, &error) != TAKE_OK)
        return Fail("no frame reached the filter from the live source: " + error);
    hr = m_pControl->Pause();
    if (SUCCEEDED(hr))
        hr = m_pControl->GetState(STATE_WAIT_MS, &state);
    if (FAILED(hr))
        return Fail("cannot pause the graph: " + HResultText(hr));
    return true;
}

bool CGrabSession::WaitUnlessInterrupted(int32_t ms)
{
    if (ms <= 0)
        return false;
    if (!m_interrupt.Event())
    {
        Sleep(static_cast<DWORD>(ms));
        return false;
    }
    return WaitForSingleObject(m_interrupt.Event(), static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

TakeResult CGrabSession::WarmUp()
{
    // The built-in and raw sources stamp stream times themselves; a device without the graph's
    // clock may stamp none, which no warm-up by time could then get past, so the tool waits.
    const bool bTimedSource = m_options.source != GRAB_SOURCE_DEVICE;
    if (m_pTaker->WarmsUpInCall() && (bTimedSource || m_options.nWarmupMs == 0))
    {
        // The filter counts the frames and reads their times itself, so the first snapshot is
        // the first frame past the warm-up, however late the tool asks.
        if (m_options.nWarmupMs > 0)
            Say("warming up for " + std::to_string(m_options.nWarmupMs) + " ms: the first snapshot is of a frame " +
                std::to_string(m_options.nWarmupMs) + " ms or more into the stream");
        if (m_options.nSkip > 0 && m_options.bVerbose)
            Say("skipping " + std::to_string(m_options.nSkip) + " frames in the filter");
        m_pTaker->SetWarmUp(m_options.nSkip, m_options.nWarmupMs);
        return m_interrupt.Requested() ? TAKE_CANCELLED : TAKE_OK;
    }
    if (m_options.nWarmupMs > 0)
    {
        Say("warming up for " + std::to_string(m_options.nWarmupMs) + " ms");
        if (WaitUnlessInterrupted(m_options.nWarmupMs))
            return TAKE_CANCELLED;
    }
    for (int32_t k = 1; k <= m_options.nSkip; ++k)
    {
        const std::string which = "skipped snapshot " + std::to_string(k) + " of " + std::to_string(m_options.nSkip);
        TakenSnapshot shot;
        std::string error;
        const TakeResult result = m_pTaker->Take(which, true, m_options.nTimeoutMs, m_interrupt.Event(), &shot, &error);
        if (result == TAKE_FAILED)
            Fail(error);
        if (result != TAKE_OK)
            return result;
        if (m_options.bVerbose)
            Say(which + ": dropped");
    }
    return m_interrupt.Requested() ? TAKE_CANCELLED : TAKE_OK;
}

TakeResult CGrabSession::TakeSnapshot(int32_t i)
{
    const std::string which =
        "snapshot " + std::to_string(i) + (m_options.nCount > 1 ? " of " + std::to_string(m_options.nCount) : "");
    Say(which + ": waiting for " + (m_options.bPaused ? "the paused frame" : "the next frame"));
    TakenSnapshot shot;
    std::string error;
    const TakeResult result =
        m_pTaker->Take(which, !m_options.bPaused, m_options.nTimeoutMs, m_interrupt.Event(), &shot, &error);
    if (result == TAKE_FAILED)
        Fail(error);
    if (result != TAKE_OK)
        return result;

    SYSTEMTIME now;
    GetLocalTime(&now);
    const NameTime when = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    const std::string path = OutputPathFor(m_options.outputPath, i, m_options.nCount, when);
    if (path == m_previousPath)
    {
        Fail(which + ": the name pattern gives \"" + path +
             "\" again, which would replace the image before (use %d, or a longer --interval with %T)");
        return TAKE_FAILED;
    }
    m_previousPath = path;
    if (!WriteImage(path, shot))
        return TAKE_FAILED;
    if (!m_options.rawOutPath.empty() && !WriteRawFrame(which, i, when, shot))
        return TAKE_FAILED;

    const ImageFileFormat format = ImageFileFormatOf(path);
    const ImageRowOrder stored = StoredRowOrder(m_options.rows, shot.order);
    std::string kind = ImageFileFormatName(format);
    if (format == IMAGE_FILE_BMP)
        kind += std::string(" with ") + (stored == ROWS_BOTTOM_UP ? "bottom-up" : "top-down") + " rows";
    else if (format == IMAGE_FILE_JPEG)
        kind += ", quality " + std::to_string(m_options.nQuality);
    const std::string fullPath = FullPath(path);
    Say("wrote " + fullPath + " (" + std::to_string(shot.nWidth) + "x" + std::to_string(shot.nHeight) + ", from " +
        LayoutName(m_inputCode) + " frames, " + kind + ")");

    SnapshotRecord record;
    record.nNumber = i;
    record.nCount = m_options.nCount;
    record.path = Utf8FromAnsi(fullPath);
    record.nWidth = shot.nWidth;
    record.nHeight = shot.nHeight;
    record.format = ImageFileFormatName(format);
    record.bFrameKnown = shot.bFrameKnown;
    record.nFrame = shot.nFrame;
    record.bTimesKnown = shot.bTimesKnown;
    record.tStart = shot.tStart;
    record.tStop = shot.tStop;
    record.inputType = m_inputType;
    record.interfaceName = m_pTaker->InterfaceName();
    std::fprintf(stderr, "qrxsnap-grab: %s\n", SnapshotProgressLine(record).c_str());
    std::fflush(stderr);
    if (m_options.bJson)
    {
        std::fprintf(stdout, "%s\n", SnapshotJsonLine(record).c_str());
        std::fflush(stdout);
    }
    return TAKE_OK;
}

bool CGrabSession::WriteRawFrame(const std::string &which, int32_t i, const NameTime &when, const TakenSnapshot &shot)
{
    TakenRawFrame raw;
    std::string error;
    if (m_pTaker->TakeRaw(which, &raw, &error) != TAKE_OK)
        return Fail(error);
    // The raw frame is the most recent one when asked for, right after the image; a frame that
    // passed in between makes it a newer one, which its text file and this note say.
    if (shot.bFrameKnown && raw.nFrame != shot.nFrame)
        Say(which + ": the raw frame is frame " + std::to_string(raw.nFrame) + ", the image's frame " +
            std::to_string(shot.nFrame) + " had been replaced");
    const std::string path = OutputPathFor(m_options.rawOutPath, i, m_options.nCount, when);
    const std::string text = "subtype " + raw.subtype + "\nwidth " + std::to_string(raw.nWidth) + "\nheight " +
                             std::to_string(raw.nHeight) + "\nbytes " + std::to_string(raw.bytes.size()) + "\nframe " +
                             std::to_string(raw.nFrame) + "\ntype " + raw.typeText + "\n";
    const std::vector<uint8_t> textBytes(text.begin(), text.end());
    // Each under a temporary name and renamed when whole, as the image is.
    const std::pair<std::string, const std::vector<uint8_t> *> files[] = {{path, &raw.bytes},
                                                                          {path + ".txt", &textBytes}};
    for (const auto &file : files)
    {
        const std::string temp = file.first + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
        if (!WriteWholeFile(temp, *file.second, &error))
        {
            DeleteFileA(temp.c_str());
            return Fail(error);
        }
        if (!MoveFileExA(temp.c_str(), file.first.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        {
            const DWORD dwError = GetLastError();
            DeleteFileA(temp.c_str());
            return Fail("cannot rename " + temp + " to " + file.first + ": " +
                        HResultText(HRESULT_FROM_WIN32(dwError)));
        }
    }
    Say("wrote " + FullPath(path) + " (frame " + std::to_string(raw.nFrame) + ", " + raw.subtype + ", " +
        std::to_string(raw.bytes.size()) + " bytes) and " + FullPath(path + ".txt"));
    return true;
}

bool CGrabSession::WriteImage(const std::string &path, const TakenSnapshot &shot)
{
    // Written under a name of its own and renamed when whole, so that an interrupted or failed
    // write never leaves a part of an image under the name asked for.
    const std::string temp = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    const ImageFileFormat format = ImageFileFormatOf(path);
    std::string error;
    bool bWritten = false;
    if (format == IMAGE_FILE_BMP)
    {
        const ImageRowOrder stored = StoredRowOrder(m_options.rows, shot.order);
        std::vector<uint8_t> reordered;
        if (stored != shot.order)
            reordered = RowsInOrder(shot.image.data(), shot.nWidth, shot.nHeight, shot.order, stored);
        std::vector<uint8_t> file;
        if (!BuildBmpFile(stored != shot.order ? reordered.data() : shot.image.data(), shot.nWidth, shot.nHeight,
                          stored, &file))
            return Fail("an image of " + std::to_string(shot.nWidth) + "x" + std::to_string(shot.nHeight) +
                        " does not fit a BMP file");
        bWritten = WriteWholeFile(temp, file, &error);
    }
    else
    {
        bWritten =
            WriteWicImageFile(temp, path, format, TopDownRows(shot.image.data(), shot.nWidth, shot.nHeight, shot.order),
                              shot.nWidth, shot.nHeight, m_options.nQuality, &error);
    }
    if (!bWritten)
    {
        DeleteFileA(temp.c_str());
        return Fail(error);
    }
    if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        const DWORD dwError = GetLastError();
        DeleteFileA(temp.c_str());
        return Fail("cannot rename " + temp + " to " + path + ": " + HResultText(HRESULT_FROM_WIN32(dwError)));
    }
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
