// SnapshotStreamingThread.h - CSnapshotStreamingThread, which thread is inside the filter's
// Receive now, so that a snapshot call made from inside the stream (a downstream callback for
// that frame) is refused at once instead of waiting for a frame that cannot come while it runs.
// Read and written atomically; no lock.
#ifndef QRX_FILTER_SNAPSHOTSTREAMINGTHREAD_H
#define QRX_FILTER_SNAPSHOTSTREAMINGTHREAD_H

#include <windows.h>

class CSnapshotStreamingThread
{
public:
    CSnapshotStreamingThread();
    CSnapshotStreamingThread(const CSnapshotStreamingThread &) = delete;
    CSnapshotStreamingThread &operator=(const CSnapshotStreamingThread &) = delete;

    // Marks the calling thread as the streaming thread for the length of a scope (one Receive,
    // downstream included), and restores the mark it found.
    class Scope
    {
    public:
        explicit Scope(CSnapshotStreamingThread &thread);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        CSnapshotStreamingThread &m_thread;
        LONG m_dwPrevious;
    };

    // The calling thread is inside Receive.
    bool IsCurrent() const;

private:
    // The thread inside Receive, 0 when none.
    volatile LONG m_dwThread;
};

#endif // QRX_FILTER_SNAPSHOTSTREAMINGTHREAD_H
