// SnapshotTaker.h - how the tool gets one image out of the snapshot filter, whichever of the
// filter's interfaces it goes through. The session asks for images; the taker knows what its
// interface reports (the image's row order, frame numbers, sample times) and what it cannot.
#ifndef QRX_TOOLS_SNAPSHOTTAKER_H
#define QRX_TOOLS_SNAPSHOTTAKER_H

#include "BmpFile.h"
#include "HostFramework.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TakenSnapshot
{
    std::vector<uint8_t> image; // packed BGR, nWidth x nHeight x 3 bytes
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    ImageRowOrder order = ROWS_BOTTOM_UP;
    bool bFrameKnown = false;
    uint64_t nFrame = 0;
    bool bTimesKnown = false;
    int64_t tStart = 0;
    int64_t tStop = 0;
};

// The frame as it passed the filter, unconverted.
struct TakenRawFrame
{
    std::vector<uint8_t> bytes;
    std::string typeText; // the media type's description text
    std::string subtype;  // the layout's name, or the subtype GUID when the tool has no name for it
    int32_t nWidth = 0;
    int32_t nHeight = 0; // biHeight, with its sign
    uint64_t nFrame = 0;
};

enum TakeResult
{
    TAKE_OK = 0,
    TAKE_FAILED = 1,    // *pError says why
    TAKE_CANCELLED = 2, // the cancel event was set before a frame came
};

class CSnapshotTaker
{
public:
    virtual ~CSnapshotTaker() = default;

    // The newest interface the filter has that the tool knows; E_NOINTERFACE when it has none.
    static HRESULT Create(IBaseFilter *pFilter, std::unique_ptr<CSnapshotTaker> *ppTaker);

    virtual const char *InterfaceName() const = 0;

    // The input connection's layout and its bitmap height (the sign states RGB row order).
    virtual void SetInputLayout(InputFormatCode code, int32_t nBitmapHeight) = 0;

    // The source's time per frame in 100 ns units (0: not stated), which bounds how long a
    // warm-up of a number of frames can take.
    void SetFrameInterval(int64_t rtInterval)
    {
        m_rtFrameInterval = rtInterval;
    }

    // The row order images should come in; an interface that cannot choose it ignores this,
    // and TakenSnapshot::order says what came.
    virtual void SetWantedRowOrder(ImageRowOrder order)
    {
        (void)order;
    }

    // Whether the interface can wait out a warm-up (frames to let pass, a stream time to reach)
    // within its own call; SetWarmUp then applies to the next Take only.
    virtual bool WarmsUpInCall() const
    {
        return false;
    }
    virtual void SetWarmUp(int32_t nSkipFrames, int32_t msNotBefore)
    {
        (void)nSkipFrames;
        (void)msNotBefore;
    }

    // The colour mode of the images taken from now on (a SNAPSHOT_COLOUR_* value, 0: the
    // filter's own); false when the interface has no colour modes.
    virtual bool SetColourMode(uint32_t dwMode)
    {
        return dwMode == 0;
    }

    // Lets the filter's input take every layout it can convert, before it connects; false when
    // the interface takes only the four it always did.
    virtual bool AcceptAllLayouts(std::string *pError)
    {
        (void)pError;
        return false;
    }

    // Whether a time-out below GRAB_SNAPSHOT_WAIT_MS is kept.
    virtual bool KeepsShortTimeouts() const
    {
        return false;
    }

    // Whether TakeRaw can give frames; TakeRaw gives the most recent frame, at once.
    virtual bool GivesRawFrames() const
    {
        return false;
    }
    virtual TakeResult TakeRaw(const std::string &which, TakenRawFrame *pRaw, std::string *pError)
    {
        (void)pRaw;
        *pError = which + ": the snapshot interface gives no raw frames";
        return TAKE_FAILED;
    }

    // One image: while the graph runs, of the next frame, waiting up to about msTimeout (as
    // far as the interface lets a wait be bounded); paused, of the most recent frame. which
    // names the snapshot in messages ("snapshot 2 of 5"). hCancel, when set, ends the wait
    // between the interface's calls.
    virtual TakeResult Take(const std::string &which, bool bRunning, int32_t msTimeout, HANDLE hCancel,
                            TakenSnapshot *pSnapshot, std::string *pError) = 0;

protected:
    int64_t m_rtFrameInterval = 0;
};

#endif // QRX_TOOLS_SNAPSHOTTAKER_H
