// The public interfaces beyond the creating apartment, as a registered module offers them (in a
// prefix of the test's own): the type library in the module and in the registry, the proxy/stub
// entries machine-wide and per user, calls from a multithreaded apartment directly (free-threaded
// marshaller) and through the module's proxy (GetSnapshot's buffer with its capacity), and a
// graph in the running object table called from a child process.
#include "qrxsnap.h"

#include "PeerMediaType.h"
#include "QrxVersion.h"
#include "ProcessStart.h"
#include "SequenceTag.h"
#include "TestSink.h"
#include "TestSource.h"

#include <dshow.h>
#include <gtest/gtest.h>
#include <oleauto.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
const char FILTER_KEY[] = "CLSID\\{5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}";
const char INSTANCE_KEY[] =
    "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}";
const char INTERFACE_KEY[] = "Interface\\{5D1F7A40-3B2E-4C6A-8E15-27B9D04C6A31}";
const char PROXY_CLASS_KEY[] = "CLSID\\{5D1F7A40-3B2E-4C6A-8E15-27B9D04C6A31}";
const char TYPELIB_KEY[] = "TypeLib\\{460255A7-ADF1-4429-95B0-55223F39B8CC}";
// The type library's version is the product's major and minor version, in hexadecimal in the key.
#define QRX_TYPELIB_VERSION_KEY "TypeLib\\{460255A7-ADF1-4429-95B0-55223F39B8CC}\\" QRX_TYPELIB_KEY_VERSION_TEXT
#ifdef _WIN64
const char TYPELIB_PATH_KEY[] = QRX_TYPELIB_VERSION_KEY "\\0\\win64";
#else
const char TYPELIB_PATH_KEY[] = QRX_TYPELIB_VERSION_KEY "\\0\\win32";
#endif
const char ROT_ENV[] = "QRX_ROT_GRAPH";
const char IMAGE_SUM_ENV[] = "QRX_IMAGE_SUM";
const char HOSTILE_ENV[] = "QRX_HOSTILE_ANSWERS";
const LONG WIDTH = 29;
const LONG HEIGHT = 8;
// Rows are counted without padding: 29 * 3 = 87 bytes a row, times 8 rows, is 696 bytes. A bitmap
// with rows aligned to four bytes would take 88 * 8 = 704, so the odd width makes a padded image
// show up as a wrong size.
const LONG IMAGE_BYTES = WIDTH * HEIGHT * 3;

// The extended interface's records are laid out alike in both bitnesses (what the proxy and the
// type library describe, and what a program of the other bitness sends through them).
static_assert(sizeof(SNAPSHOT_REQUEST) == 40 && offsetof(SNAPSHOT_REQUEST, rtNotBefore) == 24 &&
                  offsetof(SNAPSHOT_REQUEST, dwColourMode) == 32,
              "request");
// The GUID at 48 ends at 64, and cbFrame at 88 leaves 8 bytes to the end. A field inserted or
// moved breaks the build here, before a caller of the other bitness could read shifted values.
static_assert(sizeof(SNAPSHOT_FRAME_INFO) == 96 && offsetof(SNAPSHOT_FRAME_INFO, rtStart) == 8 &&
                  offsetof(SNAPSHOT_FRAME_INFO, subtypeInput) == 48 && offsetof(SNAPSHOT_FRAME_INFO, cbFrame) == 88,
              "frame facts");
static_assert(sizeof(SNAPSHOT_COUNTERS) == 152 && offsetof(SNAPSHOT_COUNTERS, aullFailures) == 24, "counters");
static_assert(sizeof(SNAPSHOT_CALLBACK_OPTIONS) == 24 && offsetof(SNAPSHOT_CALLBACK_OPTIONS, dwReserved) == 20,
              "callback options");
static_assert(sizeof(SNAPSHOT_PUSH_COUNTERS) == 80 && offsetof(SNAPSHOT_PUSH_COUNTERS, ullDue) == 8 &&
                  offsetof(SNAPSHOT_PUSH_COUNTERS, ullRequestsFailed) == 72,
              "push counters");

// Widens the path byte by byte, which is right for ASCII characters only; the build path must
// consist of them.
std::wstring ModulePathW()
{
    const std::string path = QRX_MODULE_PATH;
    return std::wstring(path.begin(), path.end());
}

// Runs a program to its end while this thread keeps serving calls into its apartment.
DWORD RunProgram(const std::string &command, const char *pszEnvName = nullptr, const std::string &envValue = "")
{
    // The child inherits a copy of this process's environment, so the variable is set here just
    // for the start. It is removed right after it, whether or not the start succeeded, so that
    // programs run later do not take themselves for the child.
    if (pszEnvName)
        SetEnvironmentVariableA(pszEnvName, envValue.c_str());
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcess takes the command line as a writable, terminated buffer, so the string is
    // copied into one.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    DWORD dwStartError = ERROR_SUCCESS;
    const auto start = [&] {
        return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    };
    const BOOL bStarted = StartProcessRetried(start, command.c_str(), &dwStartError);
    if (pszEnvName)
        SetEnvironmentVariableA(pszEnvName, nullptr);
    if (!bStarted)
    {
        ADD_FAILURE() << "cannot start " << command << ": error " << dwStartError;
        return ~0u;
    }
    // Stays at this value when the program has to be killed, so a caller that expects 0 fails as
    // well.
    DWORD dwExit = ~0u;
    const ULONGLONG end = GetTickCount64() + 120000;
    for (;;)
    {
        // COM delivers calls into a single-threaded apartment as window messages. A plain wait
        // would leave the child's call to the filter unanswered while this thread waits for the
        // child, and neither would move on. The 100 ms limit lets the deadline below be checked
        // even when no message arrives.
        const DWORD dw = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 100, QS_ALLINPUT);
        if (dw == WAIT_OBJECT_0)
        {
            GetExitCodeProcess(pi.hProcess, &dwExit);
            break;
        }
        MSG msg;
        // The queue is emptied completely, because the wait above does not wake again for messages
        // that were already there when it last returned.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        if (GetTickCount64() > end)
        {
            ADD_FAILURE() << command << " did not finish";
            TerminateProcess(pi.hProcess, 1);
            break;
        }
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return dwExit;
}

// regsvr32 of the other bitness for the module of the other bitness, when that build is beside
// this one: a child of the other bitness then finds the proxy and stub in its own registry view.
bool HaveOtherBitness()
{
#if defined(QRX_OTHER_MODULE_PATH) && defined(QRX_OTHER_TEST_PATH)
    return GetFileAttributesA(QRX_OTHER_MODULE_PATH) != INVALID_FILE_ATTRIBUTES &&
           GetFileAttributesA(QRX_OTHER_TEST_PATH) != INVALID_FILE_ATTRIBUTES;
#else
    return false;
#endif
}

std::string OtherRegsvr32(const std::string &options)
{
#if defined(QRX_OTHER_MODULE_PATH) && defined(QRX_OTHER_TEST_PATH)
    char szSystem[MAX_PATH];
    // This program is 64-bit: the other regsvr32 is the 32-bit one in syswow64. This program is
    // 32-bit: the 64-bit one, reached through the alias that skips redirection.
    std::string tool;
    if (sizeof(void *) == 8 && GetSystemWow64DirectoryA(szSystem, MAX_PATH) > 0)
        tool = std::string(szSystem) + "\\regsvr32.exe";
    else
    {
        GetWindowsDirectoryA(szSystem, MAX_PATH);
        tool = std::string(szSystem) + "\\sysnative\\regsvr32.exe";
    }
    return tool + " /s " + options + " \"" + QRX_OTHER_MODULE_PATH + "\"";
#else
    return options;
#endif
}

// Builds the command line for the module: "/s" suppresses the message boxes, which would block an
// unattended run. Empty options register it for the machine and "/u" takes that back; "/n /i:user"
// skips the ordinary registration and calls the module's DllInstall with "user" instead.
std::string Regsvr32(const std::string &options)
{
    char szSystem[MAX_PATH];
    // The 32-bit regsvr32 lives in syswow64 on 64-bit Windows.
    if (sizeof(void *) == 4 && GetSystemWow64DirectoryA(szSystem, MAX_PATH) > 0)
        return std::string(szSystem) + "\\regsvr32.exe /s " + options + " \"" + QRX_MODULE_PATH + "\"";
    // Reached by a 64-bit build, and by a 32-bit one on 32-bit Windows, where
    // GetSystemWow64DirectoryA returns 0.
    GetSystemDirectoryA(szSystem, MAX_PATH);
    return std::string(szSystem) + "\\regsvr32.exe /s " + options + " \"" + QRX_MODULE_PATH + "\"";
}

// Opens the key for reading only and closes it again, so a check leaves no handle that could
// hinder a later unregistration.
bool KeyExists(HKEY hRoot, const std::string &key)
{
    HKEY hKey;
    if (RegOpenKeyExA(hRoot, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

// The module's path as registration writes it: the platform's separators.
std::string RegisteredPath()
{
    std::string path = QRX_MODULE_PATH;
    for (char &c : path)
        c = c == '/' ? '\\' : c;
    return path;
}

std::string ReadDefault(HKEY hRoot, const std::string &key, const char *pszValue = nullptr)
{
    char sz[MAX_PATH * 2] = {};
    DWORD cb = sizeof(sz) - 1;
    if (RegGetValueA(hRoot, key.c_str(), pszValue, RRF_RT_REG_SZ, nullptr, sz, &cb) != ERROR_SUCCESS)
        return "<none>";
    return sz;
}

// Runs fn on a thread of the multithreaded apartment while this thread serves its own.
DWORD WINAPI MtaThreadProc(void *pv)
{
    // The result 1 tells OnMtaThread that the callable did not run. Without that, a thread that
    // failed to join the apartment would look like one whose checks passed.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    (*static_cast<const std::function<void()> *>(pv))();
    // The callable has returned by now, so interface pointers local to it are released while COM
    // is still initialised on this thread.
    CoUninitialize();
    return 0;
}

// Marshals pUnk as for another process (the module's proxy, not the free-threaded marshaller),
// into a stream rewound for the unmarshalling.
HRESULT MarshalForAnotherProcess(REFIID iid, IUnknown *pUnk, ComPtr<IStream> *pStream)
{
    // TRUE makes the stream own its memory, which goes away with the last reference to it.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, pStream->ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    // The context decides the route. The free-threaded marshaller passes the bare pointer for use
    // inside the process, but leaves MSHCTX_LOCAL to standard marshalling, which needs the
    // registered proxy. MSHLFLAGS_NORMAL allows the packet to be unmarshalled once.
    hr = CoMarshalInterface(pStream->Get(), iid, pUnk, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL);
    if (FAILED(hr))
        return hr;
    // Marshalling leaves the position behind the packet; without the rewind CoUnmarshalInterface
    // would start reading at the end.
    return (*pStream)->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
}

// Passes the address of fn, which stays valid because this function waits for the thread to end. A
// fatal assertion inside fn leaves fn alone: the test continues after OnMtaThread and is still
// marked as failed.
void OnMtaThread(const std::function<void()> &fn)
{
    HANDLE hThread = CreateThread(nullptr, 0, MtaThreadProc, const_cast<std::function<void()> *>(&fn), 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    for (;;)
    {
        // The thread's calls through a proxy arrive here as messages, since the filter lives in
        // this apartment. Waiting without dispatching them would block both threads.
        const DWORD dw = MsgWaitForMultipleObjects(1, &hThread, FALSE, 100, QS_ALLINPUT);
        if (dw == WAIT_OBJECT_0)
            break;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    DWORD dwExit = ~0u;
    GetExitCodeThread(hThread, &dwExit);
    CloseHandle(hThread);
    EXPECT_EQ(0u, dwExit) << "the thread could not join the multithreaded apartment";
}

// Reduces an image to one number, short enough for an environment variable. The position of a byte
// counts: {1, 2} gives 1 * 31 + 2 = 33, and {2, 1} gives 63. Overflow wraps, as unsigned
// arithmetic does, so both processes get the same number for the same bytes.
unsigned ImageSum(const std::vector<BYTE> &image)
{
    unsigned sum = 0;
    for (size_t i = 0; i < image.size(); ++i)
        sum = sum * 31 + image[i];
    return sum;
}

// The module registered machine-wide for the whole suite; each test leaves it so.
class InterfaceSurface : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Asked without a buffer, the call returns the size needed, so 0 means the variable is not
        // set. In a process that has it, the registration belongs to the parent, which still
        // depends on it.
        if (!GetEnvironmentVariableA(ROT_ENV, nullptr, 0))
        {
            ASSERT_EQ(0u, RunProgram(Regsvr32("")));
        }
    }
    static void TearDownTestSuite()
    {
        if (!GetEnvironmentVariableA(ROT_ENV, nullptr, 0))
        {
            EXPECT_EQ(0u, RunProgram(Regsvr32("/u")));
        }
    }
    void SetUp() override
    {
        // Each test enters the apartment anew and TearDown leaves it. Interface pointers must
        // therefore be locals of the test body, which are gone before TearDown runs, and not
        // members of the fixture.
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    }
    void TearDown() override
    {
        CoUninitialize();
    }
};

// A paused graph, in this thread's apartment: test source -> snapshot filter -> Null Renderer,
// with one frame passed, so that GetSnapshot answers at once.
class PausedGraph
{
public:
    // The assertions return from this method only, so tests call it inside ASSERT_NO_FATAL_FAILURE
    // to stop on a half-built graph. The module must be registered, because the filter is created
    // by its class ID.
    void Build()
    {
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                                  reinterpret_cast<void **>(graph.GetAddressOf())));
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_SnapshotFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                                  reinterpret_cast<void **>(filter.GetAddressOf())));
        // Our sink takes frames while paused, where a renderer would hold the first one.
        sink = TestSink::Create();
        ASSERT_NE(nullptr, sink);
        source = TestSource::Create();
        ASSERT_NE(nullptr, source);
        // With a single type on offer the connection can settle on nothing but 29x8 RGB24, which
        // the image sizes in this file rely on.
        source->SetOfferedTypes({PeerVideoType(MEDIASUBTYPE_RGB24, WIDTH, HEIGHT)});
        ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"source"));
        ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(filter.Get(), L"snapshot"));
        ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink, L"sink"));
        ComPtr<IPin> input, output;
        ASSERT_HRESULT_SUCCEEDED(filter->FindPin(L"In", input.GetAddressOf()));
        ASSERT_HRESULT_SUCCEEDED(filter->FindPin(L"Out", output.GetAddressOf()));
        // ConnectDirect joins exactly these two pins. The graph's Connect could insert a converter
        // in between, and the filter would then see a different type.
        ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), input.Get(), nullptr));
        ASSERT_EQ(S_OK, graph->ConnectDirect(output.Get(), sink->Pin(), nullptr));
        ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
        ASSERT_HRESULT_SUCCEEDED(filter.As(&snap));
        ASSERT_HRESULT_SUCCEEDED(control->Pause());
        // The one frame of the graph's life. No test pushes another, so the image stays the same
        // and later calls, from whatever thread or process, can be compared with the one fetched
        // here.
        ASSERT_EQ(S_OK, source->PushFrame(2000));
        LONG cb = IMAGE_BYTES;
        expected.assign(size_t(IMAGE_BYTES), 0);
        ASSERT_EQ(S_OK, snap->GetSnapshot(&cb, expected.data()));
    }
    ~PausedGraph()
    {
        // The members are tested first because Build may have stopped half-way. The graph is
        // stopped before the source's pushing, and both come before the releases, so no frame is
        // under way while the filters go.
        if (control)
            control->Stop();
        if (source)
            source->StopPushing(2000);
        snap.Reset();
        control.Reset();
        filter.Reset();
        graph.Reset();
        // The source and the sink are plain pointers, each with the reference from Create still
        // held. That reference is given up last, after the graph has dropped its own.
        if (source)
            source->Release();
        if (sink)
            sink->Release();
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> filter;
    ComPtr<IMediaControl> control;
    ComPtr<ISnapshotControl> snap;
    TestSource *source = nullptr;
    TestSink *sink = nullptr;
    // The image as the filter itself returned it to the creating thread: the yardstick for calls
    // made by other routes.
    std::vector<BYTE> expected;
};

// What every caller of GetSnapshot may rely on, wherever the call comes from: the size query,
// the image into a buffer of its size, and a buffer one byte short left as it was.
void CheckSnapshotCalls(ISnapshotControl *pSnap, const std::vector<BYTE> &expected)
{
    LONG cb = 0;
    EXPECT_EQ(S_OK, pSnap->GetSnapshot(&cb, nullptr));
    EXPECT_EQ(IMAGE_BYTES, cb);

    const size_t GUARD = 64;
    std::vector<BYTE> buffer(size_t(IMAGE_BYTES) + GUARD, 0xA5);
    cb = IMAGE_BYTES;
    EXPECT_EQ(S_OK, pSnap->GetSnapshot(&cb, buffer.data()));
    EXPECT_EQ(IMAGE_BYTES, cb);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    for (size_t i = size_t(IMAGE_BYTES); i < buffer.size(); ++i)
        ASSERT_EQ(0xA5, buffer[i]) << "written past the image at " << i;

    std::vector<BYTE> shortBuffer(size_t(IMAGE_BYTES) + GUARD, 0x5A);
    cb = IMAGE_BYTES - 1;
    EXPECT_EQ(E_FAIL, pSnap->GetSnapshot(&cb, shortBuffer.data()));
    EXPECT_EQ(IMAGE_BYTES, cb) << "the image size comes back also when the call fails";
    for (size_t i = 0; i < shortBuffer.size(); ++i)
        ASSERT_EQ(0x5A, shortBuffer[i]) << "a short buffer was written at " << i;

    LONG w = -7, h = -9;
    EXPECT_EQ(S_OK, pSnap->GetVideoSize(&w, &h));
    EXPECT_EQ(WIDTH, w);
    EXPECT_EQ(HEIGHT, h);
    EXPECT_EQ(E_FAIL, pSnap->GetVideoSize(nullptr, &h));
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, pSnap->GetFilterState(&state));
    EXPECT_EQ(State_Paused, state);
    AM_MEDIA_TYPE *pmt = nullptr;
    EXPECT_EQ(S_OK, pSnap->GetFormat(&pmt));
    ASSERT_NE(nullptr, pmt);
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, pmt->majortype));
    EXPECT_EQ(0u, pmt->cbFormat);
    ComPtr<IPin> upstream;
    EXPECT_EQ(S_OK, pSnap->GetUpstreamPin(upstream.GetAddressOf()));
    EXPECT_NE(nullptr, upstream.Get());
}
// A graph in the running object table under a name of its own, as graph editors find one; out
// of the table again when the entry goes.
struct TableEntry
{
    void Register(IUnknown *pGraph, const char *pszLabel)
    {
        ASSERT_EQ(S_OK, GetRunningObjectTable(0, rot.GetAddressOf()));
        name = "FilterGraph " + std::to_string(reinterpret_cast<UINT_PTR>(pGraph)) + " pid " +
               std::to_string(GetCurrentProcessId()) + " (" + pszLabel + ")";
        const std::wstring wname(name.begin(), name.end());
        ComPtr<IMoniker> moniker;
        ASSERT_EQ(S_OK, CreateItemMoniker(L"!", wname.c_str(), moniker.GetAddressOf()));
        ASSERT_HRESULT_SUCCEEDED(rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, pGraph, moniker.Get(), &dwCookie));
    }
    ~TableEntry()
    {
        if (dwCookie)
            rot->Revoke(dwCookie);
    }

    ComPtr<IRunningObjectTable> rot;
    std::string name;
    DWORD dwCookie = 0;
};

// The child's way to the snapshot filter: the graph the parent put in the table by name.
void FindFilterOfTheTable(const char *pszName, ComPtr<IBaseFilter> *pFilter)
{
    ComPtr<IRunningObjectTable> rot;
    ASSERT_EQ(S_OK, GetRunningObjectTable(0, rot.GetAddressOf()));
    const std::wstring name(pszName, pszName + strlen(pszName));
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(S_OK, CreateItemMoniker(L"!", name.c_str(), moniker.GetAddressOf()));
    ComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, rot->GetObject(moniker.Get(), object.GetAddressOf()));
    ComPtr<IFilterGraph> graph;
    ASSERT_EQ(S_OK, object.As(&graph));
    ASSERT_EQ(S_OK, graph->FindFilterByName(L"snapshot", pFilter->ReleaseAndGetAddressOf()));
}

// Every heap of the process is whole.
bool HeapsAreWhole()
{
    HANDLE aHeaps[64];
    const DWORD cHeaps = GetProcessHeaps(64, aHeaps);
    for (DWORD i = 0; i < cHeaps && i < 64; ++i)
    {
        if (!HeapValidate(aHeaps[i], 0, nullptr))
            return false;
    }
    return true;
}

// Hostile capacities: none, negative, one short, exact, larger than the buffer, and the largest
// counts there are, each into a buffer of the image's size and a guard filled with a pattern. The
// answers (result, the size reported, a sum over the whole buffer and guard, and whether every
// heap is whole after the call) are written as text, so that a call in another process can be
// held to the answer of the same call made in the filter's process.
std::string HostileAnswers(ISnapshotControl2 *pSnap)
{
    const size_t GUARD = 64;
    std::string out;
    LONG cbSnapshot = 0;
    pSnap->GetSnapshot(&cbSnapshot, nullptr);
    static const LONG snapshotCapacities[] = {0, -1, -100, LONG(0x80000000), 1, -2, 0x7FFFFFFF, 0x04000001};
    std::vector<LONG> capacities(std::begin(snapshotCapacities), std::end(snapshotCapacities));
    capacities.push_back(cbSnapshot - 1);
    capacities.push_back(cbSnapshot);
    capacities.push_back(cbSnapshot + 1);
    for (LONG cb : capacities)
    {
        std::vector<BYTE> buffer(size_t(cbSnapshot) + GUARD, 0xA5);
        LONG cbInOut = cb;
        const HRESULT hr = pSnap->GetSnapshot(&cbInOut, buffer.data());
        out += "GetSnapshot(" + std::to_string(cb) + "): " + std::to_string(hr) + " size " + std::to_string(cbInOut) +
               " sum " + std::to_string(ImageSum(buffer)) + (HeapsAreWhole() ? "" : " HEAP BROKEN") + "\n";
    }

    BITMAPINFOHEADER header{};
    pSnap->GetImage(nullptr, &header, nullptr, 0, nullptr);
    const DWORD cbImage = header.biSizeImage;
    static const DWORD imageCapacities[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x04000001};
    std::vector<DWORD> sizes(std::begin(imageCapacities), std::end(imageCapacities));
    sizes.push_back(cbImage - 1);
    sizes.push_back(cbImage);
    sizes.push_back(cbImage + 1);
    for (DWORD cb : sizes)
    {
        std::vector<BYTE> buffer(size_t(cbImage) + GUARD, 0xA5);
        BITMAPINFOHEADER h{};
        h.biSize = 7; // left as it was unless the call answers with a header
        const HRESULT hr = pSnap->GetImage(nullptr, &h, buffer.data(), cb, nullptr);
        out += "GetImage(" + std::to_string(cb) + "): " + std::to_string(hr) + " header " + std::to_string(h.biSize) +
               " " + std::to_string(h.biSizeImage) + " sum " + std::to_string(ImageSum(buffer)) +
               (HeapsAreWhole() ? "" : " HEAP BROKEN") + "\n";
    }
    return out;
}

typedef HRESULT(STDAPICALLTYPE *PFN_GET_CLASS_OBJECT)(REFCLSID, REFIID, void **);

// Creates an object straight from a loaded module, without COM looking up the class in the
// registry. A missing export or a failing step gives an empty pointer, which the caller must
// check. The module has to stay loaded for as long as the object lives.
template <class I> ComPtr<I> CreateFromModule(HMODULE hModule, REFCLSID rclsid, REFIID riid)
{
    auto pfn =
        reinterpret_cast<PFN_GET_CLASS_OBJECT>(reinterpret_cast<void *>(GetProcAddress(hModule, "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    ComPtr<I> object;
    if (pfn && SUCCEEDED(pfn(rclsid, IID_IClassFactory, reinterpret_cast<void **>(factory.GetAddressOf()))))
        factory->CreateInstance(nullptr, riid, reinterpret_cast<void **>(object.GetAddressOf()));
    return object;
}

// Loads the server at path, creates the filter, and opens (activates) the page it names on it.
void CheckServerOpensItsPage(const std::string &path)
{
    HMODULE hModule = LoadLibraryA(path.c_str());
    ASSERT_NE(nullptr, hModule) << path;
    {
        // The inner block ends the life of the interface pointers before FreeLibrary. Released
        // after it, they would call into code that is no longer mapped.
        ComPtr<IBaseFilter> filter = CreateFromModule<IBaseFilter>(hModule, CLSID_SnapshotFilter, IID_IBaseFilter);
        ASSERT_TRUE(filter);
        ComPtr<ISpecifyPropertyPages> pages;
        ASSERT_EQ(S_OK, filter.As(&pages));
        CAUUID cauuid{};
        ASSERT_EQ(S_OK, pages->GetPages(&cauuid));
        ASSERT_EQ(1u, cauuid.cElems);
        // The array belongs to the caller, so the one class ID needed is copied out before the
        // array is freed.
        const CLSID clsidPage = cauuid.pElems[0];
        CoTaskMemFree(cauuid.pElems);
        ComPtr<IPropertyPage> page = CreateFromModule<IPropertyPage>(hModule, clsidPage, IID_IPropertyPage);
        ASSERT_TRUE(page);
        IUnknown *pObject = filter.Get();
        // The order follows the contract of property pages: the object first, then activation. At
        // the end the page is deactivated and given zero objects, which makes it let go of the
        // filter before the filter and the module are released.
        EXPECT_EQ(S_OK, page->SetObjects(1, &pObject));
        RECT rc = {0, 0, 300, 200};
        EXPECT_EQ(S_OK, page->Activate(GetDesktopWindow(), &rc, FALSE));
        EXPECT_EQ(S_OK, page->Deactivate());
        EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
    }
    FreeLibrary(hModule);
}
} // namespace

// The type library

namespace
{
// One expected entry of the vtable, in slot order; cParams does not count the hidden this pointer.
struct DescribedMethod
{
    const wchar_t *pszName;
    SHORT cParams;
};

// The type library's description of one interface: its vtable size, and each of its own methods
// by name and parameter count in the slots after cFirstSlot.
void CheckDescribedInterface(ITypeLib *pLib, REFIID iid, WORD cFirstSlot, const std::vector<DescribedMethod> &methods)
{
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, pLib->GetTypeInfoOfGuid(iid, info.GetAddressOf()));
    TYPEATTR *pAttr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&pAttr));
    EXPECT_EQ(TKIND_INTERFACE, pAttr->typekind);
    const WORD cFuncs = pAttr->cFuncs;
    // Checks the whole table's size: ISnapshotControl has 3 inherited and 6 own methods, so 9 * 8
    // = 72 bytes in a 64-bit process and 36 in a 32-bit one. The attribute record is released
    // straight after, which is why the function count was copied.
    EXPECT_EQ((cFirstSlot + methods.size()) * sizeof(void *), pAttr->cbSizeVft)
        << cFirstSlot << " inherited slots and " << methods.size() << " of its own";
    info->ReleaseTypeAttr(pAttr);
    // Fatal, since the loop below uses the library's index to read the expected methods.
    ASSERT_EQ(methods.size(), cFuncs);
    for (WORD i = 0; i < cFuncs; ++i)
    {
        FUNCDESC *pFunc = nullptr;
        ASSERT_EQ(S_OK, info->GetFuncDesc(i, &pFunc));
        BSTR name = nullptr;
        ASSERT_EQ(S_OK, info->GetDocumentation(pFunc->memid, &name, nullptr, nullptr, nullptr));
        EXPECT_STREQ(methods[i].pszName, name) << i;
        EXPECT_EQ(methods[i].cParams, pFunc->cParams) << i;
        // The type library gives a method's place as a byte offset. The first method of
        // ISnapshotControl2 sits in slot 9, at offset 72 in a 64-bit process. A wrong offset would
        // make a client that binds through the library call a different method.
        EXPECT_EQ(SHORT((cFirstSlot + i) * sizeof(void *)), pFunc->oVft) << "vtable slot of " << i;
        SysFreeString(name);
        info->ReleaseFuncDesc(pFunc);
    }
}
} // namespace

TEST_F(InterfaceSurface, TypeLibraryInTheModuleDescribesEveryInterfaceAndMethod)
{
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(S_OK, LoadTypeLibEx(ModulePathW().c_str(), REGKIND_NONE, lib.GetAddressOf()));
    // Three methods of IUnknown, then six of its own.
    CheckDescribedInterface(lib.Get(), IID_ISnapshotControl, 3,
                            {{L"SetFormat", 1},
                             {L"GetFormat", 1},
                             {L"GetUpstreamPin", 1},
                             {L"GetFilterState", 1},
                             {L"GetSnapshot", 2},
                             {L"GetVideoSize", 2}});
    // The extended interface follows the nine slots of the one it derives from, in its own order.
    CheckDescribedInterface(lib.Get(), IID_ISnapshotControl2, 9,
                            {{L"GetImage", 5},
                             {L"GetRawFrame", 5},
                             {L"GetFormatCopy", 1},
                             {L"SetFormatWarning", 1},
                             {L"GetFormatWarning", 1},
                             {L"GetCounters", 1},
                             {L"SetColourMode", 1},
                             {L"GetColourMode", 1},
                             {L"SetAcceptedLayouts", 1},
                             {L"GetAcceptedLayouts", 1}});
    // The push interface and the callback an application implements (.NET, scripting) derive from
    // IUnknown.
    CheckDescribedInterface(lib.Get(), IID_ISnapshotPush, 3,
                            {{L"BeginImage", 3},
                             {L"EndImage", 5},
                             {L"CancelImage", 1},
                             {L"RegisterCallback", 2},
                             {L"UnregisterCallback", 0},
                             {L"GetPushCounters", 1}});
    CheckDescribedInterface(lib.Get(), IID_ISnapshotCallback, 3, {{L"OnFrame", 3}});

    TYPEATTR *pAttr = nullptr;
    for (const CLSID *pClsid : {&CLSID_SnapshotFilter, &CLSID_SnapshotFormatPage})
    {
        ComPtr<ITypeInfo> coclass;
        ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(*pClsid, coclass.GetAddressOf()));
        ASSERT_EQ(S_OK, coclass->GetTypeAttr(&pAttr));
        EXPECT_EQ(TKIND_COCLASS, pAttr->typekind);
        coclass->ReleaseTypeAttr(pAttr);
    }
    TLIBATTR *pLibAttr = nullptr;
    ASSERT_EQ(S_OK, lib->GetLibAttr(&pLibAttr));
    EXPECT_TRUE(IsEqualGUID(LIBID_QRXSnapLib, pLibAttr->guid));
    EXPECT_EQ(QRX_VERSION_MAJOR, pLibAttr->wMajorVerNum);
    EXPECT_EQ(QRX_VERSION_MINOR, pLibAttr->wMinorVerNum);
    lib->ReleaseTLibAttr(pLibAttr);
}

// Registration

TEST_F(InterfaceSurface, RegistrationWritesTheTypeLibraryAndTheProxyAndRemovesThem)
{
    // Reads what SetUpTestSuite registered. The comparison uses backslashes, since registration
    // writes the path that way.
    const std::string module = RegisteredPath();
    EXPECT_EQ(module, ReadDefault(HKEY_CLASSES_ROOT, TYPELIB_PATH_KEY));
    EXPECT_EQ("{5D1F7A40-3B2E-4C6A-8E15-27B9D04C6A31}",
              ReadDefault(HKEY_CLASSES_ROOT, std::string(INTERFACE_KEY) + "\\ProxyStubClsid32"));
    EXPECT_EQ(module, ReadDefault(HKEY_CLASSES_ROOT, std::string(PROXY_CLASS_KEY) + "\\InprocServer32"));
    // "Both" lets the proxy load directly into the caller's apartment, single-threaded or
    // multithreaded; the tests below unmarshal in the latter.
    EXPECT_EQ("Both",
              ReadDefault(HKEY_CLASSES_ROOT, std::string(PROXY_CLASS_KEY) + "\\InprocServer32", "ThreadingModel"));
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(S_OK, LoadRegTypeLib(LIBID_QRXSnapLib, 1, 0, LOCALE_NEUTRAL, lib.GetAddressOf()));
    // HKEY_CLASSES_ROOT may merge the user's classes with the machine's, so the checks above
    // cannot tell where an entry was written. This one looks into the user's hive itself.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string("Software\\Classes\\") + TYPELIB_KEY));

    ASSERT_EQ(0u, RunProgram(Regsvr32("/u")));
    for (const char *pszKey : {FILTER_KEY, INSTANCE_KEY, INTERFACE_KEY, PROXY_CLASS_KEY, TYPELIB_KEY})
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, pszKey)) << pszKey;
    // Emptied first, because GetAddressOf does not release a pointer that is already held.
    lib.Reset();
    EXPECT_NE(S_OK, LoadRegTypeLib(LIBID_QRXSnapLib, 1, 0, LOCALE_NEUTRAL, lib.GetAddressOf()));
    // Puts the registration back, since the other tests create the filter by its class ID and need
    // the proxy.
    ASSERT_EQ(0u, RunProgram(Regsvr32("")));
}

TEST_F(InterfaceSurface, PerUserRegistrationWritesUnderTheUsersClassesOnly)
{
    // The machine-wide entries go first. Otherwise they would fail the check of the machine's hive
    // below.
    ASSERT_EQ(0u, RunProgram(Regsvr32("/u")));
    ASSERT_EQ(0u, RunProgram(Regsvr32("/n /i:user")));
    const std::string user = "Software\\Classes\\";
    const std::string module = RegisteredPath();
    EXPECT_EQ(module, ReadDefault(HKEY_CURRENT_USER, user + FILTER_KEY + "\\InprocServer32"));
    EXPECT_EQ("Tarvessen Zemvo SnapShot", ReadDefault(HKEY_CURRENT_USER, user + INSTANCE_KEY, "FriendlyName"));
    EXPECT_EQ(module, ReadDefault(HKEY_CURRENT_USER, user + TYPELIB_PATH_KEY));
    EXPECT_EQ("{5D1F7A40-3B2E-4C6A-8E15-27B9D04C6A31}",
              ReadDefault(HKEY_CURRENT_USER, user + INTERFACE_KEY + "\\ProxyStubClsid32"));
    EXPECT_EQ(module, ReadDefault(HKEY_CURRENT_USER, user + PROXY_CLASS_KEY + "\\InprocServer32"));
    for (const char *pszKey : {FILTER_KEY, INSTANCE_KEY, INTERFACE_KEY, PROXY_CLASS_KEY, TYPELIB_KEY})
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string("Software\\Classes\\") + pszKey)) << pszKey;

    // Windows shows HKEY_CLASSES_ROOT as the user's classes over the machine's. Wine shows the
    // machine's only (its COM never reads the user's classes, so CoCreateInstance cannot find a
    // per-user server there); with the process's view pointed at the user's classes, as Windows
    // merges them, the system device enumerator finds the filter by name in "DirectShow Filters".
    ComPtr<ICreateDevEnum> devEnum;
    // Created before the override below, so that finding the enumerator's own class does not
    // depend on the redirected view.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                     reinterpret_cast<void **>(devEnum.GetAddressOf())));
    HKEY hUserClasses = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes", 0, KEY_READ, &hUserClasses));
    // Redirects HKEY_CLASSES_ROOT for this process until it is undone below. Nothing in between
    // may leave the test early, so the results go into hrEnum and bFound and are checked only
    // after the view is restored.
    ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, hUserClasses));
    ComPtr<IEnumMoniker> monikers;
    const HRESULT hrEnum = devEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, monikers.GetAddressOf(), 0);
    bool bFound = false;
    ComPtr<IMoniker> moniker;
    // An empty category gives S_FALSE and no enumerator, so hrEnum is tested before the enumerator
    // is used. An entry whose properties cannot be read is passed over.
    while (hrEnum == S_OK && monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                          reinterpret_cast<void **>(bag.GetAddressOf()))))
            continue;
        VARIANT name;
        VariantInit(&name);
        if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
            bFound = bFound || lstrcmpW(name.bstrVal, L"Tarvessen Zemvo SnapShot") == 0;
        VariantClear(&name);
    }
    // A null key restores the normal view. It comes before the expectations and before the
    // module's server is loaded, which should see the registry as usual.
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegCloseKey(hUserClasses);
    EXPECT_EQ(S_OK, hrEnum);
    EXPECT_TRUE(bFound) << "per-user entry not listed in DirectShow Filters";
    // The server the user's entry names creates the filter, and the page the filter names opens.
    CheckServerOpensItsPage(ReadDefault(HKEY_CURRENT_USER, user + FILTER_KEY + "\\InprocServer32"));

    // Takes back the per-user entries through the same DllInstall route. The machine-wide
    // registration then returns for the tests that follow.
    ASSERT_EQ(0u, RunProgram(Regsvr32("/u /n /i:user")));
    for (const char *pszKey : {FILTER_KEY, INSTANCE_KEY, INTERFACE_KEY, PROXY_CLASS_KEY, TYPELIB_KEY})
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, user + pszKey)) << pszKey;
    ASSERT_EQ(0u, RunProgram(Regsvr32("")));
}

// Apartments

TEST_F(InterfaceSurface, AnMtaThreadCallsTheFilterOfAnStaDirectly)
{
    PausedGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Build());
    IStream *pStream = nullptr;
    // This marshals for use within the process, so the free-threaded marshaller can put the
    // pointer itself into the stream. The proxy tests use MarshalForAnotherProcess to avoid just
    // that.
    ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_ISnapshotControl, g.snap.Get(), &pStream));
    ISnapshotControl *pDirect = g.snap.Get();
    OnMtaThread([&] {
        ComPtr<ISnapshotControl> snap;
        // Consumes the stream as well, so pStream must not be released or used again afterwards.
        ASSERT_EQ(S_OK, CoGetInterfaceAndReleaseStream(pStream, IID_ISnapshotControl,
                                                       reinterpret_cast<void **>(snap.GetAddressOf())));
        EXPECT_EQ(pDirect, snap.Get()) << "the free-threaded marshaller hands over the object itself";
        CheckSnapshotCalls(snap.Get(), g.expected);
    });
}

TEST_F(InterfaceSurface, TheModulesProxyCarriesEveryCallAndTheBufferWithItsCapacity)
{
    PausedGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Build());
    // Marshalled as for another process, the filter is reached through the module's proxy and stub
    // even from this one: the same calls, each crossing the channel.
    ComPtr<IPin> input;
    ASSERT_HRESULT_SUCCEEDED(g.filter->FindPin(L"In", input.GetAddressOf()));
    AM_MEDIA_TYPE mtConnected{};
    ASSERT_EQ(S_OK, input->ConnectionMediaType(&mtConnected));
    const PeerMediaType connected(mtConnected);
    PeerFreeMediaType(mtConnected);
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, MarshalForAnotherProcess(IID_ISnapshotControl, g.snap.Get(), &stream));
    ISnapshotControl *pDirect = g.snap.Get();
    OnMtaThread([&] {
        ComPtr<ISnapshotControl> snap;
        ASSERT_EQ(S_OK, CoUnmarshalInterface(stream.Get(), IID_ISnapshotControl,
                                             reinterpret_cast<void **>(snap.GetAddressOf())));
        // A different address shows that the calls below really cross a proxy. With the bare
        // pointer they would pass without testing any marshalling.
        EXPECT_NE(pDirect, snap.Get()) << "a proxy";
        CheckSnapshotCalls(snap.Get(), g.expected);
        // The two methods refuse a null argument with different codes, and callers must get the
        // same code through the proxy.
        EXPECT_EQ(E_POINTER, snap->GetFormat(nullptr));
        EXPECT_EQ(E_FAIL, snap->GetSnapshot(nullptr, nullptr));

        // A type with its format block crosses both ways: forced through the proxy (the input's
        // own type, so that nothing reconnects), then read back as the copy the proxy keeps.
        EXPECT_EQ(S_OK, snap->SetFormat(connected.Ptr()));
        AM_MEDIA_TYPE *pmt = nullptr;
        ASSERT_EQ(S_OK, snap->GetFormat(&pmt));
        ASSERT_NE(nullptr, pmt);
        EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB24, pmt->subtype));
        // Fatal, so that the byte comparison below does not read beyond the shorter of the two
        // blocks.
        ASSERT_EQ(connected.Get().cbFormat, pmt->cbFormat);
        EXPECT_EQ(0, memcmp(connected.Get().pbFormat, pmt->pbFormat, pmt->cbFormat));
        AM_MEDIA_TYPE *pAgain = nullptr;
        // After this call pmt points to freed memory and must not be read until it is assigned
        // again. The GetFormat after SetFormat(nullptr) does the same to pAgain.
        EXPECT_EQ(S_OK, snap->GetFormat(&pAgain)); // frees the first copy, keeps this one
        ASSERT_NE(nullptr, pAgain);
        EXPECT_EQ(connected.Get().cbFormat, pAgain->cbFormat);
        EXPECT_EQ(S_OK, snap->SetFormat(nullptr));
        ASSERT_EQ(S_OK, snap->GetFormat(&pmt));
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, pmt->majortype));
    });
    AM_MEDIA_TYPE *pmt = nullptr;
    // Asks the filter directly. Reading through the proxy alone could not tell a value that
    // reached the filter from one the proxy had kept.
    ASSERT_EQ(S_OK, g.snap->GetFormat(&pmt));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, pmt->majortype)) << "the proxy's SetFormat(NULL) reached the filter";
}

TEST_F(InterfaceSurface, TheModulesProxyCarriesTheExtendedCallsAndTheirBuffers)
{
    PausedGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Build());
    ComPtr<ISnapshotControl2> direct;
    ASSERT_EQ(S_OK, g.filter.As(&direct));
    // What the filter itself gives for the paused frame: the image and the raw frame.
    BITMAPINFOHEADER header{};
    // With no buffer, GetImage fills the header only, and biSizeImage gives the size to allocate
    // for the second call.
    ASSERT_EQ(S_OK, direct->GetImage(nullptr, &header, nullptr, 0, nullptr));
    const DWORD cbImage = header.biSizeImage;
    ASSERT_LT(0u, cbImage);
    std::vector<BYTE> image(cbImage);
    ASSERT_EQ(S_OK, direct->GetImage(nullptr, &header, image.data(), cbImage, nullptr));
    AM_MEDIA_TYPE *pmtRaw = nullptr;
    BYTE *pRaw = nullptr;
    DWORD cbRaw = 0;
    ASSERT_EQ(S_OK, direct->GetRawFrame(nullptr, &pmtRaw, &pRaw, &cbRaw, nullptr));
    // The bytes and the subtype are copied out first, because both blocks belong to the caller and
    // are freed at once.
    const std::vector<BYTE> raw(pRaw, pRaw + cbRaw);
    const GUID rawSubtype = pmtRaw->subtype;
    CoTaskMemFree(pRaw);
    PeerDeleteMediaType(pmtRaw);

    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, MarshalForAnotherProcess(IID_ISnapshotControl2, direct.Get(), &stream));
    OnMtaThread([&] {
        ComPtr<ISnapshotControl2> snap;
        ASSERT_EQ(S_OK, CoUnmarshalInterface(stream.Get(), IID_ISnapshotControl2,
                                             reinterpret_cast<void **>(snap.GetAddressOf())));
        EXPECT_NE(direct.Get(), snap.Get()) << "a proxy";
        CheckSnapshotCalls(snap.Get(), g.expected); // the inherited slots through the same proxy

        // The size query, then the image into a buffer with a guard behind it, then a buffer one
        // byte short: refused with the header, nothing written.
        const size_t GUARD = 64;
        BITMAPINFOHEADER h{};
        EXPECT_EQ(E_POINTER, snap->GetImage(nullptr, nullptr, nullptr, 0, nullptr));
        ASSERT_EQ(S_OK, snap->GetImage(nullptr, &h, nullptr, 0, nullptr));
        EXPECT_EQ(0, memcmp(&header, &h, sizeof h));
        std::vector<BYTE> buffer(cbImage + GUARD, 0xA5);
        SNAPSHOT_FRAME_INFO info{};
        // The caller states the size of its record before the call, which is how the filter knows
        // the fields it may fill.
        info.cbSize = sizeof info;
        // The capacity told here includes the 64 guard bytes, unlike in CheckSnapshotCalls. The
        // filter may use the larger buffer but must write no more than the image.
        ASSERT_EQ(S_OK, snap->GetImage(nullptr, &h, buffer.data(), cbImage + DWORD(GUARD), &info));
        EXPECT_EQ(0, memcmp(image.data(), buffer.data(), cbImage));
        for (size_t i = cbImage; i < buffer.size(); ++i)
            ASSERT_EQ(0xA5, buffer[i]) << "written past the image at " << i;
        EXPECT_EQ(sizeof info, info.cbSize);
        EXPECT_EQ(cbRaw, info.cbFrame);
        EXPECT_TRUE(IsEqualGUID(rawSubtype, info.subtypeInput));
        std::vector<BYTE> shortBuffer(cbImage, 0x5A);
        BITMAPINFOHEADER hShort{};
        // This interface names the reason with a specific code, where GetSnapshot answers a short
        // buffer with E_FAIL. The header still comes back, so the caller learns the size to
        // allocate.
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
                  snap->GetImage(nullptr, &hShort, shortBuffer.data(), cbImage - 1, nullptr));
        EXPECT_EQ(cbImage, hShort.biSizeImage);
        for (BYTE b : shortBuffer)
            ASSERT_EQ(0x5A, b) << "a refused call wrote the buffer";

        // The raw frame and its type arrive in this process's task memory.
        AM_MEDIA_TYPE *pmt = nullptr;
        BYTE *pData = nullptr;
        DWORD cbData = 0;
        ASSERT_EQ(S_OK, snap->GetRawFrame(nullptr, &pmt, &pData, &cbData, nullptr));
        ASSERT_NE(nullptr, pmt);
        ASSERT_NE(nullptr, pData);
        EXPECT_TRUE(IsEqualGUID(rawSubtype, pmt->subtype));
        EXPECT_NE(0u, pmt->cbFormat);
        ASSERT_EQ(raw.size(), cbData);
        EXPECT_EQ(0, memcmp(raw.data(), pData, cbData));
        CoTaskMemFree(pData);
        PeerDeleteMediaType(pmt);

        pmt = nullptr;
        // This copy belongs to the caller and is freed here, in contrast to the one from
        // GetFormat.
        ASSERT_EQ(S_OK, snap->GetFormatCopy(&pmt));
        ASSERT_NE(nullptr, pmt);
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, pmt->majortype));
        PeerDeleteMediaType(pmt);

        BOOL bShow = FALSE;
        EXPECT_EQ(S_OK, snap->GetFormatWarning(&bShow));
        EXPECT_TRUE(bShow);
        EXPECT_EQ(S_OK, snap->SetFormatWarning(FALSE));
        SNAPSHOT_COUNTERS counters{};
        counters.cbSize = sizeof counters;
        ASSERT_EQ(S_OK, snap->GetCounters(&counters));
        // One image and one raw frame fetched directly, then the same two through the proxy: four.
        // Size queries do not count, nor do the GetSnapshot calls made by Build and
        // CheckSnapshotCalls. The one buffer failure is the short GetImage; the short GetSnapshot
        // is not in it either.
        EXPECT_EQ(4u, counters.ullSnapshotsServed) << "two images and a raw frame each way";
        EXPECT_EQ(1u, counters.aullFailures[SNAPSHOT_FAIL_BUFFER]);
        // A record size too small for the structure is refused, so the filter does not write
        // beyond what the caller declares.
        counters.cbSize = 1;
        EXPECT_EQ(E_INVALIDARG, snap->GetCounters(&counters));

        // The colour mode both ways; a record without the colour field gets the filter's mode
        // and is not read past its end on the way (the image is the same as before).
        EXPECT_EQ(E_INVALIDARG, snap->SetColourMode(SNAPSHOT_COLOUR_BT2020_FULL + 1));
        EXPECT_EQ(S_OK, snap->SetColourMode(SNAPSHOT_COLOUR_AUTO | SNAPSHOT_COLOUR_BT709_LIMITED));
        DWORD dwMode = 0;
        EXPECT_EQ(S_OK, snap->GetColourMode(&dwMode));
        EXPECT_EQ(DWORD(SNAPSHOT_COLOUR_AUTO | SNAPSHOT_COLOUR_BT709_LIMITED), dwMode);
        // Back to the mode the first image was made with, because the last call below compares
        // with that image. The test also reads this value from the filter once the thread is done.
        EXPECT_EQ(S_OK, snap->SetColourMode(SNAPSHOT_COLOUR_AS_SPECIFIED));
        struct
        {
            // Holds the shorter record and nothing more. The colour field starts at offset 32 in
            // the full structure, so reading it here would go beyond the object.
            BYTE abRecord[SNAPSHOT_REQUEST_SIZE_NO_COLOUR];
        } oldRequest;
        SNAPSHOT_REQUEST r{};
        r.cbSize = SNAPSHOT_REQUEST_SIZE_NO_COLOUR;
        r.dwPixelFormat = SNAPSHOT_PIXEL_BGR24;
        r.dwTimeoutMs = SNAPSHOT_TIMEOUT_DEFAULT;
        memcpy(oldRequest.abRecord, &r, sizeof oldRequest.abRecord);
        // Overwrites the image left by the earlier call, which would otherwise satisfy the
        // comparison even if nothing were written.
        std::fill(buffer.begin(), buffer.end(), BYTE(0xA5));
        ASSERT_EQ(S_OK, snap->GetImage(reinterpret_cast<const SNAPSHOT_REQUEST *>(&oldRequest), &h, buffer.data(),
                                       cbImage, nullptr));
        EXPECT_EQ(0, memcmp(image.data(), buffer.data(), cbImage));
    });
    // Starts as TRUE, so the FALSE expected below has to come from the filter.
    BOOL bShow = TRUE;
    EXPECT_EQ(S_OK, direct->GetFormatWarning(&bShow));
    EXPECT_FALSE(bShow) << "the proxy's SetFormatWarning reached the filter";
    DWORD dwMode = 0;
    EXPECT_EQ(S_OK, direct->GetColourMode(&dwMode));
    EXPECT_EQ(DWORD(SNAPSHOT_COLOUR_AS_SPECIFIED), dwMode) << "the proxy's SetColourMode reached the filter";
}

// A stand-in for the filter behind the module's stub: scripted image sizes, and a record of
// what every snapshot call reached it with. The image can grow after the first size query, as
// when a new type is put in use between two calls. Nothing else is answered.
class ScriptedSnapshot : public ISnapshotControl2
{
public:
    struct Call
    {
        bool bBuffer;
        DWORD cbBuffer;
    };

    DWORD cbImage = 100;
    DWORD cbGrown = 0; // after the first size query, when not 0
    std::vector<Call> calls;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ISnapshotControl && riid != IID_ISnapshotControl2)
            return E_NOINTERFACE;
        *ppv = static_cast<ISnapshotControl2 *>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        return ULONG(InterlockedIncrement(&m_cRef));
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        return ULONG(InterlockedDecrement(&m_cRef));
    }
    LONG Refs() const
    {
        return m_cRef;
    }

    STDMETHODIMP GetSnapshot(LONG *pcbBuffer, BYTE *pBuffer) override
    {
        calls.push_back({pBuffer != nullptr, DWORD(*pcbBuffer)});
        const LONG cbCapacity = *pcbBuffer;
        *pcbBuffer = LONG(Size(pBuffer == nullptr));
        if (!pBuffer)
            return S_OK;
        if (cbCapacity < *pcbBuffer)
            return E_FAIL;
        memset(pBuffer, 0x3C, size_t(*pcbBuffer));
        return S_OK;
    }
    STDMETHODIMP GetImage(const SNAPSHOT_REQUEST *, BITMAPINFOHEADER *pHeader, BYTE *pBuffer, DWORD cbBuffer,
                          SNAPSHOT_FRAME_INFO *) override
    {
        calls.push_back({pBuffer != nullptr, cbBuffer});
        *pHeader = {};
        pHeader->biSize = sizeof(BITMAPINFOHEADER);
        pHeader->biSizeImage = Size(pBuffer == nullptr);
        if (!pBuffer)
            return S_OK;
        if (cbBuffer < pHeader->biSizeImage)
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        memset(pBuffer, 0x3C, pHeader->biSizeImage);
        return S_OK;
    }

    STDMETHODIMP SetFormat(const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE **) override { return E_NOTIMPL; }
    STDMETHODIMP GetUpstreamPin(IPin **) override { return E_NOTIMPL; }
    STDMETHODIMP GetFilterState(FILTER_STATE *) override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoSize(LONG *, LONG *) override { return E_NOTIMPL; }
    STDMETHODIMP GetRawFrame(const SNAPSHOT_REQUEST *, AM_MEDIA_TYPE **, BYTE **, DWORD *,
                             SNAPSHOT_FRAME_INFO *) override { return E_NOTIMPL; }
    STDMETHODIMP GetFormatCopy(AM_MEDIA_TYPE **) override { return E_NOTIMPL; }
    STDMETHODIMP SetFormatWarning(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetFormatWarning(BOOL *) override { return E_NOTIMPL; }
    STDMETHODIMP GetCounters(SNAPSHOT_COUNTERS *) override { return E_NOTIMPL; }
    STDMETHODIMP SetColourMode(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetColourMode(DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP SetAcceptedLayouts(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetAcceptedLayouts(DWORD *) override { return E_NOTIMPL; }

private:
    DWORD Size(bool bSizeQuery)
    {
        const DWORD cb = cbImage;
        if (bSizeQuery && cbGrown)
            cbImage = cbGrown;
        return cb;
    }

    LONG m_cRef = 1;
};

// What the stub hands on for each capacity a caller names through the proxy: a buffer for a
// capacity of 0 (so that the call is no size query), no capacity beyond the image for a caller's
// huge one (found by a size query first), and, when the image grew between the two, the call
// once more with its new size.
TEST_F(InterfaceSurface, TheProxyHandsOnCapacitiesNoLargerThanTheImage)
{
    struct Case
    {
        const char *name;
        bool bImage; // GetImage, else GetSnapshot
        DWORD cbCaller;
        DWORD cbGrown;
        HRESULT hr;
        std::vector<std::pair<bool, DWORD>> calls; // buffer or not, capacity, as the stand-in saw them
    };
    const HRESULT E_SHORT = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    const std::vector<Case> cases = {
        {"image, no capacity", true, 0, 0, E_SHORT, {{true, 0}}},
        {"image, exact", true, 100, 0, S_OK, {{true, 100}}},
        {"image, 64 MiB", true, 64u << 20, 0, S_OK, {{true, 64u << 20}}},
        {"image, all of the count", true, 0xFFFFFFFF, 0, S_OK, {{false, 0}, {true, 100}}},
        {"image, past any image", true, 0x80000000, 0, S_OK, {{false, 0}, {true, 100}}},
        {"image, grown", true, 0xFFFFFFFF, 200, S_OK, {{false, 0}, {true, 100}, {true, 200}}},
        {"snapshot, no capacity", false, 0, 0, E_FAIL, {{true, 0}}},
        {"snapshot, negative", false, DWORD(-5), 0, E_FAIL, {{true, DWORD(-5)}}},
        // A size query reaches the filter with the caller's count, which it does not read.
        {"snapshot, the largest count", false, 0x7FFFFFFF, 0, S_OK, {{false, 0x7FFFFFFF}, {true, 100}}},
        {"snapshot, grown", false, 0x7FFFFFFF, 200, S_OK, {{false, 0x7FFFFFFF}, {true, 100}, {true, 200}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedSnapshot scripted;
        scripted.cbGrown = c.cbGrown;
        ComPtr<IStream> stream;
        ASSERT_EQ(S_OK, MarshalForAnotherProcess(IID_ISnapshotControl2, &scripted, &stream));
        OnMtaThread([&] {
            ComPtr<ISnapshotControl2> snap;
            ASSERT_EQ(S_OK, CoUnmarshalInterface(stream.Get(), IID_ISnapshotControl2,
                                                 reinterpret_cast<void **>(snap.GetAddressOf())));
            std::vector<BYTE> buffer(300, 0xA5);
            HRESULT hr;
            DWORD cbReported;
            if (c.bImage)
            {
                BITMAPINFOHEADER h{};
                hr = snap->GetImage(nullptr, &h, buffer.data(), c.cbCaller, nullptr);
                cbReported = h.biSizeImage;
            }
            else
            {
                LONG cb = LONG(c.cbCaller);
                hr = snap->GetSnapshot(&cb, buffer.data());
                cbReported = DWORD(cb);
            }
            EXPECT_EQ(c.hr, hr);
            const DWORD cbFinal = c.cbGrown ? c.cbGrown : 100;
            EXPECT_EQ(cbFinal, cbReported);
            for (size_t i = 0; i < buffer.size(); ++i)
                ASSERT_EQ(hr == S_OK && i < cbFinal ? 0x3C : 0xA5, buffer[i]) << i;
            EXPECT_TRUE(HeapsAreWhole());
        });
        ASSERT_EQ(c.calls.size(), scripted.calls.size());
        for (size_t i = 0; i < c.calls.size(); ++i)
        {
            EXPECT_EQ(c.calls[i].first, scripted.calls[i].bBuffer) << i;
            EXPECT_EQ(c.calls[i].second, scripted.calls[i].cbBuffer) << i;
        }
        stream.Reset();
        EXPECT_EQ(1, scripted.Refs()) << "the proxy let go of the stand-in";
    }
}

// An application's frame callback on the stack: it only counts its references.
class NullCallback : public ISnapshotCallback
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ISnapshotCallback)
            return E_NOINTERFACE;
        *ppv = static_cast<ISnapshotCallback *>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        return ULONG(InterlockedIncrement(&m_cRef));
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        // Does not delete at zero, since the object lives on the stack. It must therefore outlive
        // whoever was handed a reference.
        return ULONG(InterlockedDecrement(&m_cRef));
    }
    STDMETHODIMP OnFrame(const BITMAPINFOHEADER *, const BYTE *, const SNAPSHOT_FRAME_INFO *) override
    {
        return S_OK;
    }
    LONG Refs() const
    {
        return m_cRef;
    }

private:
    LONG m_cRef = 1;
};

// The push interface takes an event handle and calls back with lent memory: it stays in the
// filter's process. Marshalling it for another process fails, and a proxy of the snapshot
// interfaces does not answer it, while the snapshot calls go on through that proxy.
TEST_F(InterfaceSurface, ThePushInterfaceIsNotMarshalledForAnotherProcess)
{
    PausedGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Build());
    ComPtr<ISnapshotPush> push;
    ASSERT_EQ(S_OK, g.filter.As(&push)) << "in the process the filter answers it directly";
    ComPtr<IStream> refused;
    // Any failure code will do, as the exact one is COM's choice. The same stream pointer serves
    // the next attempt, because the helper releases the old stream before it creates a new one.
    const HRESULT hrPush = MarshalForAnotherProcess(IID_ISnapshotPush, push.Get(), &refused);
    EXPECT_TRUE(FAILED(hrPush)) << std::hex << hrPush;
    NullCallback callback;
    const HRESULT hrCallback = MarshalForAnotherProcess(IID_ISnapshotCallback, &callback, &refused);
    EXPECT_TRUE(FAILED(hrCallback)) << std::hex << hrCallback;
    EXPECT_EQ(1, callback.Refs()) << "a refused marshalling kept no reference";

    ComPtr<ISnapshotControl2> direct;
    ASSERT_EQ(S_OK, g.filter.As(&direct));
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, MarshalForAnotherProcess(IID_ISnapshotControl2, direct.Get(), &stream));
    OnMtaThread([&] {
        ComPtr<ISnapshotControl2> snap;
        ASSERT_EQ(S_OK, CoUnmarshalInterface(stream.Get(), IID_ISnapshotControl2,
                                             reinterpret_cast<void **>(snap.GetAddressOf())));
        ComPtr<ISnapshotPush> remotePush;
        // The query travels through a working proxy, so the refusal concerns this interface and
        // not the connection; the snapshot calls after it confirm that.
        EXPECT_EQ(E_NOINTERFACE, snap.As(&remotePush));
        EXPECT_EQ(nullptr, remotePush.Get());
        CheckSnapshotCalls(snap.Get(), g.expected);
    });
}

// Another process

TEST_F(InterfaceSurface, AChildProcessCallsTheFilterOfAGraphInTheRunningObjectTable)
{
    PausedGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Build());
    TableEntry entry;
    ASSERT_NO_FATAL_FAILURE(entry.Register(g.graph.Get(), "qrx"));
    const std::string &name = entry.name;

    char szExe[MAX_PATH];
    GetModuleFileNameA(nullptr, szExe, MAX_PATH);
    SetEnvironmentVariableA(IMAGE_SUM_ENV, std::to_string(ImageSum(g.expected)).c_str());
    const DWORD dwExit = RunProgram(std::string("\"") + szExe + "\" --gtest_filter=ChildProcess.*", ROT_ENV, name);
    SetEnvironmentVariableA(IMAGE_SUM_ENV, nullptr);
    EXPECT_EQ(0u, dwExit) << "the child's checks failed";
}

// The child's half: run only when the parent names its graph.
TEST(ChildProcess, CallsTheFilterThroughTheGraphFromTheTable)
{
    char szName[128] = {};
    if (!GetEnvironmentVariableA(ROT_ENV, szName, sizeof(szName)))
        GTEST_SKIP() << "the child of the cross-process test";
    char szSum[32] = {};
    GetEnvironmentVariableA(IMAGE_SUM_ENV, szSum, sizeof(szSum));
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        ComPtr<IBaseFilter> filter;
        ASSERT_NO_FATAL_FAILURE(FindFilterOfTheTable(szName, &filter));
        ComPtr<ISnapshotControl> snap;
        ASSERT_EQ(S_OK, filter.As(&snap));

        LONG cb = 0;
        EXPECT_EQ(S_OK, snap->GetSnapshot(&cb, nullptr));
        ASSERT_EQ(IMAGE_BYTES, cb);
        std::vector<BYTE> image(size_t(IMAGE_BYTES) + 16, 0xA5);
        EXPECT_EQ(S_OK, snap->GetSnapshot(&cb, image.data()));
        EXPECT_EQ(0xA5, image[size_t(IMAGE_BYTES)]);
        image.resize(size_t(IMAGE_BYTES));
        EXPECT_EQ(std::string(szSum), std::to_string(ImageSum(image)));

        // What a graph editor does next: the filter's page, on the remote filter.
        ComPtr<ISpecifyPropertyPages> pages;
        ASSERT_EQ(S_OK, filter.As(&pages));
        CAUUID cauuid{};
        ASSERT_EQ(S_OK, pages->GetPages(&cauuid));
        ASSERT_EQ(1u, cauuid.cElems);
        EXPECT_TRUE(IsEqualGUID(CLSID_SnapshotFormatPage, cauuid.pElems[0]));
        ComPtr<IPropertyPage> page;
        ASSERT_EQ(S_OK, CoCreateInstance(cauuid.pElems[0], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                         reinterpret_cast<void **>(page.GetAddressOf())));
        CoTaskMemFree(cauuid.pElems);
        IUnknown *pObject = filter.Get();
        EXPECT_EQ(S_OK, page->SetObjects(1, &pObject));
        PROPPAGEINFO info{};
        EXPECT_EQ(S_OK, page->GetPageInfo(&info));
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
        RECT rc = {0, 0, info.size.cx, info.size.cy};
        EXPECT_EQ(S_OK, page->Activate(GetDesktopWindow(), &rc, FALSE));
        EXPECT_EQ(S_OK, page->Deactivate());
        EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
    }
    CoUninitialize();
}

// The same hostile calls from a child process of this bitness and, when that build is beside
// this one, of the other: each answer as the filter gives it in its own process, and the
// child's heaps whole after every call.
TEST_F(InterfaceSurface, HostileCapacitiesFromAnotherProcessGetTheInProcessAnswers)
{
    PausedGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Build());
    ComPtr<ISnapshotControl2> direct;
    ASSERT_EQ(S_OK, g.filter.As(&direct));
    const std::string expected = HostileAnswers(direct.Get());
    ASSERT_EQ(std::string::npos, expected.find("HEAP BROKEN"));

    TableEntry entry;
    ASSERT_NO_FATAL_FAILURE(entry.Register(g.graph.Get(), "qrx hostile"));
    const std::string &name = entry.name;

    char szExe[MAX_PATH];
    GetModuleFileNameA(nullptr, szExe, MAX_PATH);
    std::vector<std::string> children = {szExe};
    // The type library's key is one for both registry views: the other module is registered
    // for this test only, and this one's registration made whole again after it.
    const bool bMixed = HaveOtherBitness();
    if (bMixed)
    {
        children.push_back(QRX_OTHER_TEST_PATH);
        ASSERT_EQ(0u, RunProgram(OtherRegsvr32("")));
    }
    else
    {
        std::printf("no build of the other bitness beside this one: the mixed case is not run\n");
    }
    // The answers go to the child in a file: they are longer than an environment value should be.
    char szTemp[MAX_PATH];
    GetTempPathA(MAX_PATH, szTemp);
    const std::string answersFile = std::string(szTemp) + "qrx-hostile-answers.txt";
    HANDLE hFile = CreateFileA(answersFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    DWORD cbWritten = 0;
    WriteFile(hFile, expected.data(), DWORD(expected.size()), &cbWritten, nullptr);
    CloseHandle(hFile);
    SetEnvironmentVariableA(HOSTILE_ENV, answersFile.c_str());
    for (const std::string &child : children)
    {
        const DWORD dwExit = RunProgram("\"" + child + "\" --gtest_filter=ChildProcess.HostileCapacities*", ROT_ENV, name);
        EXPECT_EQ(0u, dwExit) << child << ": the child's answers differ (or it crashed)";
    }
    SetEnvironmentVariableA(HOSTILE_ENV, nullptr);
    DeleteFileA(answersFile.c_str());
    if (bMixed)
    {
        EXPECT_EQ(0u, RunProgram(OtherRegsvr32("/u")));
        EXPECT_EQ(0u, RunProgram(Regsvr32("")));
    }
}

// The child's half: run only when the parent names its graph and its answers.
TEST(ChildProcess, HostileCapacitiesAnswerAsInTheFiltersProcess)
{
    char szName[128] = {};
    char szAnswers[MAX_PATH] = {};
    if (!GetEnvironmentVariableA(ROT_ENV, szName, sizeof(szName)) ||
        !GetEnvironmentVariableA(HOSTILE_ENV, szAnswers, sizeof(szAnswers)))
        GTEST_SKIP() << "the child of the hostile capacities test";
    std::string expected;
    HANDLE hFile = CreateFileA(szAnswers, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
    expected.resize(GetFileSize(hFile, nullptr));
    DWORD cbRead = 0;
    ReadFile(hFile, &expected[0], DWORD(expected.size()), &cbRead, nullptr);
    CloseHandle(hFile);
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        ComPtr<IBaseFilter> filter;
        ASSERT_NO_FATAL_FAILURE(FindFilterOfTheTable(szName, &filter));
        ComPtr<ISnapshotControl2> snap;
        ASSERT_EQ(S_OK, filter.As(&snap));
        EXPECT_EQ(expected, HostileAnswers(snap.Get())) << (sizeof(void *) == 4 ? "32-bit child" : "64-bit child");
    }
    CoUninitialize();
}
