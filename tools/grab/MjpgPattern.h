// MjpgPattern.h - the built-in pattern as a camera's compressed frames: a few pictures of the
// moving bars, each encoded once through WIC's JPEG encoder and then sent in turn.
#ifndef QRX_TOOLS_MJPGPATTERN_H
#define QRX_TOOLS_MJPGPATTERN_H

#include "GrabOptions.h"
#include "MjpgFrames.h"

#include <cstdint>
#include <memory>
#include <string>

enum MjpgTables
{
    MJPG_TABLES_KEPT = 0,      // every frame carries its Huffman tables
    MJPG_TABLES_DROPPED = 1,   // no frame does, as many cameras send them
    MJPG_TABLES_ALTERNATE = 2, // frames with and without in turn
};

// How many pictures the pattern's frames cycle through (the counter goes 0 to this less one).
const uint32_t MJPG_PATTERN_FRAMES = 8;

// Encodes the pattern's first MJPG_PATTERN_FRAMES pictures at the size into *pFrames. The
// calling thread must be in COM. False with the reason in *pError.
bool MakeMjpgPattern(int32_t nWidth, int32_t nHeight, MjpgTables tables, CMjpgFrames *pFrames, std::string *pError);

// The grab tool's MJPG source: the raw file's frames (of the --size, when given), or the pattern
// at the size with frames with and without Huffman tables in turn. Its description goes to
// *pName. Null with the reason in *pError.
std::unique_ptr<CMjpgFrames> OpenMjpgSource(const GrabOptions &options, std::string *pName, std::string *pError);

#endif // QRX_TOOLS_MJPGPATTERN_H
