// qrxsnap-grab: the filter's main job, end to end, the way an application does it.
#include "GrabOptions.h"
#include "GrabSession.h"
#include "QrxVersion.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Ties COM's initialisation to a scope. CoUninitialize runs only after a successful
// CoInitializeEx; S_FALSE (already initialised) is a success too and needs the same balancing
// call.
class CComApartment
{
public:
    CComApartment() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~CComApartment()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};
} // namespace

int main(int argc, char **argv)
{
    GrabOptions options;
    std::string error;
    if (!ParseGrabOptions(argc, argv, &options, &error))
    {
        std::fprintf(stderr, "qrxsnap-grab: error: %s\n(qrxsnap-grab --help lists the options)\n", error.c_str());
        return GRAB_EXIT_USAGE;
    }
    if (options.bHelp)
    {
        std::fputs(GrabUsageText().c_str(), stdout);
        return GRAB_EXIT_OK;
    }
    // printf returns a negative count when output fails, which turns into the failure exit code.
    if (options.bVersion)
        return std::printf("qrxsnap-grab %s\n", QRX_VERSION_TEXT) > 0 ? GRAB_EXIT_OK : GRAB_EXIT_FAILED;
    // Made only now, so that usage errors, help and the version work without COM.
    CComApartment com;
    if (FAILED(com.Result()))
    {
        std::fprintf(stderr, "qrxsnap-grab: error: COM cannot be initialised: 0x%08lX\n",
                     static_cast<unsigned long>(com.Result()));
        return GRAB_EXIT_FAILED;
    }
    // The inner block runs the session's destructor while com still keeps COM initialised.
    GrabExitCode code;
    {
        CGrabSession session(options);
        code = session.Run();
    }
    return code;
}
