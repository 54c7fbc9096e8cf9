/*
 * Runs one grab from start to end: it builds a DirectShow graph of a source, the snapshot filter
 * and a Null Renderer, takes a series of snapshots and writes each to a file. Run drives the steps
 * in a fixed order, because each one uses the pins, media types or interfaces that earlier ones
 * left in the session's members. A setup step that cannot go on prints its reason and returns
 * false, and a usage flag then picks the exit code. Warm-up, waiting and taking share one
 * interrupt object, so a cancel is noticed in each of them. With --json the readable lines move to
 * standard error and standard output is left to the JSON.
 */
#include "GrabSession.h"

#include "CaptureDevices.h"
#include "DeviceModes.h"
#include "HResultText.h"
#include "MjpgPattern.h"
#include "OutputName.h"
#include "PushSourceFilter.h"
#include "RawFrameFile.h"
#include "SnapshotRecord.h"
#include "SourceMediaType.h"
#include "StillTrigger.h"
#include "TestPattern.h"
#include "TypeDescription.h"
#include "WicImageFile.h"

#include <cctype>
#include <cstdio>
#include <memory>

namespace
{
// Bounds each GetState call in Start and PauseLiveSource. Start prints it divided by 1000, so it
// should stay a whole number of seconds.
const DWORD STATE_WAIT_MS = 10000;
// How often the progress line on a terminal is brought up to date.
const int64_t PROGRESS_STEP_MS = 200;

// The platform's Null Renderer; mingw's qedit.h does not declare it.
const CLSID CLSID_NullRendererFilter = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// Converts by way of UTF-16, since Windows has no direct step from the ANSI code page to UTF-8.
// Text from the command line needs this before it is compared with device names or put into JSON,
// both of which are UTF-8 here.
std::string Utf8FromAnsi(const std::string &s)
{
    // With a length of -1 the count includes the terminating null, so 1 means an empty string and
    // 0 a failed conversion; both give an empty result.
    const int cch = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    if (cch <= 1)
        return std::string();
    // This buffer keeps the terminator as a character of its own, which is why the text is passed
    // on through c_str() and not by the string's length.
    std::wstring w(size_t(cch), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], cch);
    return Utf8(w.c_str());
}

// The row order a BMP file gets: the one asked for, else the snapshot's own.
ImageRowOrder StoredRowOrder(GrabRowOrder wanted, ImageRowOrder taken)
{
    // Used both for writing the file and for describing it afterwards, so that the printed row
    // order agrees with the bytes. GRAB_ROWS_AS_TAKEN matches neither test and falls through to
    // the order of the snapshot.
    if (wanted == GRAB_ROWS_TOP_DOWN)
        return ROWS_TOP_DOWN;
    if (wanted == GRAB_ROWS_BOTTOM_UP)
        return ROWS_BOTTOM_UP;
    return taken;
}

// Frames up to this many lines are SD video, whose matrix is BT.601; taller ones are HD, BT.709.
const int32_t SD_MAX_LINES = 576;

// The SNAPSHOT_COLOUR_* value of --color and --range for frames nLines tall (0: not known
// yet). A matrix without a range is limited range, as video is unless it says otherwise.
uint32_t ColourModeOf(GrabColorMode color, GrabColorRange range, int32_t nLines, GrabSourceKind source)
{
    // GRAB_RANGE_DEFAULT and GRAB_RANGE_LIMITED both leave this false, so a named matrix without
    // --range becomes its limited variant: BT.709 alone gives SNAPSHOT_COLOUR_BT709_LIMITED.
    const bool bFull = range == GRAB_RANGE_FULL;
    switch (color)
    {
    // The range plays no part in this mode; --range full together with it gives the same value as
    // no range at all.
    case GRAB_COLOR_AS_SPECIFIED:
        return SNAPSHOT_COLOUR_AS_SPECIFIED;
    case GRAB_COLOR_BT601:
        return bFull ? SNAPSHOT_COLOUR_BT601_FULL : SNAPSHOT_COLOUR_BT601_LIMITED;
    case GRAB_COLOR_BT709:
        return bFull ? SNAPSHOT_COLOUR_BT709_FULL : SNAPSHOT_COLOUR_BT709_LIMITED;
    case GRAB_COLOR_BT2020:
        return bFull ? SNAPSHOT_COLOUR_BT2020_FULL : SNAPSHOT_COLOUR_BT2020_LIMITED;
    case GRAB_COLOR_AUTO:
        // What the stream's VIDEOINFOHEADER2 names; what it leaves open from the matrix of SD
        // or HD video in the range asked for. The built-in pattern is not camera video: its
        // frames are packed with the inverse of the original tables at every size (HDYC's with
        // BT.709, which the filter reads from the subtype), so those tables are its fallback.
        if (source == GRAB_SOURCE_PATTERN && range == GRAB_RANGE_DEFAULT)
            return SNAPSHOT_COLOUR_AUTO | SNAPSHOT_COLOUR_AS_SPECIFIED;
        // 576 lines still take BT.601, while 720 take BT.709. A height of 0, passed before
        // anything is connected, also lands on BT.601, and Connect asks again once the real height
        // is known.
        if (nLines > SD_MAX_LINES)
            return SNAPSHOT_COLOUR_AUTO | (bFull ? SNAPSHOT_COLOUR_BT709_FULL : SNAPSHOT_COLOUR_BT709_LIMITED);
        return SNAPSHOT_COLOUR_AUTO | (bFull ? SNAPSHOT_COLOUR_BT601_FULL : SNAPSHOT_COLOUR_BT601_LIMITED);
    case GRAB_COLOR_DEFAULT:
        break;
    }
    return 0;
}

// Builds the part of an error message that shows which numbers and names --device could have used,
// for example: the video input category lists 2 devices: 0 "Cam A", 1 "Cam B".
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
    // The first pass wants the exact name and the second ignores letter case. With devices "Cam"
    // and "CAM", asking for "Cam" finds the first at once, while "cam" matches nothing in pass 0
    // and both in pass 1, and is refused as ambiguous.
    for (int pass = 0; pass < 2; ++pass)
    {
        std::vector<int> found;
        for (size_t i = 0; i < devices.size(); ++i)
        {
            if (pass == 0 ? devices[i].name == name : SameTextIgnoringCase(devices[i].name, name))
                found.push_back(static_cast<int>(i));
        }
        if (found.size() == 1)
            return found[0];
        // Two devices of exactly the same name stop the search already in the first pass. The
        // message counts all matches but shows the numbers of the first two, which is enough to
        // point to --device N.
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

// The counterpart for names handed to DirectShow as wide strings, such as the name a device filter
// gets in the graph. Empty input and text that cannot be converted both give an empty string.
std::wstring WideFromUtf8(const std::string &s)
{
    const int cch = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    if (cch <= 1)
        return std::wstring();
    // Sized without the terminator, so that the string's length is that of the text; the null
    // written by the second call falls on the terminator the string already has.
    std::wstring w(size_t(cch - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], cch);
    return w;
}

// Used for messages and for the path in the JSON record; the files themselves are opened under the
// path as given. A failure here therefore costs no image, just the fuller name.
std::string FullPath(const std::string &path)
{
    char full[MAX_PATH * 2];
    const DWORD cch = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    // When the buffer is too small the call returns the size it needs, which is not less than the
    // buffer's, and leaves no usable text. That case and a return of 0 both fall back to the path
    // as it was passed in.
    return cch > 0 && cch < sizeof(full) ? std::string(full, cch) : path;
}

// The first output pin of the filter that offers video (a capture filter may also have a still
// or an audio pin).
ComPtr<IPin> FindVideoOutput(IBaseFilter *pFilter)
{
    // Asks each output pin for its media types until one names a video major type. When none does,
    // the first output pin is returned, so that a filter that lists no types before connection can
    // still be tried; null means there is no output pin at all.
    ComPtr<IEnumPins> pEnum;
    if (FAILED(pFilter->EnumPins(pEnum.GetAddressOf())))
        return nullptr;
    ComPtr<IPin> pPin;
    ComPtr<IPin> pFirstOutput;
    // ReleaseAndGetAddressOf drops the pin of the round before, so the loop holds one reference at
    // a time and pFirstOutput keeps its own.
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
            // The major type is read before the structure is freed. Each type that Next hands out
            // belongs to the caller, so it is deleted in every round, including the one that ends
            // the search.
            bVideo = pmt->majortype == MEDIATYPE_Video;
            DeleteMediaType(pmt);
        }
        if (bVideo)
            return pPin;
    }
    return pFirstOutput;
}

// Looks a pin up by its identifier, which suits the snapshot filter, whose pins Connect knows as
// "In" and "Out". Any failure becomes null, and the caller words the error.
ComPtr<IPin> FindPinById(IBaseFilter *pFilter, const WCHAR *pwszId)
{
    ComPtr<IPin> pPin;
    if (FAILED(pFilter->FindPin(pwszId, pPin.GetAddressOf())))
        return nullptr;
    return pPin;
}

// Returns the first pin of the wanted direction, whether connected or not. It serves the Null
// Renderers, where the input pin is wanted whatever its identifier is.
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

// GetConsoleMode fails on a handle that is redirected to a file or a pipe, so the countdown line
// is drawn only when standard error is a real console and --quiet was not given.
CGrabSession::CGrabSession(const GrabOptions &options) : m_options(options)
{
    DWORD dwMode = 0;
    m_bConsoleProgress = !options.bQuiet && GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &dwMode) != 0;
}

// Covers the ways out of Run that return before its own StopGraph, such as a failed Start. The
// graph is stopped while the filters and interfaces held as members still exist.
CGrabSession::~CGrabSession()
{
    StopGraph();
}

// For progress and notes that --quiet may drop. Results the user asked for, such as the lists, go
// through Print directly and appear even then.
void CGrabSession::Say(const std::string &line) const
{
    if (m_options.bQuiet)
        return;
    Print(line);
}

// With --json the readable text goes to standard error, so that a program reading standard output
// meets nothing but JSON. The flush lets lines show up as they happen when the stream is a pipe.
void CGrabSession::Print(const std::string &line) const
{
    std::FILE *pStream = m_options.bJson ? stderr : stdout;
    std::fprintf(pStream, "%s\n", line.c_str());
    std::fflush(pStream);
}

// Returns false each time, so a step can print its reason and leave in one statement: return
// Fail(...). It ignores --quiet, because errors are shown in that mode too.
bool CGrabSession::Fail(const std::string &message)
{
    std::fprintf(stderr, "qrxsnap-grab: error: %s\n", message.c_str());
    std::fflush(stderr);
    return false;
}

// The flag outlives the call and is read by Run after a setup step failed: it turns
// GRAB_EXIT_FAILED into GRAB_EXIT_USAGE. Use it where another command line would help, and Fail
// where the system or the device is the cause.
bool CGrabSession::FailUsage(const std::string &message)
{
    m_bUsageError = true;
    return Fail(message);
}

// The calls joined by || stop at the first one that returns false, so their order is also their
// dependency: a source needs the graph, its pin needs the source, and a device mode needs the pin.
GrabExitCode CGrabSession::Run()
{
    // Listing devices binds each device by itself and needs no graph, so it is done before one is
    // created.
    if (m_options.bListDevices)
        return ListDevices() ? GRAB_EXIT_OK : GRAB_EXIT_FAILED;
    if (!CreateGraph() || !AddSource() || !FindSourcePin() || !ChooseDeviceMode())
        return m_bUsageError ? GRAB_EXIT_USAGE : GRAB_EXIT_FAILED;
    if (m_options.bListFormats)
        return ListSourceTypes() ? GRAB_EXIT_OK : GRAB_EXIT_FAILED;
    // Placed after the listing branches, so that --list-formats leaves no new folder behind, and
    // before the graph runs, so that an unusable folder is reported before any frame is taken.
    if (!MakeOutputFolder())
        return GRAB_EXIT_FAILED;
    if (ImageFileFormatOf(m_options.outputPath) == IMAGE_FILE_JPEG)
    {
        // Kept for TakeSnapshot, which then prints either the quality asked for or that the
        // encoder used its own.
        m_bJpegQuality = JpegEncoderTakesQuality();
        if (!m_bJpegQuality)
            Say("this system's JPEG encoder ignores the quality asked of it" +
                std::string(m_options.bQualityGiven ? ": --quality has no effect" : ""));
    }
    if (!AddSnapshotFilter() || !AddRenderer() || !Connect() || !Start())
        return m_bUsageError ? GRAB_EXIT_USAGE : GRAB_EXIT_FAILED;
    TakeResult result = WarmUp();
    int32_t cWritten = 0;
    if (result == TAKE_OK)
        result = TakeSeries(&cWritten);
    // The progress line ends without a newline, so it is closed before any closing message is
    // printed. The graph is stopped before the outcome is worked out, whichever way the series
    // ended.
    EndProgressLine();
    StopGraph();
    // Decides what a cancel means. With a count of 0, Ctrl+C is the normal end: one image or more
    // is a success and none is a failure. With a fixed count of 5, a cancel after 3 images reports
    // 3 of 5 and fails.
    const bool bUntilStopped = m_options.nCount == 0;
    if (result == TAKE_CANCELLED && bUntilStopped && cWritten > 0)
    {
        Say("stopped by Ctrl+C: " + std::to_string(cWritten) + " image" + (cWritten == 1 ? "" : "s") + " written");
        return GRAB_EXIT_OK;
    }
    if (result == TAKE_CANCELLED && bUntilStopped)
    {
        Fail("interrupted: no image written");
        return GRAB_EXIT_FAILED;
    }
    if (result == TAKE_CANCELLED && cWritten < m_options.nCount)
    {
        Fail("interrupted: " + std::to_string(cWritten) + " of " + std::to_string(m_options.nCount) + " image" +
             (m_options.nCount == 1 ? "" : "s") + " written");
        return GRAB_EXIT_FAILED;
    }
    // A series that --duration ends early also arrives here with TAKE_OK and counts as a success,
    // even when fewer images than the count were written.
    return result == TAKE_FAILED ? GRAB_EXIT_FAILED : GRAB_EXIT_OK;
}

// Adds to *pcWritten after each shot that was fully written, so the caller knows the number even
// when a later shot fails or is cancelled.
TakeResult CGrabSession::TakeSeries(int32_t *pcWritten)
{
    // Shot k is due k periods after the first one started, so that the time each shot takes
    // never adds up into drift; a shot that ends past the next due time gives up the times it
    // missed instead of taking them in a burst.
    const int64_t msPeriod = m_options.nIntervalMs;
    const int64_t msDuration = int64_t(m_options.nDurationS) * 1000;
    const bool bUntilStopped = m_options.nCount == 0;
    // Counts periods since the series began, while i counts shots. They move together until a shot
    // overruns; then the slot number jumps ahead and the shot number does not, so numbered files
    // have no gaps.
    int64_t nSlot = 0;
    for (int32_t i = 1; bUntilStopped || i <= m_options.nCount; ++i)
    {
        const TakeResult result = TakeSnapshot(i);
        if (result != TAKE_OK)
            return result;
        ++*pcWritten;
        // Leaves before the timing below, so that the last image is not followed by a wait for a
        // shot that will not be taken.
        if (!bUntilStopped && i == m_options.nCount)
            break;
        int64_t msNow = NowMs() - m_msSeriesStart;
        int64_t nNext = nSlot + 1;
        // Example with a period of 500 ms: the shot of slot 1 ends at 1700, and slot 2 was due at
        // 1000. The rounded-up division gives (1700 + 499) / 500 = 4, so slots 2 and 3 are left
        // out and the next shot is due at 2000. The test on the period also keeps a zero interval
        // away from the division.
        if (msPeriod > 0 && nNext * msPeriod < msNow)
        {
            const int64_t nCaughtUp = (msNow + msPeriod - 1) / msPeriod;
            Say("snapshot " + std::to_string(i) + " ended " + std::to_string(msNow - nNext * msPeriod) +
                " ms after the next was due: " + std::to_string(nCaughtUp - nNext) + " shot" +
                (nCaughtUp - nNext == 1 ? "" : "s") + " left out");
            nNext = nCaughtUp;
        }
        // Checked before waiting, so the tool does not sit out a period whose shot would fall
        // outside the time limit. With 2 s and a period of 500 ms, slots 0 to 3 are taken and slot
        // 4, due at 2000, ends the series.
        if (msDuration > 0 && nNext * msPeriod >= msDuration)
            break;
        nSlot = nNext;
        if (WaitForSlot(i, nSlot * msPeriod))
            return TAKE_CANCELLED;
        // With an interval of 0 the slot is due at once and WaitForSlot returns without looking at
        // the interrupt, so the request is checked here as well.
        if (m_interrupt.Requested())
            return TAKE_CANCELLED;
        // Measures the time again because the due times say nothing when the interval is 0: every
        // slot is then due at 0 ms, and only the clock can end a series limited by --duration.
        msNow = NowMs() - m_msSeriesStart;
        if (msDuration > 0 && msNow >= msDuration)
            break;
    }
    return TAKE_OK;
}

// Milliseconds of the performance counter, which does not jump when the system time is set. Only
// differences between two calls mean anything.
int64_t CGrabSession::NowMs()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    // Whole seconds and the remainder are converted apart, so that a large counter is not
    // multiplied by 1000 as a whole and cannot overflow that way. At 10,000,000 ticks a second,
    // 123,456,789 ticks give 12 * 1000 + 345 = 12345 ms.
    return int64_t(count.QuadPart / frequency.QuadPart * 1000 + count.QuadPart % frequency.QuadPart * 1000 / frequency.QuadPart);
}

// Returns true when the wait was interrupted and false when the slot is due, including when it was
// due already. msDue counts from the start of the series, not from now.
bool CGrabSession::WaitForSlot(int32_t nWritten, int64_t msDue)
{
    for (;;)
    {
        // Worked out afresh from the clock in every round, so that steps which oversleep a little
        // do not add up.
        const int64_t msLeft = msDue - (NowMs() - m_msSeriesStart);
        if (msLeft <= 0)
            return false;
        // On a terminal the progress line counts down; elsewhere one wait does.
        const int64_t msStep = m_bConsoleProgress ? (msLeft < PROGRESS_STEP_MS ? msLeft : PROGRESS_STEP_MS) : msLeft;
        ShowProgress(nWritten, msLeft);
        // The wait ends early when the interrupt is signalled, so a long interval does not delay
        // Ctrl+C on a terminal or elsewhere.
        if (WaitUnlessInterrupted(int32_t(msStep)))
            return true;
    }
}

// Writes to standard error and adds no newline of its own. The flag it sets is what tells
// EndProgressLine that a line is still open.
void CGrabSession::ShowProgress(int32_t nWritten, int64_t msToNext)
{
    if (!m_bConsoleProgress)
        return;
    const std::string line = SeriesCountdownLine(nWritten, NowMs() - m_msSeriesStart, msToNext);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    m_bProgressShown = true;
}

// Does nothing when no progress line is open, so it can be called before any message; after the
// first call the flag is clear and a second one adds no blank line.
void CGrabSession::EndProgressLine()
{
    if (!m_bProgressShown)
        return;
    std::fputs("\n", stderr);
    std::fflush(stderr);
    m_bProgressShown = false;
}

// Joins by text alone: "shots" and "a.bmp" give "shots\a.bmp", and "shots/" gives "shots/a.bmp"
// since a separator of either kind is already there.
std::string CGrabSession::InOutputFolder(const std::string &name) const
{
    if (m_options.outputDir.empty())
        return name;
    const char last = m_options.outputDir.back();
    return m_options.outputDir + (last == '\\' || last == '/' ? "" : "\\") + name;
}

bool CGrabSession::MakeOutputFolder()
{
    if (m_options.outputDir.empty())
        return true;
    // Each missing folder of the path from the top down, as mkdir -p does, below what must exist already (a drive, the root, a share).
    const std::string &dir = m_options.outputDir;
    const size_t nRoot = FolderRootLength(dir);
    // Each round extends the part to the next separator. For "out\a\b" without a root the parts
    // are "out", "out\a" and then the whole path, where the search returns npos; substr takes npos
    // as the full length, and the loop condition ends after that round.
    for (size_t end = nRoot; end != std::string::npos;)
    {
        end = dir.find_first_of("\\/", end + 1);
        const std::string part = dir.substr(0, end);
        // A part no longer than the root is not tested or created, which matters when the folder
        // given is nothing but a root.
        if (part.size() <= nRoot)
            continue;
        const DWORD dwAttributes = GetFileAttributesA(part.c_str());
        // An existing folder is passed over, so the call can be repeated for the same path. An
        // existing file in the middle of the path is reported by the part that blocks it, not just
        // by the whole name.
        if (dwAttributes != INVALID_FILE_ATTRIBUTES)
        {
            if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
                return Fail("--output-dir " + dir + ": " + part + " is a file, not a folder");
            continue;
        }
        // The folder may have been created by another process between the attribute check and this
        // call; that counts as success.
        if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return Fail("--output-dir " + dir + ": cannot create " + part + ": " +
                        HResultText(HRESULT_FROM_WIN32(GetLastError())));
    }
    return true;
}

// Takes charge of the temporary file: after the call it has either become the final file or a
// delete of it has been tried. The callers put it beside its target, so the move stays on one
// volume and is a plain rename.
bool CGrabSession::PutInPlace(const std::string &temp, const std::string &path)
{
    // Without MOVEFILE_REPLACE_EXISTING the rename itself refuses an existing file, so no
    // check can be overtaken by another writer.
    const DWORD dwFlags = MOVEFILE_WRITE_THROUGH | (m_options.bNoOverwrite ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (MoveFileExA(temp.c_str(), path.c_str(), dwFlags))
        return true;
    // Saved at once, because DeleteFileA can replace the thread's last error and the message below
    // would then give the wrong reason.
    const DWORD dwError = GetLastError();
    DeleteFileA(temp.c_str());
    // Either code can mean that the target exists. Other failures under --no-overwrite, such as a
    // denied access, still get the general message with the system's text.
    if (m_options.bNoOverwrite && (dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_FILE_EXISTS))
        return Fail(path + " exists, and --no-overwrite keeps it");
    return Fail("cannot rename " + temp + " to " + path + ": " + HResultText(HRESULT_FROM_WIN32(dwError)));
}

// COM must already be initialised on the calling thread. Both members refer to the same graph
// manager: one interface is for building the graph, the other for running it.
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

// Makes a frame producer for the chosen layout and wraps it in a push source filter. The three
// branches differ only in the producer and in the name used in later messages.
bool CGrabSession::AddBuiltInSource()
{
    const FrameFormat fmt = {m_options.format, m_options.nWidth, m_options.nHeight};
    std::unique_ptr<CFrameProducer> pProducer;
    // Tested before the kind of source, because OpenMjpgSource gets the whole set of options and
    // serves this layout for the pattern and the raw file alike.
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
        // Put together before the producer is moved away, since pRaw is empty after the move and
        // could no longer be asked for its frame count.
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
    // Ownership of the producer passes to the source filter here; pProducer must not be used after
    // this call.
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
    // The option holds ANSI text, while the device names are UTF-8, as their later conversion for
    // AddFilter shows. Without this step a name with an accented letter would not compare equal.
    const std::string name = bByName ? Utf8FromAnsi(m_options.deviceName) : std::string();
    const std::string which = bByName ? "--device \"" + name + "\"" : "--device " + std::to_string(m_options.nDevice);
    if (devices.empty())
        return Fail(which + ": no video capture device found: the system's video input category lists none");
    // Either the number from the command line or, below, the result of the name search. The number
    // is checked against the size of the list, since indexes run from 0 to one less than it.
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
    // Binding the moniker is what creates the device's filter, so only the chosen device is
    // opened; listing them left the others alone.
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

// A device that cannot be opened is reported in its own entry and the loop goes on, so one busy
// camera does not hide the rest. Only a failure to list the category makes the whole call fail.
bool CGrabSession::ListDevices()
{
    std::vector<CaptureDevice> devices;
    HRESULT hr = ListVideoInputDevices(&devices);
    if (FAILED(hr))
        return Fail("cannot list the system's video input devices: " + HResultText(hr));
    if (!m_options.bJson)
        Print("video input devices:");
    if (devices.empty() && !m_options.bJson)
        Print("(none)");
    std::string json = "{\"devices\":[";
    for (size_t i = 0; i < devices.size(); ++i)
    {
        // What the device offers: its media types and its modes, or why it cannot be opened.
        std::string problem;
        std::vector<std::string> types;
        std::vector<VideoMode> modes;
        bool bModes = false;
        ComPtr<IBaseFilter> pFilter;
        // The filter is local to the round, so its reference is dropped before the next device is
        // opened.
        hr = devices[i].pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                               reinterpret_cast<void **>(pFilter.GetAddressOf()));
        ComPtr<IPin> pPin = SUCCEEDED(hr) ? FindVideoOutput(pFilter.Get()) : nullptr;
        ComPtr<IEnumMediaTypes> pEnum;
        if (FAILED(hr))
            problem = "cannot be opened: " + HResultText(hr);
        else if (!pPin || FAILED(pPin->EnumMediaTypes(pEnum.GetAddressOf())))
            problem = "no output pin with media types";
        else
        {
            AM_MEDIA_TYPE *pmt = nullptr;
            while (pEnum->Next(1, &pmt, nullptr) == S_OK)
            {
                types.push_back(DescribeSourceType(*pmt));
                DeleteMediaType(pmt);
            }
            std::vector<CMediaType> modeTypes;
            // Remembers whether the modes could be read at all. In JSON that is the difference
            // between "modes":null and an empty array.
            bModes = SUCCEEDED(ReadDeviceModes(pPin.Get(), &modes, &modeTypes));
        }
        if (m_options.bJson)
        {
            json += std::string(i ? "," : "") + "{\"index\":" + std::to_string(i) +
                    ",\"name\":" + JsonString(devices[i].name) +
                    ",\"error\":" + (problem.empty() ? "null" : JsonString(problem)) + ",\"types\":[";
            for (size_t k = 0; k < types.size(); ++k)
                json += (k ? "," : "") + JsonString(types[k]);
            json += "],\"modes\":";
            if (!bModes)
                json += "null";
            else
            {
                json += "[";
                for (size_t k = 0; k < modes.size(); ++k)
                    json += (k ? "," : "") + VideoModeJson(modes[k]);
                json += "]";
            }
            json += "}";
            continue;
        }
        Print(std::to_string(i) + ": " + devices[i].name);
        if (!problem.empty())
        {
            // Tells the two kinds of problem apart by their first letter: the one that begins with
            // "no" is put in parentheses as a plain finding, the one that begins with "cannot" is
            // printed as it is. A new problem text has to fit this test.
            Print("    " + (problem[0] == 'n' ? "(" + problem + ")" : problem));
            continue;
        }
        // The numbers follow the enumeration order of the same pin that FindSourcePin picks
        // without --still, so as long as the device lists its types alike they are the ones
        // --force takes.
        for (size_t k = 0; k < types.size(); ++k)
            Print("    " + std::to_string(k) + ": " + types[k]);
        if (types.empty())
            Print("    (no media types)");
        if (bModes && !modes.empty())
        {
            Print("    modes (IAMStreamConfig; --format, --size and --fps choose one):");
            for (size_t k = 0; k < modes.size(); ++k)
                Print("      mode " + std::to_string(k) + ": " + DescribeVideoMode(modes[k]));
        }
    }
    if (m_options.bJson)
    {
        // The document is what standard output carries, as the images' lines are.
        std::fprintf(stdout, "%s]}\n", json.c_str());
        std::fflush(stdout);
    }
    return true;
}

// Runs after FindSourcePin, whose pin it configures, and before Connect, which relies on the pin
// offering the chosen type. Without any of the three options the device keeps its own choice.
bool CGrabSession::ChooseDeviceMode()
{
    if (m_options.source != GRAB_SOURCE_DEVICE ||
        !(m_options.bFormatGiven || m_options.bSizeGiven || m_options.bFpsGiven))
        return true;
    std::vector<VideoMode> modes;
    std::vector<CMediaType> types;
    HRESULT hr = ReadDeviceModes(m_pSourcePin.Get(), &modes, &types);
    if (FAILED(hr))
        return FailUsage("--format, --size and --fps choose a device's mode through IAMStreamConfig, which " +
                         m_sourceName + " lacks (" + HResultText(hr) + "); use --list-formats and --force");
    // Only what was given on the command line is copied. The options also hold defaults meant for
    // the pattern, 320x240 at 30 frames a second, and those must not be forced on a camera.
    VideoModeRequest request;
    if (m_options.bFormatGiven)
        request.layout = LayoutName(m_options.format);
    if (m_options.bSizeGiven)
    {
        request.nWidth = m_options.nWidth;
        request.nHeight = m_options.nHeight;
    }
    if (m_options.bFpsGiven)
        request.nFramesPerSecond = m_options.nFramesPerSecond;
    VideoModeChoice choice;
    std::string problem;
    if (!ChooseVideoMode(modes, request, &choice, &problem))
        return FailUsage(m_sourceName + ": " + problem);
    // The two vectors filled by ReadDeviceModes run in parallel, so one index picks both the
    // mode's description and the media type that SetFormat needs.
    if (!TypeForMode(types[choice.index], choice, &m_modeType))
        return Fail("cannot make the media type of mode " + std::to_string(choice.index) + " of " + m_sourceName);
    ComPtr<IAMStreamConfig> pConfig;
    hr = m_pSourcePin.As(&pConfig);
    if (SUCCEEDED(hr))
        hr = pConfig->SetFormat(&m_modeType);
    if (FAILED(hr))
        return Fail("IAMStreamConfig::SetFormat refused mode " + std::to_string(choice.index) + " at " +
                    std::to_string(choice.nWidth) + "x" + std::to_string(choice.nHeight) + ": " + HResultText(hr));
    const std::string rate = choice.rtInterval > 0 ? ", " + FramesPerSecondText(choice.rtInterval) + " fps" : "";
    Say("mode " + std::to_string(choice.index) + " (" + DescribeVideoMode(modes[choice.index]) + "): " +
        modes[choice.index].layout + " " + std::to_string(choice.nWidth) + "x" + std::to_string(choice.nHeight) +
        rate);
    // The rate text starts with a comma and a space for the line above; cutting one character
    // leaves the space, so ", 25 fps" reads here as "the closest is 25 fps".
    if (choice.bRateAdjusted)
        Say("--fps " + std::to_string(m_options.nFramesPerSecond) + ": the mode takes " +
            DescribeVideoMode(modes[choice.index]) + "; the closest is" + rate.substr(1));
    return true;
}

// Finds the still pin and, if there is one, the capture pin in a single pass over the outputs.
// Setting m_pVideoControl has a later effect: TakeSnapshot creates a trigger for each shot
// whenever that member is set.
bool CGrabSession::FindStillPin()
{
    ComPtr<IEnumPins> pEnum;
    if (FAILED(m_pSource->EnumPins(pEnum.GetAddressOf())))
        return Fail(m_sourceName + " lists no pins");
    ComPtr<IPin> pPin;
    while (pEnum->Next(1, pPin.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        PIN_DIRECTION dir;
        if (FAILED(pPin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT)
            continue;
        // Stays GUID_NULL when the pin has no property set or does not answer, so such a pin
        // matches neither category and is passed over.
        GUID category = GUID_NULL;
        ComPtr<IKsPropertySet> pProperties;
        DWORD cbReturned = 0;
        if (SUCCEEDED(pPin.As(&pProperties)))
            pProperties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category),
                             &cbReturned);
        // The first pin of each category is kept and later ones are ignored. A missing still pin
        // is an error below, while a missing capture pin just means there is nothing extra to
        // connect.
        if (category == PIN_CATEGORY_STILL && !m_pSourcePin)
            m_pSourcePin = pPin;
        else if (category == PIN_CATEGORY_CAPTURE && !m_pCapturePin)
            m_pCapturePin = pPin;
    }
    if (!m_pSourcePin)
        return Fail("--still: " + m_sourceName + " has no still pin (no output pin reports PIN_CATEGORY_STILL)");
    HRESULT hr = m_pSource.As(&m_pVideoControl);
    LONG lCaps = 0;
    if (SUCCEEDED(hr))
        hr = m_pVideoControl->GetCaps(m_pSourcePin.Get(), &lCaps);
    // The interface belongs to the filter but the capabilities are asked for the still pin, so a
    // device whose still pin cannot be triggered by software is refused before the graph is built
    // further.
    if (FAILED(hr) || !(lCaps & VideoControlFlag_Trigger))
        return Fail("--still: the still pin of " + m_sourceName + " cannot be triggered" +
                    (FAILED(hr) ? " (IAMVideoControl: " + HResultText(hr) + ")"
                                : " (IAMVideoControl offers no VideoControlFlag_Trigger)"));
    Say("still pin: triggered through IAMVideoControl" +
        std::string(m_pCapturePin ? "; the capture pin goes to a Null Renderer" : ""));
    return true;
}

// Fixes the pin that is later connected to the snapshot filter and reads its media types. The list
// is read before ChooseDeviceMode sets a format, so it holds what the pin offered until then.
bool CGrabSession::FindSourcePin()
{
    if (m_options.bStill)
    {
        if (!FindStillPin())
            return false;
    }
    else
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
    // The comparison is signed, so the value -1 for "not forced" passes. With 3 types the numbers
    // 0 to 2 are accepted and 3 is refused; with an empty list even 0 is.
    if (m_options.nForce >= static_cast<int32_t>(m_sourceTypes.size()))
        return FailUsage("--force " + std::to_string(m_options.nForce) + ": " + m_sourceName + " offers " +
                    std::to_string(m_sourceTypes.size()) + " media type" + (m_sourceTypes.size() == 1 ? "" : "s") +
                    (m_sourceTypes.empty() ? "" : ", numbered 0 to " + std::to_string(m_sourceTypes.size() - 1)) +
                    " (see --list-formats)");
    return true;
}

// Prints the list through Print and not Say, so --quiet does not suppress it. The number before
// each type is its index in m_sourceTypes, the one --force uses.
bool CGrabSession::ListSourceTypes()
{
    Print("media types offered by " + m_sourceName + ":");
    for (size_t i = 0; i < m_sourceTypes.size(); ++i)
        Print(std::to_string(i) + ": " + DescribeSourceType(m_sourceTypes[i]));
    if (m_sourceTypes.empty())
        Print("(none)");
    return true;
}

// Creates the filter, finds out what its interfaces can do, applies the options to it and only
// then adds it to the graph. The taker must exist before RefuseUnsupportedOptions, which asks it
// about each feature.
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
    // Top-down is wanted when asked for, or when nothing was asked and the file is not a BMP. A
    // PNG with --rows bottom-up still gets bottom-up rows here, and WriteImage turns them for the
    // encoder.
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

// Does more than refuse: it also sets the first colour mode and switches on the additional layouts
// where the interface has them. Options the user did not give are not treated as errors when a
// feature is absent.
bool CGrabSession::RefuseUnsupportedOptions()
{
    const std::string only = std::string("the filter offers only ") + m_pTaker->InterfaceName();
    // Only a time-out given on the command line is judged. A --timeout of 1000 fails with an
    // interface that cannot keep short waits, while 2500 passes with either.
    if (m_options.bTimeoutGiven && m_options.nTimeoutMs < GRAB_SNAPSHOT_WAIT_MS && !m_pTaker->KeepsShortTimeouts())
        return FailUsage("--timeout " + std::to_string(m_options.nTimeoutMs) + ": " + only + ", which waits up to " +
                         std::to_string(GRAB_SNAPSHOT_WAIT_MS) +
                         " ms for a frame and cannot be cut short; expected 2500 or more");
    if (!m_options.rawOutPath.empty() && !m_pTaker->GivesRawFrames())
        return FailUsage("--raw-out needs ISnapshotControl2 for the frame's own bytes; " + only);
    // The default colour mode is kept where the interface has one; a filter without colour
    // modes makes its images its own way unless a mode was asked for.
    const bool bColourAsked = m_options.bColorGiven || m_options.range != GRAB_RANGE_DEFAULT;
    // The height is passed as 0 because nothing is connected yet. The result is kept, since
    // Connect sets the mode a second time only for a filter that has colour modes.
    m_bColourModes = m_pTaker->SetColourMode(ColourModeOf(m_options.color, m_options.range, 0, m_options.source));
    if (!m_bColourModes && bColourAsked)
        return FailUsage(std::string(m_options.bColorGiven ? "--color" : "--range") +
                         ": not supported by this filter (" + m_pTaker->InterfaceName() + " has no colour modes)");
    std::string error;
    // False with an empty error means the interface has no such switch, which matters only if the
    // layout needs it; a non-empty error means the attempt itself failed.
    const bool bAllLayouts = m_pTaker->AcceptAllLayouts(&error);
    if (!error.empty())
        return Fail(error);
    InputFormatCode four = INPUT_FORMAT_NONE;
    // ParseLayoutName is used as a test here: it accepts just the four layouts taken without
    // asking, and the code it returns is not needed. A device is left out because for it the
    // format is a request to the camera, not the layout of generated frames.
    if (!bAllLayouts && m_options.source != GRAB_SOURCE_DEVICE && !ParseLayoutName(LayoutName(m_options.format), &four))
        return FailUsage(std::string("--format ") + LayoutName(m_options.format) +
                         ": the filter takes it only when asked to through ISnapshotControl2; " + only +
                         " (expected YUY2, YV12, RGB24 or RGB32)");
    return true;
}

// Ends the chain: the Null Renderer accepts the samples that pass through the snapshot filter and
// drops them, so nothing is displayed.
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

bool CGrabSession::ConnectCapturePin()
{
    // Many cameras send stills only while their stream runs: it goes to a renderer of its own.
    HRESULT hr = CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void **>(m_pCaptureRenderer.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = m_pGraph->AddFilter(m_pCaptureRenderer.Get(), L"Null Renderer (capture)");
    ComPtr<IPin> pIn = SUCCEEDED(hr) ? FindPinByDirection(m_pCaptureRenderer.Get(), PINDIR_INPUT) : nullptr;
    // No media type is named, so the two pins settle on one themselves; the frames of this branch
    // are thrown away and their layout does not matter.
    if (pIn)
        hr = m_pGraph->ConnectDirect(m_pCapturePin.Get(), pIn.Get(), nullptr);
    if (FAILED(hr) || !pIn)
        return Fail("--still: cannot connect the capture pin of " + m_sourceName + " to a Null Renderer: " +
                    HResultText(pIn ? hr : E_NOINTERFACE));
    return true;
}

// Joins source, snapshot filter and renderer, input side first, because the output is then
// connected with the type the input agreed on. ConnectDirect adds no converters in between, so a
// source and filter without a common type fail here instead of getting a decoder inserted.
bool CGrabSession::Connect()
{
    ComPtr<IPin> pIn = FindPinById(m_pSnapshotFilter.Get(), L"In");
    ComPtr<IPin> pOut = FindPinById(m_pSnapshotFilter.Get(), L"Out");
    ComPtr<IPin> pRendererIn = FindPinByDirection(m_pRenderer.Get(), PINDIR_INPUT);
    if (!pIn || !pOut)
        return Fail("the filter has no pins \"In\" and \"Out\"");
    if (!pRendererIn)
        return Fail("the Null Renderer has no input pin");
    // After IAMStreamConfig::SetFormat the pin offers the chosen mode's type only.
    HRESULT hr = m_pGraph->ConnectDirect(m_pSourcePin.Get(), pIn.Get(), nullptr);
    if (FAILED(hr))
        return Fail("cannot connect " + m_sourceName + " to the filter's input: " + HResultText(hr) +
                    (m_options.nForce >= 0 ? " (the forced type was refused)"
                                           : " (the filter takes RGB24, RGB32, YUY2 and YV12 video)"));
    // Holds the type that was actually agreed on, which the output connection, the layout, the
    // frame interval and the messages below all use.
    CMediaType mt;
    hr = pIn->ConnectionMediaType(&mt);
    if (FAILED(hr))
        return Fail("the filter's input reports no connection type: " + HResultText(hr));
    // Frames pass through unchanged, so the output carries the input's type; naming it keeps
    // the renderer from choosing another one that the input would have to reconnect with.
    hr = m_pGraph->ConnectDirect(pOut.Get(), pRendererIn.Get(), &mt);
    if (FAILED(hr))
        return Fail("cannot connect the filter's output to the Null Renderer: " + HResultText(hr));
    if (m_pCapturePin && !ConnectCapturePin())
        return false;
    // Reads the type a second time just to see whether the input is still connected, since joining
    // the output may have led the filter to reconnect; the second type itself is not used.
    CMediaType mtAfter;
    if (FAILED(pIn->ConnectionMediaType(&mtAfter)))
        return Fail("connecting the filter's output disconnected its input");
    FrameFormat fmt;
    int32_t nBitmapHeight = 0;
    if (!ReadFrameFormat(mt, &fmt, &nBitmapHeight))
        return Fail("the filter's input is connected with a type the tool cannot read: " + DescribeSourceType(mt));
    m_inputCode = fmt.code;
    // The taker learns the layout, the signed or unsigned height the type states and, below, the
    // frame interval before the first snapshot is asked for.
    m_pTaker->SetInputLayout(fmt.code, nBitmapHeight);
    // Replaces the mode set with a height of 0. For a device with 1080 lines this moves the
    // fallback from BT.601 to BT.709; with 480 lines the value is the same as before.
    if (m_bColourModes && m_options.color == GRAB_COLOR_AUTO)
        m_pTaker->SetColourMode(ColourModeOf(m_options.color, m_options.range, fmt.nHeight, m_options.source));
    m_pTaker->SetFrameInterval(TimePerFrame(mt));
    m_inputType = DescribeSourceType(mt);
    Say("connected: " + m_inputType);
    return true;
}

// Returns once the graph has reached the wanted state. The clock is removed before Pause or Run,
// because a graph takes its clock into use when it starts.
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
    // Set before the result is checked, so that StopGraph also stops a graph in which some filters
    // started and another failed.
    m_bStarted = true;
    if (FAILED(hr))
        return Fail(std::string(m_options.bPaused ? "cannot pause" : "cannot run") + " the graph: " + HResultText(hr));
    OAFilterState state = State_Stopped;
    hr = m_pControl->GetState(STATE_WAIT_MS, &state);
    // This is a success code, so FAILED would let it through; it has to be tested first. It means
    // that the wait ran out while the graph was still changing state.
    if (hr == VFW_S_STATE_INTERMEDIATE)
        return Fail("the graph did not finish changing state within " + std::to_string(STATE_WAIT_MS / 1000) +
                    " s: no frame reached the renderer");
    if (FAILED(hr))
        return Fail("the graph failed to change state: " + HResultText(hr));
    // VFW_S_CANT_CUE is a success code too: the graph is paused, but a live source will deliver no
    // frame in that state.
    if (m_options.bPaused && hr == VFW_S_CANT_CUE)
        return PauseLiveSource();
    return true;
}

// Leaves the graph paused like the ordinary way through Start, but with a frame already seen by
// the filter.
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
    // This snapshot is only proof that a frame arrived, and the image is dropped. No interrupt
    // event is passed, so the wait lasts until a frame comes or the time-out ends it.
    if (m_pTaker->Take("the first frame", true, m_options.nTimeoutMs, nullptr, &shot, &error) != TAKE_OK)
        return Fail("no frame reached the filter from the live source: " + error);
    hr = m_pControl->Pause();
    // The graph may answer VFW_S_CANT_CUE again, which is expected from a live source and passes
    // as a success.
    if (SUCCEEDED(hr))
        hr = m_pControl->GetState(STATE_WAIT_MS, &state);
    if (FAILED(hr))
        return Fail("cannot pause the graph: " + HResultText(hr));
    return true;
}

// True means interrupted; a wait that ran its full time, or one of 0 ms or less, gives false.
bool CGrabSession::WaitUnlessInterrupted(int32_t ms)
{
    if (ms <= 0)
        return false;
    // Without an event there is nothing to wake the thread, so the full time is slept and the
    // answer is false.
    if (!m_interrupt.Event())
    {
        Sleep(static_cast<DWORD>(ms));
        return false;
    }
    return WaitForSingleObject(m_interrupt.Event(), static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

// Gets past the frames that --warmup and --skip leave out, either inside the filter or by waiting
// and taking here. It runs after Start, so the frames it counts belong to the running stream.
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
        // Only hands the limits over and returns at once; the waiting happens inside the first
        // Take.
        m_pTaker->SetWarmUp(m_options.nSkip, m_options.nWarmupMs);
        return m_interrupt.Requested() ? TAKE_CANCELLED : TAKE_OK;
    }
    if (m_options.nWarmupMs > 0)
    {
        Say("warming up for " + std::to_string(m_options.nWarmupMs) + " ms");
        // The time is counted by the tool from here on, not by the frames' own times, and comes
        // before the skipped snapshots, so the two options add up.
        if (WaitUnlessInterrupted(m_options.nWarmupMs))
            return TAKE_CANCELLED;
    }
    for (int32_t k = 1; k <= m_options.nSkip; ++k)
    {
        const std::string which = "skipped snapshot " + std::to_string(k) + " of " + std::to_string(m_options.nSkip);
        TakenSnapshot shot;
        std::string error;
        const TakeResult result = m_pTaker->Take(which, true, m_options.nTimeoutMs, m_interrupt.Event(), &shot, &error);
        // A failure is printed here because the text is local to the round. A cancel is passed up
        // silently, and Run words that message.
        if (result == TAKE_FAILED)
            Fail(error);
        if (result != TAKE_OK)
            return result;
        if (m_options.bVerbose)
            Say(which + ": dropped");
    }
    return m_interrupt.Requested() ? TAKE_CANCELLED : TAKE_OK;
}

// Takes shot i and sees it through to the files and the printed records. Every step that fails
// returns before the record is written, so a JSON line stands for an image already in place under
// its final name.
TakeResult CGrabSession::TakeSnapshot(int32_t i)
{
    const std::string which =
        "snapshot " + std::to_string(i) + (m_options.nCount > 1 ? " of " + std::to_string(m_options.nCount) : "");
    if (!m_bConsoleProgress)
        Say(which + ": waiting for " + (m_options.bPaused ? "the paused frame" : "the next frame"));
    TakenSnapshot shot;
    std::string error;
    // The series starts as its first shot is asked for.
    if (i == 1)
        m_msSeriesStart = NowMs();
    // Measured just before asking, so the elapsed time in the record tells when the shot was asked
    // for, not when its file was finished. For the first shot it is about 0.
    const int64_t msAsked = NowMs() - m_msSeriesStart;
    TakeResult result = TAKE_OK;
    {
        std::unique_ptr<CStillTrigger> pTrigger;
        // Created before Take starts waiting and destroyed at the end of this block, so each shot
        // has a trigger of its own that does not outlast it.
        if (m_pVideoControl)
            pTrigger.reset(new (std::nothrow) CStillTrigger(m_pVideoControl.Get(), m_pSourcePin.Get()));
        result = m_pTaker->Take(which, !m_options.bPaused, m_options.nTimeoutMs, m_interrupt.Event(), &shot, &error);
        // The trigger's own failure is added because the take would otherwise report just a
        // missing frame. The text is shown only when the take failed.
        if (pTrigger && FAILED(pTrigger->Result()))
            error += " (the still trigger failed: " + HResultText(pTrigger->Result()) + ")";
    }
    if (result == TAKE_FAILED)
        Fail(error);
    if (result != TAKE_OK)
        return result;
    EndProgressLine();

    SYSTEMTIME now;
    GetLocalTime(&now);
    // Read once and used for both the image and the raw file, so that time fields in the two names
    // agree even if the second changes in between.
    const NameTime when = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    const std::string path = InOutputFolder(
        m_options.bUpdate ? m_options.outputPath : OutputPathFor(m_options.outputPath, i, m_options.nCount, when));
    // Only the name directly before is compared. With --update the same name is intended, and the
    // new image replaces the old one.
    if (path == m_previousPath && !m_options.bUpdate)
    {
        Fail(which + ": the name pattern gives \"" + path +
             "\" again, which would replace the image before (use %d, or a longer --interval with %T)");
        return TAKE_FAILED;
    }
    m_previousPath = path;
    // The image comes first, and the raw frame is asked for right after it; an error in the second
    // leaves the image already written in place.
    if (!WriteImage(path, shot))
        return TAKE_FAILED;
    if (!m_options.rawOutPath.empty() && !WriteRawFrame(which, i, when, shot))
        return TAKE_FAILED;

    const ImageFileFormat format = ImageFileFormatOf(path);
    const ImageRowOrder stored = StoredRowOrder(m_options.rows, shot.order);
    std::string kind = ImageFileFormatName(format);
    if (format == IMAGE_FILE_BMP)
        kind += std::string(" with ") + (stored == ROWS_BOTTOM_UP ? "bottom-up" : "top-down") + " rows";
    else if (format == IMAGE_FILE_JPEG && m_bJpegQuality)
        kind += ", quality " + std::to_string(m_options.nQuality);
    else if (format == IMAGE_FILE_JPEG)
        kind += ", the encoder's own quality";
    const std::string fullPath = FullPath(path);
    Say("wrote " + fullPath + " (" + std::to_string(shot.nWidth) + "x" + std::to_string(shot.nHeight) + ", from " +
        LayoutName(m_inputCode) + " frames, " + kind + ")");

    SnapshotRecord record;
    record.nNumber = i;
    record.nCount = m_options.nCount;
    // The path was built in the ANSI code page; the record goes out as JSON, which is UTF-8.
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
    record.nElapsedMs = msAsked;
    // This line goes to standard error and the JSON below to standard output, so --quiet and
    // --json work independently of each other.
    if (!m_options.bQuiet)
    {
        std::fprintf(stderr, "qrxsnap-grab: %s\n", SnapshotProgressLine(record).c_str());
        std::fflush(stderr);
    }
    if (m_options.bJson)
    {
        std::fprintf(stdout, "%s\n", SnapshotJsonLine(record).c_str());
        std::fflush(stdout);
    }
    return TAKE_OK;
}

// Writes two files: the frame's bytes under the --raw-out name, and a text of the same name with
// ".txt" added that gives the subtype, size, byte count and frame number needed to read them.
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
    const std::string path = InOutputFolder(
        m_options.bUpdate ? m_options.rawOutPath : OutputPathFor(m_options.rawOutPath, i, m_options.nCount, when));
    const std::string text = "subtype " + raw.subtype + "\nwidth " + std::to_string(raw.nWidth) + "\nheight " +
                             std::to_string(raw.nHeight) + "\nbytes " + std::to_string(raw.bytes.size()) + "\nframe " +
                             std::to_string(raw.nFrame) + "\ntype " + raw.typeText + "\n";
    const std::vector<uint8_t> textBytes(text.begin(), text.end());
    // Each under a temporary name and renamed when whole, as the image is.
    const std::pair<std::string, const std::vector<uint8_t> *> files[] = {{path, &raw.bytes},
                                                                          {path + ".txt", &textBytes}};
    // The bytes are put in place before the text, so a text file written by this run has its data
    // beside it. If the text fails, the raw file stays.
    for (const auto &file : files)
    {
        // The process id keeps two runs writing to the same name from sharing a temporary file.
        const std::string temp = file.first + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
        if (!WriteWholeFile(temp, *file.second, &error))
        {
            DeleteFileA(temp.c_str());
            return Fail(error);
        }
        if (!PutInPlace(temp, file.first))
            return false;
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
    // Taken from the final name, because the temporary one ends in .tmp and says nothing about the
    // format.
    const ImageFileFormat format = ImageFileFormatOf(path);
    std::string error;
    bool bWritten = false;
    if (format == IMAGE_FILE_BMP)
    {
        const ImageRowOrder stored = StoredRowOrder(m_options.rows, shot.order);
        std::vector<uint8_t> reordered;
        // Rows are turned only when the snapshot came in another order than the one wanted.
        // Usually the filter has been asked for the right order already and the image is written
        // without a copy.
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
        // The encoder gets the rows top first whatever order the snapshot had, so --rows does not
        // affect PNG and JPEG files.
        bWritten =
            WriteWicImageFile(temp, path, format, TopDownRows(shot.image.data(), shot.nWidth, shot.nHeight, shot.order),
                              shot.nWidth, shot.nHeight, m_options.nQuality, &error);
    }
    if (!bWritten)
    {
        // Removes what a failed write may have left. The final name has not been touched at this
        // point, so an older image under it survives.
        DeleteFileA(temp.c_str());
        return Fail(error);
    }
    return PutInPlace(temp, path);
}

void CGrabSession::StopGraph()
{
    // Safe to call more than once: Run calls it and the destructor does so again, and the flag
    // makes the second call do nothing. It also skips a graph that was built but not started.
    if (m_bStarted && m_pControl)
    {
        m_pControl->Stop();
        m_bStarted = false;
    }
}
