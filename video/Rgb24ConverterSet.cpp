// Rgb24ConverterSet.cpp - the converters of the colour modes, built on demand.
#include "Rgb24ConverterSet.h"

#include <new>

CRgb24ConverterSet::CRgb24ConverterSet(const CRgb24Converter &asSpecified) : m_asSpecified(asSpecified)
{
}

const CRgb24Converter *CRgb24ConverterSet::ConverterFor(YuvColourMode mode)
{
    // The mode indexes m_apBuilt below, so a value outside the modes must leave here.
    if (!IsYuvColourMode(mode))
        return nullptr;
    if (mode == YUV_COLOUR_AS_SPECIFIED)
        return &m_asSpecified;
    // By reference, so that reset fills the set's own slot; the set keeps ownership of what it
    // returns.
    std::unique_ptr<CRgb24Converter> &pBuilt = m_apBuilt[mode];
    if (!pBuilt)
        pBuilt.reset(new (std::nothrow) CRgb24Converter(mode));
    return pBuilt.get();
}
