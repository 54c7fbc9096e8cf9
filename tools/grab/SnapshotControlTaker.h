// SnapshotControlTaker.h - images through ISnapshotControl: the row order follows from the
// input layout, no frame number or sample time is reported, and one call waits at most 2500 ms
// for a frame.
#ifndef QRX_TOOLS_SNAPSHOTCONTROLTAKER_H
#define QRX_TOOLS_SNAPSHOTCONTROLTAKER_H

#include "SnapshotTaker.h"
#include "qrxsnap.h"

class CSnapshotControlTaker : public CSnapshotTaker
{
public:
    explicit CSnapshotControlTaker(const ComPtr<ISnapshotControl> &pControl) : m_pControl(pControl)
    {
    }

    const char *InterfaceName() const override
    {
        return "ISnapshotControl";
    }
    void SetInputLayout(InputFormatCode code, int32_t nBitmapHeight) override;
    // GetSnapshot has one way of decoding YUV, the original tables, which as-specified names.
    bool SetColourMode(uint32_t dwMode) override
    {
        return dwMode == 0 || dwMode == SNAPSHOT_COLOUR_AS_SPECIFIED;
    }
    TakeResult Take(const std::string &which, bool bRunning, int32_t msTimeout, HANDLE hCancel,
                    TakenSnapshot *pSnapshot, std::string *pError) override;

private:
    ComPtr<ISnapshotControl> m_pControl;
    ImageRowOrder m_order = ROWS_BOTTOM_UP;
};

#endif // QRX_TOOLS_SNAPSHOTCONTROLTAKER_H
