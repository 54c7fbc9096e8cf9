// qrxsnap-grab against capture devices as the system lists them: two sources of ours are
// registered in the video input device category of this test's own prefix (one shows the
// pattern, one cannot be opened), and the tool, run as a child process, finds them through the
// system device enumerator: the device list with each device's formats, snapshots by number and
// by name, and every device error with its message and exit status.
#include "GrabDevices.h"
#include "GrabPictures.h"
#include "GrabToolRunner.h"

#include <dshow.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// Builds the path below HKEY_CLASSES_ROOT where a COM class is registered. Register writes under
// it and the destructor of CRegisteredDevices deletes it, so both must get the path from here.
std::string ClsidKey(const CLSID &clsid)
{
    // A GUID in registry form takes 38 characters with its braces and hyphens, and the terminating
    // null makes 39, so 40 is enough and the conversion cannot come back empty for lack of room.
    WCHAR wsz[40];
    StringFromGUID2(clsid, wsz, 40);
    std::string key = "CLSID\\";
    // Narrowing one character at a time loses nothing, because the text has only hexadecimal
    // digits, hyphens and braces.
    for (const WCHAR *p = wsz; *p; ++p)
        key += char(*p);
    return key;
}

// One source to register. It holds pointers, not copies, so the CLSID and the name must outlive
// the CRegisteredDevices object, which reads the CLSID again in its destructor.
struct DeviceEntry
{
    const CLSID *pClsid;
    const WCHAR *pwszName;
};

// The camera and the busy one, which the older tests register, and the camera with several
// modes and the one with a still pin on top.
std::vector<DeviceEntry> AllCameras()
{
    // The order here does not decide the numbers the tool gives the devices, so tests using this
    // set look a number up by name with DeviceIndex.
    return {{&CLSID_GrabTestCamera, GRAB_TEST_CAMERA_NAME},
            {&CLSID_GrabBusyCamera, GRAB_BUSY_CAMERA_NAME},
            {&CLSID_GrabModeCamera, GRAB_MODE_CAMERA_NAME},
            {&CLSID_GrabStillCamera, GRAB_STILL_CAMERA_NAME}};
}

// Sources in the category, from construction to destruction, as a camera driver puts them
// there: a COM server entry and an entry in the category with the friendly name. By default the
// camera and the busy one.
class CRegisteredDevices
{
public:
    // COM must be initialised already, which the fixture's SetUp sees to. Declared as a local in
    // the test body, the object is also destroyed before TearDown uninitialises COM, so the mapper
    // is released in time.
    explicit CRegisteredDevices(std::vector<DeviceEntry> entries = {{&CLSID_GrabTestCamera, GRAB_TEST_CAMERA_NAME},
                                                                    {&CLSID_GrabBusyCamera, GRAB_BUSY_CAMERA_NAME}})
        : m_entries(entries)
    {
        HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                      reinterpret_cast<void **>(m_pMapper.GetAddressOf()));
        if (FAILED(hr))
        {
            // A constructor cannot use the ASSERT macros, since they return a void expression. The
            // failure is recorded and the test body still runs, with nothing registered and
            // m_pMapper null.
            ADD_FAILURE() << "no filter mapper: 0x" << std::hex << hr;
            return;
        }
        // A failed assertion inside Register leaves only that call, so the loop still goes on to
        // the remaining entries.
        for (const DeviceEntry &e : m_entries)
            Register(*e.pClsid, e.pwszName);
    }
    // Runs however the test body ends, also after a failed ASSERT. The registrations are
    // system-wide, not per process, so entries left behind would show up in later tests, and
    // NoneRegistered needs the category empty.
    ~CRegisteredDevices()
    {
        for (const DeviceEntry &e : m_entries)
        {
            // The null instance name must match the one given to RegisterFilter, or the category
            // entry would not be found. The mapper is null when its creation failed.
            if (m_pMapper)
                m_pMapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, *e.pClsid);
            // Deletes the CLSID key with its InprocServer32 subkey. It needs no mapper, so it is
            // outside the check above.
            RegDeleteTreeA(HKEY_CLASSES_ROOT, ClsidKey(*e.pClsid).c_str());
        }
    }

private:
    // Makes one source visible in two steps: first the COM server entry, so that the class can be
    // created, then the category entry, through which the device enumerator lists it under its
    // friendly name.
    void Register(const CLSID &clsid, const WCHAR *pwszName)
    {
        const std::string server = ClsidKey(clsid) + "\\InprocServer32";
        const std::string path = WindowsPath(QRX_DEVICE_MODULE);
        HKEY hKey = nullptr;
        // Creating the key also creates the missing CLSID key above it. Writing here needs the
        // rights to change the registry's class entries; without them the assertion ends this call
        // before the category is touched.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, server.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                                 &hKey, nullptr));
        // The size of a REG_SZ value counts its terminating null, hence the 1 added here and the 5
        // for the four letters of "Both" below.
        RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()), DWORD(path.size() + 1));
        RegSetValueExA(hKey, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE *>("Both"), 5);
        RegCloseKey(hKey);
        // Zeroed, so this version 1 description lists no pins and no media types.
        REGFILTER2 rf = {};
        rf.dwVersion = 1;
        // This merit keeps the filter graph manager from trying the source by itself when it
        // completes a graph; it is used only where it is asked for.
        rf.dwMerit = MERIT_DO_NOT_USE;
        ASSERT_HRESULT_SUCCEEDED(
            m_pMapper->RegisterFilter(clsid, pwszName, nullptr, &CLSID_VideoInputDeviceCategory, nullptr, &rf));
    }

    std::vector<DeviceEntry> m_entries;
    ComPtr<IFilterMapper2> m_pMapper;
};

// Splits text at line feeds and drops them. A final line feed adds no empty line: "a\nb\n" gives
// "a" and "b". A blank line in between is kept as an empty string, and empty text gives no lines,
// so the tests can compare exact line counts.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Gives each test COM in the multithreaded apartment and a work directory named after the test,
// then runs the tool there as a child process. The registered devices are left to each test, since
// the sets differ.
class GrabDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        m_dir = MakeWorkDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        CoUninitialize();
    }

    // Runs the tool on the module under test and fails the test if the run reported runtime
    // errors. The exit status and bFinished are left to the caller, because many runs here are
    // meant to fail.
    ToolResult Grab(std::vector<std::string> args)
    {
        // The module option goes in front, so a test passes only the arguments it is about. The
        // vector is a copy, and the caller's stays as it was.
        args.insert(args.begin(), {"--module", WindowsPath(QRX_MODULE_FILE)});
        const ToolResult r = RunGrabTool(args, m_dir);
        EXPECT_EQ("", r.runtimeErrors);
        return r;
    }

    // The devices' numbers as the tool lists them (the category's order is the system's).
    void FindIndexes(int *pTest, int *pBusy)
    {
        *pTest = *pBusy = -1;
        const ToolResult r = Grab({"--list-devices"});
        for (const std::string &line : Lines(r.out))
        {
            // The number is read as one digit: for "1: QRX Busy Camera" the rest from position 1
            // is ": QRX Busy Camera" and the result is 1. The size check comes first so that the
            // indexing and substr stay within the line.
            if (line.size() > 3 && line[0] >= '0' && line[0] <= '9' && line.substr(1) == ": QRX Test Camera")
                *pTest = line[0] - '0';
            if (line.size() > 3 && line[0] >= '0' && line[0] <= '9' && line.substr(1) == ": QRX Busy Camera")
                *pBusy = line[0] - '0';
        }
        // Two numbers that are not negative and add up to 1 must be 0 and 1, in either order. This
        // assertion returns from the helper only, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(*pTest >= 0 && *pBusy >= 0 && *pTest + *pBusy == 1) << r.out;
    }

    std::string m_dir;
};
} // namespace

// Registers nothing and so needs a system whose video input category is empty; a real camera on
// the machine would make it fail. Asking for a device is then an error with status 1, while
// listing none is a success.
TEST_F(GrabDevice, NoneRegistered)
{
    static const struct
    {
        std::vector<std::string> args;
        const char *pszMessage;
    } kCases[] = {
        {{"--device", "0"}, "--device 0: no video capture device found: the system's video input category lists none"},
        {{"--device", "QRX Test Camera"}, "--device \"QRX Test Camera\": no video capture device found"},
    };
    for (const auto &c : kCases)
    {
        const ToolResult r = Grab(c.args);
        ASSERT_TRUE(r.bFinished);
        EXPECT_EQ(1u, r.nExitCode) << r.err;
        // Looks for the message anywhere in standard error, so other output around it does not
        // matter.
        EXPECT_NE(std::string::npos, r.err.find(std::string("qrxsnap-grab: error: ") + c.pszMessage)) << r.err;
    }
    const ToolResult r = Grab({"--list-devices"});
    ASSERT_TRUE(r.bFinished);
    EXPECT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_EQ("video input devices:\n(none)\n", r.out);
}

TEST_F(GrabDevice, ListShowsEachDeviceWithItsFormats)
{
    CRegisteredDevices devices;
    const ToolResult r = Grab({"--list-devices"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // One heading, ten lines for the test camera (its name, four types, the modes heading and four
    // modes) and two for the busy one (its name and the reason) make 13.
    ASSERT_EQ(13u, lines.size()) << r.out;
    EXPECT_EQ("video input devices:", lines[0]);
    // Each device: its line, then its formats in the filter's description text and its modes,
    // or why it cannot be opened.
    const std::vector<std::string> kTestCamera = {
        ": QRX Test Camera",
        "    0: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2 - Format:  YUY2 320x240, 16 bits",
        "    1: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YV12 - Format:  YV12 320x240, 12 bits",
        "    2: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB24 - Format:   RGB 320x240, 24 bits",
        "    3: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB32 - Format:   RGB 320x240, 32 bits",
        "    modes (IAMStreamConfig; --format, --size and --fps choose one):",
        "      mode 0: YUY2 320x240, 30 fps",
        "      mode 1: YV12 320x240, 30 fps",
        "      mode 2: RGB24 320x240, 30 fps",
        "      mode 3: RGB32 320x240, 30 fps",
    };
    const size_t test = lines[1] == "0: QRX Test Camera" ? 1 : 3;
    const size_t busy = test == 1 ? 11 : 1;
    EXPECT_EQ(std::to_string(test == 1 ? 0 : 1) + kTestCamera[0], lines[test]) << r.out;
    for (size_t k = 1; k < kTestCamera.size(); ++k)
        EXPECT_EQ(kTestCamera[k], lines[test + k]) << r.out;
    EXPECT_EQ(std::to_string(test == 1 ? 1 : 0) + ": QRX Busy Camera", lines[busy]) << r.out;
    // A result of 0 means the line begins with this text. 0x800700AA is ERROR_BUSY as an HRESULT;
    // whatever follows the code is not compared.
    EXPECT_EQ(0u, lines[busy + 1].find("    cannot be opened: 0x800700AA")) << r.out;
}

TEST_F(GrabDevice, SnapshotByNumberAndByName)
{
    CRegisteredDevices devices;
    int test = 0;
    int busy = 0;
    ASSERT_NO_FATAL_FAILURE(FindIndexes(&test, &busy));
    const std::string source = "source: video capture device " + std::to_string(test) + " \"QRX Test Camera\"";
    // The third spelling differs from the registered name in letter case only, so it shows that
    // names are matched without regard to case.
    for (const std::string &which :
         {std::to_string(test), std::string("QRX Test Camera"), std::string("qrx test CAMERA")})
    {
        SCOPED_TRACE(which);
        const ToolResult r = Grab({"--device", which, "camera.bmp"});
        ASSERT_TRUE(r.bFinished);
        ASSERT_EQ(0u, r.nExitCode) << r.err;
        EXPECT_NE(std::string::npos, r.out.find(source)) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("from YUY2 frames")) << r.out;
        Picture p;
        ASSERT_TRUE(ReadBmp(m_dir + "\\camera.bmp", &p));
        EXPECT_EQ(320, p.nWidth);
        uint64_t n = 0;
        // The tolerance of 6 leaves room for the rounding of the conversion from YUY2 to RGB.
        EXPECT_TRUE(ShowsPatternUpright(p, 6, &n));
        // Each pass writes the same name, so the file is removed to keep a later pass from reading
        // an earlier pass's picture.
        DeleteFileA((m_dir + "\\camera.bmp").c_str());
    }
    // Its formats, and one of them forced.
    ToolResult r = Grab({"--device", "QRX Test Camera", "--list-formats"});
    EXPECT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_NE(std::string::npos,
              r.out.find("3: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB32 - Format:   RGB 320x240"))
        << r.out;
    // The number given to --force is the type's place in the device's list, where 2 is RGB24.
    r = Grab({"--device", std::to_string(test), "--force", "2", "camera.png"});
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("from RGB24 frames, PNG")) << r.out;
}

TEST_F(GrabDevice, ErrorsNameTheDevice)
{
    CRegisteredDevices devices;
    int test = 0;
    int busy = 0;
    ASSERT_NO_FATAL_FAILURE(FindIndexes(&test, &busy));
    // The message names the devices in list order, so the expected text is built from the numbers
    // just found.
    const std::string listed = "the video input category lists 2 devices: " +
                               (test == 0 ? std::string("0 \"QRX Test Camera\", 1 \"QRX Busy Camera\"")
                                          : std::string("0 \"QRX Busy Camera\", 1 \"QRX Test Camera\""));
    // The same text is expected whether the busy device is asked for by number or by name: a
    // request by name must still report the number.
    const std::string cannotOpen =
        "cannot open video capture device " + std::to_string(busy) + " \"QRX Busy Camera\": 0x800700AA";
    // With devices 0 and 1 listed, 2 is the first number past the end and 9999 one far beyond it.
    const struct
    {
        std::vector<std::string> args;
        std::string message;
    } kCases[] = {
        {{"--device", "2"}, "--device 2: " + listed},
        {{"--device", "9999"}, "--device 9999: " + listed},
        {{"--device", std::to_string(busy)}, cannotOpen},
        {{"--device", "QRX Busy Camera"}, cannotOpen},
        {{"--device", "No Such Camera"}, "--device \"No Such Camera\": no video input device has that name; " + listed},
    };
    for (const auto &c : kCases)
    {
        const ToolResult r = Grab(c.args);
        ASSERT_TRUE(r.bFinished);
        EXPECT_EQ(1u, r.nExitCode) << c.message << r.err;
        EXPECT_NE(std::string::npos, r.err.find("qrxsnap-grab: error: " + c.message)) << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("wrote ")) << r.out;
    }
    std::vector<uint8_t> bytes;
    // None of the cases names an output file, so snapshot.bmp is the name checked to show that
    // nothing was written.
    EXPECT_FALSE(ReadFileBytes(m_dir + "\\snapshot.bmp", &bytes));
}

namespace
{
// Returns a field's raw text from a line of flat JSON, or an empty string when the name is absent.
// It stops at the first comma or brace and keeps quotes, so it suits numbers, not strings that may
// hold a comma.
std::string JsonField(const std::string &line, const std::string &name)
{
    const size_t at = line.find("\"" + name + "\":");
    if (at == std::string::npos)
        return std::string();
    // Skips the name, its two quotes and the colon: for sample_start that is 12 + 3 = 15
    // characters from the opening quote.
    const size_t start = at + name.size() + 3;
    return line.substr(start, line.find_first_of(",}", start) - start);
}

// A device's number in the list.
int DeviceIndex(const std::string &out, const std::string &name = "QRX Mode Camera")
{
    for (const std::string &line : Lines(out))
    {
        // Works for numbers 0 to 9 only, since the name must follow directly after one character.
        // With no match the result is -1, which callers test before using it.
        if (line.size() > 3 && line.substr(1) == ": " + name)
            return line[0] - '0';
    }
    return -1;
}
} // namespace

TEST_F(GrabDevice, ModesAreListedInTextAndJson)
{
    CRegisteredDevices devices(AllCameras());
    const ToolResult r = Grab({"--list-devices"});
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    // The line feed closing each text makes the match reach the end of the line, so extra words
    // after a mode would fail.
    for (const char *psz : {"      mode 0: YUY2 640x480, 5 to 30 fps\n", "      mode 1: YUY2 1280x720, 15 fps\n",
                            "      mode 2: RGB24 320x240 (160x120 to 640x480, steps of 16x8), 30 fps\n",
                            "      mode 3: YV12 176x144, 5 to 30 fps\n"})
        EXPECT_NE(std::string::npos, r.out.find(psz)) << psz << r.out;

    // One JSON document and nothing else on standard output.
    const ToolResult j = Grab({"--list-devices", "--json"});
    ASSERT_EQ(0u, j.nExitCode) << j.err;
    const std::vector<std::string> lines = Lines(j.out);
    ASSERT_EQ(1u, lines.size()) << j.out;
    const std::string &doc = lines[0];
    EXPECT_EQ(0u, doc.find("{\"devices\":[{\"index\":0,\"name\":")) << doc;
    // The closing brackets must be the last three characters, so together with the check above the
    // single line is the document from its start to its end.
    EXPECT_EQ(doc.size() - 3, doc.rfind("}]}")) << doc;
    EXPECT_NE(std::string::npos, doc.find("\"name\":\"QRX Mode Camera\",\"error\":null,\"types\":[\"Major Type:  "
                                          "MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2 - Format:  YUY2 640x480"))
        << doc;
    // A mode with a range of sizes gives its default size as well as the limits and steps. One
    // fixed rate appears three times, as the rate, the lowest and the highest.
    EXPECT_NE(std::string::npos, doc.find("{\"format\":\"RGB24\",\"width\":320,\"height\":240,\"min_width\":160,"
                                          "\"max_width\":640,\"step_x\":16,\"min_height\":120,\"max_height\":480,"
                                          "\"step_y\":8,\"fps\":30,\"min_fps\":30,\"max_fps\":30}"))
        << doc;
    EXPECT_NE(std::string::npos,
              doc.find("\"name\":\"QRX Busy Camera\",\"error\":\"cannot be opened: 0x800700AA"))
        << doc;
}

TEST_F(GrabDevice, ModeChosenByLayoutSizeAndRate)
{
    CRegisteredDevices devices(AllCameras());
    const int mode = DeviceIndex(Grab({"--list-devices"}).out);
    ASSERT_GE(mode, 0);
    const std::string device = std::to_string(mode);
    // Each case leaves some choices open. With no options the first mode runs at its 30 fps.
    // 176x128 is no listed default, but fits the RGB24 range: 160 + 16 wide and 120 + 8 high.
    // Periods are in units of 100 ns, so 15 fps is 10000000 / 15 = 666666, and 60 fps falls back
    // to 30, or 333333.
    static const struct
    {
        std::vector<std::string> args;
        const char *pszLayout;
        int32_t w, h;
        int64_t rtPeriod; // between a frame's start and stop
    } kCases[] = {
        {{}, "YUY2", 640, 480, 333333},
        // The pattern's YUV is BT.601 at every size; by default HD frames are read as BT.709.
        {{"--size", "1280x720", "--color", "bt601"}, "YUY2", 1280, 720, 666666},
        {{"--fps", "10"}, "YUY2", 640, 480, 1000000},
        {{"--format", "rgb24", "--size", "176x128"}, "RGB24", 176, 128, 333333},
        {{"--format", "YV12", "--fps", "5"}, "YV12", 176, 144, 2000000},
        // Past the range: the closest rate the mode takes.
        {{"--format", "YUY2", "--size", "640x480", "--fps", "60"}, "YUY2", 640, 480, 333333},
    };
    for (const auto &c : kCases)
    {
        // No warm-up saves a second for each case. With --json the progress text goes to standard
        // error, which is why the layout is looked for there and the times in standard output.
        std::vector<std::string> args = {"--device", device, "--warmup", "0", "--json", "m.bmp"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = Grab(args);
        ASSERT_TRUE(r.bFinished);
        ASSERT_EQ(0u, r.nExitCode) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(std::string("from ") + c.pszLayout + " frames")) << r.err;
        Picture p;
        ASSERT_TRUE(ReadBmp(m_dir + "\\m.bmp", &p));
        EXPECT_EQ(c.w, p.nWidth) << r.err;
        // Only the size matters here, so either row order is accepted; a negative height means
        // top-down rows.
        EXPECT_EQ(c.h, p.nHeight < 0 ? -p.nHeight : p.nHeight);
        uint64_t n = 0;
        EXPECT_TRUE(ShowsPatternUpright(p, 6, &n)) << r.err;
        const int64_t tStart = std::strtoll(JsonField(r.out, "sample_start").c_str(), nullptr, 10);
        const int64_t tStop = std::strtoll(JsonField(r.out, "sample_stop").c_str(), nullptr, 10);
        // Start and stop are each rounded to whole units, so a period may differ by one: at 30
        // fps, frames start at 333333, 666666 and 1000000, and the last gap is 333334.
        EXPECT_NEAR(double(c.rtPeriod), double(tStop - tStart), 1.0) << r.out;
    }
    // Nothing fits: a usage error that lists the modes; a device without a mode list cannot
    // be asked for one.
    ToolResult r = Grab({"--device", device, "--size", "800x600", "x.bmp"});
    // Status 2 marks a request that cannot be met as asked, unlike the status 1 of a device that
    // fails to open.
    EXPECT_EQ(2u, r.nExitCode);
    EXPECT_NE(std::string::npos, r.err.find("no mode of the device is 800x600; it offers 0: YUY2 640x480, 5 to 30 fps"))
        << r.err;
    r = Grab({"--device", device, "--format", "NV12", "x.bmp"});
    EXPECT_EQ(2u, r.nExitCode);
    EXPECT_NE(std::string::npos, r.err.find("no mode of the device is NV12")) << r.err;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ReadFileBytes(m_dir + "\\x.bmp", &bytes));
}

TEST_F(GrabDevice, DeviceWarmsUpOneSecondUnlessTold)
{
    CRegisteredDevices devices;
    int test = 0;
    int busy = 0;
    ASSERT_NO_FATAL_FAILURE(FindIndexes(&test, &busy));
    // The first frame one second into the stream, or later; none with --warmup 0.
    ToolResult r = Grab({"--device", std::to_string(test), "--json", "w.bmp"});
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    // Stream times are in units of 100 ns, so 10000000 is one second.
    EXPECT_GE(std::strtoll(JsonField(r.out, "sample_start").c_str(), nullptr, 10), 10000000) << r.out;
    EXPECT_NE(std::string::npos, r.err.find("warming up for 1000 ms")) << r.err;
    r = Grab({"--device", std::to_string(test), "--warmup", "0", "--json", "w.bmp"});
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_LT(std::strtoll(JsonField(r.out, "sample_start").c_str(), nullptr, 10), 10000000) << r.out;
}

TEST_F(GrabDevice, StillPinGivesATriggeredStillEachShot)
{
    CRegisteredDevices devices(AllCameras());
    // One listing serves both lookups, so the two numbers come from the same order.
    const std::string list = Grab({"--list-devices"}).out;
    const int still = DeviceIndex(list, "QRX Still Camera");
    const int test = DeviceIndex(list, "QRX Test Camera");
    ASSERT_GE(still, 0) << list;
    // The stream is YUY2 320x240, the stills RGB24 640x480: the images' size says which pin
    // they came from; they come only when triggered, so the shots are there at all only
    // because the tool triggered them.
    const ToolResult r = Grab({"--device", std::to_string(still), "--still", "--warmup", "0", "--json", "--count",
                               "2", "--interval", "300", "s-%d.bmp"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("still pin: triggered through IAMVideoControl")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("from RGB24 frames")) << r.err;
    // One JSON line for each shot, and nothing else on standard output.
    EXPECT_EQ(2u, Lines(r.out).size()) << r.out;
    uint64_t previous = 0;
    for (int i = 1; i <= 2; ++i)
    {
        Picture p;
        // The plain %d in the name pattern gives s-1.bmp and s-2.bmp, without leading zeros.
        ASSERT_TRUE(ReadBmp(m_dir + "\\s-" + std::to_string(i) + ".bmp", &p));
        EXPECT_EQ(GRAB_STILL_WIDTH, p.nWidth);
        uint64_t n = 0;
        EXPECT_TRUE(ShowsPatternUpright(p, 6, &n));
        if (i == 2)
        {
            // A higher counter proves that the second shot is a new still and not the first one
            // delivered again. The first shot has nothing to be compared with.
            EXPECT_GT(n, previous);
        }
        previous = n;
    }
    // A device without a still pin says so.
    const ToolResult none = Grab({"--device", std::to_string(test), "--still", "x.bmp"});
    EXPECT_EQ(1u, none.nExitCode);
    EXPECT_NE(std::string::npos, none.err.find("has no still pin (no output pin reports PIN_CATEGORY_STILL)"))
        << none.err;
}

// A capture card whose first type is v210: the tool opts the filter in and takes the card's own
// layout, and the picture comes out upright.
TEST_F(GrabDevice, CaptureCardGivesItsTenBitLayout)
{
    // Only the card is registered, and the runs ask for it by name, so no number has to be looked
    // up.
    CRegisteredDevices devices({{&CLSID_GrabTestCaptureCard, GRAB_TEST_CARD_NAME}});
    ToolResult r = Grab({"--device", "QRX Capture Card", "--list-formats"});
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    // Only the start of the first entry is compared, not the subtype's name; the layout itself is
    // proved by the snapshot's output below.
    EXPECT_NE(std::string::npos, r.out.find("0: Major Type:  MEDIATYPE_Video - Sub Type:  ")) << r.out;
    r = Grab({"--device", "QRX Capture Card", "card.bmp"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("from V210 frames")) << r.out;
    Picture p;
    ASSERT_TRUE(ReadBmp(m_dir + "\\card.bmp", &p));
    EXPECT_EQ(320, p.nWidth);
    uint64_t n = 0;
    EXPECT_TRUE(ShowsPatternUpright(p, 6, &n));
}

// Cameras whose one mode is full-HD MJPG, one of them leaving the Huffman tables out: the tool
// opts the filter in and connects the device's output straight to it, with no decoder between.
TEST_F(GrabDevice, MjpgCamerasConnectStraightToTheFilter)
{
    CRegisteredDevices devices({{&CLSID_GrabMjpgCamera, GRAB_MJPG_CAMERA_NAME},
                                {&CLSID_GrabAvi1Camera, GRAB_AVI1_CAMERA_NAME}});
    // Both cameras must pass the same checks, so a stream without Huffman tables has to decode as
    // well as a complete one.
    for (const char *pszName : {"QRX MJPG Camera", "QRX AVI1 Camera"})
    {
        SCOPED_TRACE(pszName);
        ToolResult r = Grab({"--device", pszName, "--list-formats"});
        ASSERT_EQ(0u, r.nExitCode) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("0: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_MJPG"))
            << r.out;
        r = Grab({"--device", pszName, "--count", "2", "--interval", "40", "camera.bmp"});
        ASSERT_TRUE(r.bFinished);
        ASSERT_EQ(0u, r.nExitCode) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("from MJPG frames")) << r.out;
        // A plain name with --count 2 becomes numbered files, with three digits put before the
        // extension.
        for (const char *pszFile : {"\\camera-001.bmp", "\\camera-002.bmp"})
        {
            Picture p;
            ASSERT_TRUE(ReadBmp(m_dir + pszFile, &p));
            EXPECT_EQ(GRAB_MJPG_CAMERA_WIDTH, p.nWidth);
            EXPECT_EQ(GRAB_MJPG_CAMERA_HEIGHT, std::abs(p.nHeight));
            uint64_t n = 0;
            // JPEG compression is lossy, so the tolerance is 24 here instead of the 6 used for
            // uncompressed YUV frames.
            EXPECT_TRUE(ShowsPatternUpright(p, 24, &n)) << pszFile;
            // Both cameras write the same two names, so without this the second camera could pass
            // on the first one's pictures.
            DeleteFileA((m_dir + pszFile).c_str());
        }
    }
}
