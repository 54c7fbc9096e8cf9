// GrabToolRunner.h - runs qrxsnap-grab as a child process, as a user would, and collects its
// exit status and output; files it writes go to a fresh directory per test.
#ifndef QRX_TESTS_GRABTOOLRUNNER_H
#define QRX_TESTS_GRABTOOLRUNNER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ToolResult
{
    bool bFinished = false; // false: killed after the time limit
    unsigned long nExitCode = 0;
    std::string out;
    std::string err;
    // Lines of Wine's DirectShow runtime complaining (err:quartz, err:strmbase), taken out of err;
    // they appear when the test runs under the quartz oracle, whose setting the tool inherits.
    std::string runtimeErrors;
};

// The tool's and the module's paths as Windows paths (the build gives them as Unix paths,
// which Wine maps under Z:).
std::string GrabToolPath();
std::string WindowsPath(const std::string &path);

// Runs the tool with the arguments (quoted as needed) in the working directory, waiting at
// most msLimit.
ToolResult RunGrabTool(const std::vector<std::string> &args, const std::string &workDir, unsigned long msLimit = 60000);

// Runs the tool on a console of its own and, once bReady(what the tool has written to its
// standard output so far) is true (asked every 20 ms), sends
// Ctrl+C to that console, as a user pressing the keys does. *pbSent says whether the event
// went out.
ToolResult RunGrabToolInterrupted(const std::vector<std::string> &args, const std::string &workDir,
                                  const std::function<bool(const std::string &)> &bReady, bool *pbSent,
                                  unsigned long msLimit = 60000);

// A new empty directory under the temporary directory.
std::string MakeWorkDir(const std::string &name);

bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *pBytes);
bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);

#endif // QRX_TESTS_GRABTOOLRUNNER_H
