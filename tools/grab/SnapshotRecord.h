// SnapshotRecord.h - what the tool reports about each image it wrote: the progress line on
// standard error and the JSON line of --json.
//
// Platform-free. Frame numbers and sample times are given only where the filter's interface
// reports them; otherwise the progress line says so and the JSON value is null.
#ifndef QRX_TOOLS_SNAPSHOTRECORD_H
#define QRX_TOOLS_SNAPSHOTRECORD_H

#include <cstdint>
#include <string>

struct SnapshotRecord
{
    int32_t nNumber = 0; // in the series, from 1
    int32_t nCount = 0;  // images the series asked for, 0: until stopped
    std::string path;    // UTF-8
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    std::string format; // "BMP", "PNG", "JPEG"
    bool bFrameKnown = false;
    uint64_t nFrame = 0;
    bool bTimesKnown = false;
    int64_t tStart = 0; // sample times, 100 ns units
    int64_t tStop = 0;
    std::string inputType;     // the input connection's description text
    std::string interfaceName; // the snapshot interface the image came through
    int64_t nElapsedMs = 0;    // when the image was asked for, from the series' first shot
};

// One JSON object on one line, no line end:
// {"number":1,"path":"...","width":320,"height":240,"format":"PNG","frame":null,
//  "sample_start":null,"sample_stop":null,"input_type":"...","interface":"ISnapshotControl",
//  "elapsed_ms":0}
std::string SnapshotJsonLine(const SnapshotRecord &record);

// "image 2 of 3: shot-002.png, frame not reported, sample time not reported"
std::string SnapshotProgressLine(const SnapshotRecord &record);

// The line a terminal shows between the shots of a series, rewritten in place (it starts with
// a carriage return and ends in spaces that cover a longer line before):
// "\r3 images written, 12.4 s elapsed, next in 0.6 s   "
std::string SeriesCountdownLine(int32_t nWritten, int64_t msElapsed, int64_t msToNext);

// A JSON string literal of UTF-8 text: quotes, backslashes and control characters escaped,
// bytes that are not UTF-8 replaced by U+FFFD.
std::string JsonString(const std::string &utf8);

#endif // QRX_TOOLS_SNAPSHOTRECORD_H
