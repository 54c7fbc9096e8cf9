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
std::string ClsidKey(const CLSID &clsid)
{
    WCHAR wsz[40];
    StringFromGUID2(clsid, wsz, 40);
    std::string key = "CLSID\\";
    for (const WCHAR *p = wsz; *p; ++p)
        key += char(*p);
    return key;
}

struct DeviceEntry
{
    const CLSID *pClsid;
    const WCHAR *pwszName;
};
const std::vector<DeviceEntry> kPatternAndBusy = {{&CLSID_GrabTestCamera, GRAB_TEST_CAMERA_NAME},
                                                  {&CLSID_GrabBusyCamera, GRAB_BUSY_CAMERA_NAME}};

// Sources in the category (the pattern and the busy camera unless told), from construction to
// destruction, as a camera driver puts them there: a COM server entry and an entry in the
// category with the friendly name.
class CRegisteredDevices
{
public:
    explicit CRegisteredDevices(std::vector<DeviceEntry> devices = kPatternAndBusy) : m_devices(std::move(devices))
    {
        HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                      reinterpret_cast<void **>(m_pMapper.GetAddressOf()));
        if (FAILED(hr))
        {
            ADD_FAILURE() << "no filter mapper: 0x" << std::hex << hr;
            return;
        }
        for (const DeviceEntry &d : m_devices)
            Register(*d.pClsid, d.pwszName);
    }
    ~CRegisteredDevices()
    {
        for (const DeviceEntry &d : m_devices)
        {
            if (m_pMapper)
                m_pMapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, *d.pClsid);
            RegDeleteTreeA(HKEY_CLASSES_ROOT, ClsidKey(*d.pClsid).c_str());
        }
    }

private:
    void Register(const CLSID &clsid, const WCHAR *pwszName)
    {
        const std::string server = ClsidKey(clsid) + "\\InprocServer32";
        const std::string path = WindowsPath(QRX_DEVICE_MODULE);
        HKEY hKey = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, server.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                                 &hKey, nullptr));
        RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()), DWORD(path.size() + 1));
        RegSetValueExA(hKey, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE *>("Both"), 5);
        RegCloseKey(hKey);
        REGFILTER2 rf = {};
        rf.dwVersion = 1;
        rf.dwMerit = MERIT_DO_NOT_USE;
        ASSERT_HRESULT_SUCCEEDED(
            m_pMapper->RegisterFilter(clsid, pwszName, nullptr, &CLSID_VideoInputDeviceCategory, nullptr, &rf));
    }

    std::vector<DeviceEntry> m_devices;
    ComPtr<IFilterMapper2> m_pMapper;
};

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

    ToolResult Grab(std::vector<std::string> args)
    {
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
            if (line.size() > 3 && line[0] >= '0' && line[0] <= '9' && line.substr(1) == ": QRX Test Camera")
                *pTest = line[0] - '0';
            if (line.size() > 3 && line[0] >= '0' && line[0] <= '9' && line.substr(1) == ": QRX Busy Camera")
                *pBusy = line[0] - '0';
        }
        ASSERT_TRUE(*pTest >= 0 && *pBusy >= 0 && *pTest + *pBusy == 1) << r.out;
    }

    std::string m_dir;
};
} // namespace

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
    ASSERT_EQ(8u, lines.size()) << r.out;
    EXPECT_EQ("video input devices:", lines[0]);
    // Each device: its line, then its formats in the filter's description text, or why it
    // cannot be opened.
    const std::vector<std::string> kTestCamera = {
        ": QRX Test Camera",
        "    0: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2 - Format:  YUY2 320x240, 16 bits",
        "    1: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YV12 - Format:  YV12 320x240, 12 bits",
        "    2: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB24 - Format:   RGB 320x240, 24 bits",
        "    3: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB32 - Format:   RGB 320x240, 32 bits",
    };
    const size_t test = lines[1] == "0: QRX Test Camera" ? 1 : 3;
    const size_t busy = test == 1 ? 6 : 1;
    EXPECT_EQ(std::to_string(test == 1 ? 0 : 1) + kTestCamera[0], lines[test]) << r.out;
    for (size_t k = 1; k < kTestCamera.size(); ++k)
        EXPECT_EQ(kTestCamera[k], lines[test + k]) << r.out;
    EXPECT_EQ(std::to_string(test == 1 ? 1 : 0) + ": QRX Busy Camera", lines[busy]) << r.out;
    EXPECT_EQ(0u, lines[busy + 1].find("    cannot be opened: 0x800700AA")) << r.out;
}

TEST_F(GrabDevice, SnapshotByNumberAndByName)
{
    CRegisteredDevices devices;
    int test = 0;
    int busy = 0;
    ASSERT_NO_FATAL_FAILURE(FindIndexes(&test, &busy));
    const std::string source = "source: video capture device " + std::to_string(test) + " \"QRX Test Camera\"";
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
        EXPECT_TRUE(ShowsPatternUpright(p, 6, &n));
        DeleteFileA((m_dir + "\\camera.bmp").c_str());
    }
    // Its formats, and one of them forced.
    ToolResult r = Grab({"--device", "QRX Test Camera", "--list-formats"});
    EXPECT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_NE(std::string::npos,
              r.out.find("3: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB32 - Format:   RGB 320x240"))
        << r.out;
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
    const std::string listed = "the video input category lists 2 devices: " +
                               (test == 0 ? std::string("0 \"QRX Test Camera\", 1 \"QRX Busy Camera\"")
                                          : std::string("0 \"QRX Busy Camera\", 1 \"QRX Test Camera\""));
    const std::string cannotOpen =
        "cannot open video capture device " + std::to_string(busy) + " \"QRX Busy Camera\": 0x800700AA";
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
    EXPECT_FALSE(ReadFileBytes(m_dir + "\\snapshot.bmp", &bytes));
}

// Cameras whose one mode is full-HD MJPG, one of them leaving the Huffman tables out: the tool
// opts the filter in and connects the device's output straight to it, with no decoder between.
TEST_F(GrabDevice, MjpgCamerasConnectStraightToTheFilter)
{
    CRegisteredDevices devices({{&CLSID_GrabMjpgCamera, GRAB_MJPG_CAMERA_NAME},
                                {&CLSID_GrabAvi1Camera, GRAB_AVI1_CAMERA_NAME}});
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
        for (const char *pszFile : {"\\camera-001.bmp", "\\camera-002.bmp"})
        {
            Picture p;
            ASSERT_TRUE(ReadBmp(m_dir + pszFile, &p));
            EXPECT_EQ(GRAB_MJPG_CAMERA_WIDTH, p.nWidth);
            EXPECT_EQ(GRAB_MJPG_CAMERA_HEIGHT, std::abs(p.nHeight));
            uint64_t n = 0;
            EXPECT_TRUE(ShowsPatternUpright(p, 24, &n)) << pszFile;
            DeleteFileA((m_dir + pszFile).c_str());
        }
    }
}
