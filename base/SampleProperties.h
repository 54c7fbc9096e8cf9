// SampleProperties.h - copying a media sample's properties and data into another sample.
#ifndef QRX_BASE_SAMPLEPROPERTIES_H
#define QRX_BASE_SAMPLEPROPERTIES_H

#include "../host/HostFramework.h"

// Copies times, media times, sync point, preroll, discontinuity, type-specific flags, stream id
// and an attached media type from pSource to pDest, and sets pDest's actual length to lActual.
HRESULT CopySampleProperties(IMediaSample *pSource, IMediaSample *pDest, LONG lActual);

// Copies the data bytes and every property. The byte count is the source's actual length,
// bounded by both buffers (a lying actual length never reads or writes past a buffer).
HRESULT CopySample(IMediaSample *pSource, IMediaSample *pDest);

#endif // QRX_BASE_SAMPLEPROPERTIES_H
