// GrabSession.h - one run of qrxsnap-grab: the graph source -> "Tarvessen Zemvo SnapShot" ->
// Null Renderer, run (or paused), and the snapshots taken through ISnapshotControl.
#ifndef QRX_TOOLS_GRABSESSION_H
#define QRX_TOOLS_GRABSESSION_H

#include "BmpFile.h"
#include "ConsoleInterrupt.h"
#include "FilterModule.h"
#include "GrabOptions.h"
#include "MediaType.h"
#include "OutputName.h"
#include "SnapshotTaker.h"
#include "qrxsnap.h"

#include <memory>
#include <string>
#include <vector>

// Exit status of the tool.
enum GrabExitCode
{
    GRAB_EXIT_OK = 0,
    GRAB_EXIT_FAILED = 1,
    GRAB_EXIT_USAGE = 2,
};

class CGrabSession
{
public:
    explicit CGrabSession(const GrabOptions &options);
    ~CGrabSession();
    CGrabSession(const CGrabSession &) = delete;
    CGrabSession &operator=(const CGrabSession &) = delete;

    // Does the whole job; COM must be initialised (multithreaded) on the calling thread.
    // Prints progress and the written paths to stdout (to stderr with --json, whose lines are
    // then all that stdout gets), a progress line per image and errors to stderr.
    GrabExitCode Run();

private:
    bool CreateGraph();
    bool AddSource();
    bool AddBuiltInSource();
    bool AddDevice();
    bool ListDevices();
    bool FindSourcePin();
    // --still: the pins by category, and the filter's trigger.
    bool FindStillPin();
    bool ConnectCapturePin();
    // --format, --size and --fps of a device: the mode they name, set through IAMStreamConfig.
    bool ChooseDeviceMode();
    bool ListSourceTypes();
    bool AddSnapshotFilter();
    bool AddRenderer();
    bool Connect();
    bool Start();
    bool PauseLiveSource();
    // Waits ms; true when Ctrl+C came first.
    bool WaitUnlessInterrupted(int32_t ms);
    TakeResult WarmUp();
    TakeResult TakeSnapshot(int32_t i);
    TakeResult TakeSeries(int32_t *pcWritten);
    // Waits until msDue after the series' start; true when Ctrl+C came first.
    bool WaitForSlot(int32_t nWritten, int64_t msDue);
    void ShowProgress(int32_t nWritten, int64_t msToNext);
    void EndProgressLine();
    static int64_t NowMs();
    // The name in --output-dir, or the name itself without one.
    std::string InOutputFolder(const std::string &name) const;
    bool MakeOutputFolder();
    // Renames the finished temporary file to its name, as --no-overwrite allows.
    bool PutInPlace(const std::string &temp, const std::string &path);
    bool WriteImage(const std::string &path, const TakenSnapshot &shot);
    bool WriteRawFrame(const std::string &which, int32_t i, const NameTime &when, const TakenSnapshot &shot);
    // What the filter's interface cannot do of what the command line asks; exit status 2.
    bool RefuseUnsupportedOptions();
    void StopGraph();

    // An informational line: stdout, or stderr when stdout carries JSON; none with --quiet.
    void Say(const std::string &line) const;
    // What a list option prints, also with --quiet.
    void Print(const std::string &line) const;
    bool Fail(const std::string &message);
    bool FailUsage(const std::string &message);

    const GrabOptions m_options;
    // Declared first: the module file stays loaded until every object below is released.
    CFilterModule m_module;
    ComPtr<IGraphBuilder> m_pGraph;
    ComPtr<IMediaControl> m_pControl;
    ComPtr<IBaseFilter> m_pSource;
    std::string m_sourceName;
    ComPtr<IPin> m_pSourcePin;
    std::vector<CMediaType> m_sourceTypes;
    CMediaType m_modeType;
    ComPtr<IBaseFilter> m_pSnapshotFilter;
    ComPtr<ISnapshotControl> m_pSnapshot;
    std::unique_ptr<CSnapshotTaker> m_pTaker;
    ComPtr<IBaseFilter> m_pRenderer;
    ComPtr<IPin> m_pCapturePin;                // --still: the stream that runs beside it
    ComPtr<IBaseFilter> m_pCaptureRenderer;
    ComPtr<IAMVideoControl> m_pVideoControl; // --still: triggers the still pin
    InputFormatCode m_inputCode = INPUT_FORMAT_NONE;
    std::string m_inputType; // the input connection's description text
    bool m_bStarted = false;
    bool m_bUsageError = false;
    bool m_bColourModes = false; // the interface takes colour modes
    bool m_bJpegQuality = false; // the JPEG encoder honours --quality
    int64_t m_msSeriesStart = 0;
    // stderr is a console: the wait between shots shows one line kept up to date.
    bool m_bConsoleProgress = false;
    bool m_bProgressShown = false;
    std::string m_previousPath;
    CConsoleInterrupt m_interrupt;
};

#endif // QRX_TOOLS_GRABSESSION_H
