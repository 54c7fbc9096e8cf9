// BoundedCall - runs a call that might block on a worker thread, so that a test can bound its
// wait, or assert that a call blocks, without hanging:
//
//   BoundedCall pause([&] { return control->Pause(); });
//   EXPECT_TRUE(pause.Wait(1000)) << "Pause hung";
//   EXPECT_EQ(S_OK, pause.Result());
//
//   BoundedCall receive([&] { return input->Receive(sample); });
//   EXPECT_FALSE(receive.Wait(100));              // blocks while paused
//   filter->Run(0);
//   EXPECT_TRUE(receive.Wait(1000));
//
// The destructor waits for an unfinished call a further 10 s (the test's teardown may still
// release it), then ends the process with exit code 3: a call left running would use the
// test's stack after it is gone, and a hung test must fail, not wait for CTest's time-out.
#ifndef QRX_BOUNDED_CALL_H
#define QRX_BOUNDED_CALL_H

#include "PeerPlatform.h"

#include <functional>

class BoundedCall
{
public:
    explicit BoundedCall(std::function<HRESULT()> call);
    ~BoundedCall();
    BoundedCall(const BoundedCall &) = delete;
    BoundedCall &operator=(const BoundedCall &) = delete;

    // True when the call has returned, waiting at most ms for it.
    bool Wait(DWORD ms);
    bool Finished() const;
    // The call's result; E_PENDING while it runs.
    HRESULT Result() const;
    // Milliseconds the call took (so far, while it runs).
    DWORD ElapsedMs() const;

    // Runs the call and waits at most ms: the result, or HRESULT_FROM_WIN32(WAIT_TIMEOUT).
    static HRESULT Run(DWORD ms, std::function<HRESULT()> call);

private:
    static DWORD WINAPI ThreadProc(void *pv);

    std::function<HRESULT()> m_call;
    HANDLE m_thread = nullptr;
    volatile LONG m_finished = 0;
    HRESULT m_result = E_PENDING;
    ULONGLONG m_start = 0;
    ULONGLONG m_end = 0;
};

#endif // QRX_BOUNDED_CALL_H
