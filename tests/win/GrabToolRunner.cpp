/*
 * Starts the grab tool as a child process, with its output going to files in a work directory, and
 * returns its exit code and text. Both public run functions pass through RunChild, which builds
 * the command line, waits up to one deadline, ends a child that overruns it and then reads the
 * files back. The interruptible form also polls the output until the caller's condition holds and
 * then sends Ctrl+C. The work directory must exist before a run, which MakeWorkDir sees to.
 */
#include "GrabToolRunner.h"
#include "ProcessStart.h"

#include <windows.h>

#include <cstdio>

namespace
{
// An empty argument becomes a pair of quotes, as it would otherwise vanish from the command line.
std::string Quote(const std::string &arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string q = "\"";
    for (char c : arg)
    {
        if (c == '"')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

// The handle is inheritable so that the child can write to it, and shared for reading so that
// RunChild can poll the file meanwhile.
HANDLE InheritableFile(const std::string &path)
{
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Drops carriage returns, so "a\r\n" reads as "a\n". A file that cannot be opened gives an empty
// text.
std::string ReadText(const std::string &path)
{
    std::vector<uint8_t> bytes;
    ReadFileBytes(path, &bytes);
    std::string text(bytes.begin(), bytes.end());
    std::string clean;
    for (char c : text)
    {
        if (c != '\r')
            clean += c;
    }
    return clean;
}
} // namespace

// Wine maps drive Z: to the Unix root, so "/tmp/a" becomes "Z:\tmp\a"; a path without a leading
// slash is returned unchanged.
std::string WindowsPath(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return path;
    std::string w = "Z:" + path;
    for (char &c : w)
    {
        if (c == '/')
            c = '\\';
    }
    return w;
}

std::string GrabToolPath()
{
    return WindowsPath(QRX_GRAB_EXE);
}

std::string MakeWorkDir(const std::string &name)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id keeps test processes that run at the same time out of each other's files.
    const std::string dir = std::string(temp) + "qrx_grab_" + name + "_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    // Empty it from an earlier run.
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE)
    {
        do
        {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((dir + "\\" + fd.cFileName).c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    return dir;
}

namespace
{
// TRUE marks the event as handled; otherwise the default handler would end this process along with
// the child.
BOOL WINAPI IgnoreControl(DWORD)
{
    return TRUE;
}

// With pbReady null this is a plain run and pbSent is not touched; with pbReady set, pbSent must
// be valid.
ToolResult RunChild(const std::vector<std::string> &args, const std::string &workDir, unsigned long msLimit,
                    const std::function<bool(const std::string &)> *pbReady, bool *pbSent)
{
    ToolResult result;
    // Names of their own for each run: the console host of a run on its own console keeps the
    // inherited handles open a little after the tool has ended.
    static LONG s_nRun = 0;
    const std::string run = std::to_string(InterlockedIncrement(&s_nRun));
    const std::string outPath = workDir + "\\stdout-" + run + ".txt";
    const std::string errPath = workDir + "\\stderr-" + run + ".txt";
    HANDLE hOut = InheritableFile(outPath);
    HANDLE hErr = InheritableFile(errPath);
    std::string command = Quote(GrabToolPath());
    for (const std::string &arg : args)
        command += " " + Quote(arg);

    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = hOut;
    si.hStdError = hErr;
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    // A console of its own (without a window): Wine delivers control events on such a console,
    // where it refuses them on the console a process started from a terminal or a pipe has.
    const DWORD dwFlags = pbReady ? CREATE_NO_WINDOW : 0;
    DWORD dwStartError = ERROR_SUCCESS;
    const auto startChild = [&] {
        return CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, dwFlags, nullptr, workDir.c_str(), &si,
                              &pi);
    };
    const BOOL bStarted = StartProcessRetried(startChild, command.c_str(), &dwStartError);
    // The child has its own inherited copies, so these are closed whether or not the start
    // succeeded.
    CloseHandle(hOut);
    CloseHandle(hErr);
    if (!bStarted)
    {
        result.err = "CreateProcess failed: " + std::to_string(dwStartError) + " for " + command;
        return result;
    }
    // One deadline covers both the polling and the final wait.
    const ULONGLONG tEnd = GetTickCount64() + msLimit;
    if (pbReady)
    {
        *pbSent = false;
        // Also ends when the child exits before the condition holds; *pbSent then stays false.
        while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT && GetTickCount64() < tEnd)
        {
            // The condition is given all the output so far, not just what is new.
            if ((*pbReady)(ReadText(outPath)))
            {
                // Ctrl+C as the console sends it when the key is pressed: to every process on the
                // child's console, which this process joins for the moment, ignoring the event.
                FreeConsole();
                // A process can be attached to only one console, so it had to leave its own first.
                if (AttachConsole(pi.dwProcessId))
                {
                    SetConsoleCtrlHandler(IgnoreControl, TRUE);
                    *pbSent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
                    // The handler runs on a thread of its own; leave it time to be called here too
                    // before this process leaves the console.
                    Sleep(200);
                    FreeConsole();
                }
                break;
            }
        }
    }
    const ULONGLONG tNow = GetTickCount64();
    // Past the deadline the wait is 0; the unsigned difference would otherwise wrap to a huge
    // value.
    if (WaitForSingleObject(pi.hProcess, tNow < tEnd ? DWORD(tEnd - tNow) : 0) == WAIT_OBJECT_0)
    {
        result.bFinished = true;
        GetExitCodeProcess(pi.hProcess, &result.nExitCode);
    }
    else
    {
        // Termination is asynchronous, so wait for the process to go before reading its files.
        // bFinished is not set on this path.
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    result.out = ReadText(outPath);
    const std::string err = ReadText(errPath);
    size_t start = 0;
    // Splits by line, keeping the newline: "a\nb" gives "a\n" and then "b".
    while (start < err.size())
    {
        size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string errLine = err.substr(start, end - start);
        // Messages from these Wine debug channels are set apart, so that err holds the remaining
        // lines.
        if (errLine.find(":err:quartz") != std::string::npos || errLine.find(":err:strmbase") != std::string::npos)
            result.runtimeErrors += errLine;
        else
            result.err += errLine;
        start = end;
    }
    return result;
}
} // namespace

ToolResult RunGrabTool(const std::vector<std::string> &args, const std::string &workDir, unsigned long msLimit)
{
    return RunChild(args, workDir, msLimit, nullptr, nullptr);
}

ToolResult RunGrabToolInterrupted(const std::vector<std::string> &args, const std::string &workDir,
                                  const std::function<bool(const std::string &)> &bReady, bool *pbSent,
                                  unsigned long msLimit)
{
    return RunChild(args, workDir, msLimit, &bReady, pbSent);
}

bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *pBytes)
{
    pBytes->clear();
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buffer[65536];
    size_t cb;
    while ((cb = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        pBytes->insert(pBytes->end(), buffer, buffer + cb);
    std::fclose(f);
    return true;
}

// The file is closed even after a short write, and a failing close counts as failure because
// buffered data is written out then.
bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool bOk = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && bOk;
}
