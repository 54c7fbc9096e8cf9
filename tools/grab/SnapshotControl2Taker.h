// SnapshotControl2Taker.h - images through ISnapshotControl2: the request chooses the row order,
// carries the warm-up and bounds the wait; each image comes with its frame number and sample
// times, and the frame itself can be had as it passed.
#ifndef QRX_TOOLS_SNAPSHOTCONTROL2TAKER_H
#define QRX_TOOLS_SNAPSHOTCONTROL2TAKER_H

#include "SnapshotTaker.h"
#include "qrxsnap.h"

class CSnapshotControl2Taker : public CSnapshotTaker
{
public:
    explicit CSnapshotControl2Taker(const ComPtr<ISnapshotControl2> &pControl) : m_pControl(pControl)
    {
    }

    const char *InterfaceName() const override
    {
        return "ISnapshotControl2";
    }
    void SetInputLayout(InputFormatCode code, int32_t nBitmapHeight) override
    {
        (void)code;
        (void)nBitmapHeight;
    }
    void SetWantedRowOrder(ImageRowOrder order) override
    {
        m_order = order;
    }
    bool WarmsUpInCall() const override
    {
        return true;
    }
    void SetWarmUp(int32_t nSkipFrames, int32_t msNotBefore) override
    {
        m_nSkipFrames = nSkipFrames;
        m_msNotBefore = msNotBefore;
    }
    bool SetColourMode(uint32_t dwMode) override
    {
        m_dwColourMode = dwMode;
        return true;
    }
    bool AcceptAllLayouts(std::string *pError) override;
    bool KeepsShortTimeouts() const override
    {
        return true;
    }
    bool GivesRawFrames() const override
    {
        return true;
    }
    TakeResult Take(const std::string &which, bool bRunning, int32_t msTimeout, HANDLE hCancel,
                    TakenSnapshot *pSnapshot, std::string *pError) override;
    TakeResult TakeRaw(const std::string &which, TakenRawFrame *pRaw, std::string *pError) override;

private:
    ComPtr<ISnapshotControl2> m_pControl;
    ImageRowOrder m_order = ROWS_BOTTOM_UP;
    int32_t m_nSkipFrames = 0;
    int32_t m_msNotBefore = 0;
    uint32_t m_dwColourMode = 0;
};

#endif // QRX_TOOLS_SNAPSHOTCONTROL2TAKER_H
