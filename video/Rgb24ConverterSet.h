// Rgb24ConverterSet.h - one converter per colour mode, each built the first time a snapshot asks
// for its mode and kept, so that no frame pays for building tables and a filter that never leaves
// the default pays nothing at all.
//
// Not thread-safe by itself: the owner serialises ConverterFor (the snapshot image maker is called
// under the filter's control lock, which every conversion holds anyway).
#ifndef QRX_VIDEO_RGB24CONVERTERSET_H
#define QRX_VIDEO_RGB24CONVERTERSET_H

#include "Rgb24Converter.h"
#include "YuvColourMode.h"

#include <memory>

class CRgb24ConverterSet
{
public:
    // asSpecified serves "as specified"; it must outlive the set.
    explicit CRgb24ConverterSet(const CRgb24Converter &asSpecified);
    CRgb24ConverterSet(const CRgb24ConverterSet &) = delete;
    CRgb24ConverterSet &operator=(const CRgb24ConverterSet &) = delete;

    // The mode's converter; null for a value outside the modes or when memory runs out (a later
    // call tries again).
    const CRgb24Converter *ConverterFor(YuvColourMode mode);

private:
    const CRgb24Converter &m_asSpecified;
    std::unique_ptr<CRgb24Converter> m_apBuilt[YUV_COLOUR_MODE_COUNT];
};

#endif // QRX_VIDEO_RGB24CONVERTERSET_H
