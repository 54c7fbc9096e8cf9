// GrabDevices.h - the capture sources of the device tests: their class identifiers, the
// friendly names they are registered under in the video input device category, the modes the
// mode camera offers through IAMStreamConfig, and the MJPG cameras' frame size.
#ifndef QRX_TESTS_GRABDEVICES_H
#define QRX_TESTS_GRABDEVICES_H

#include <windows.h>

#include "VideoMode.h"

#include <cstdint>
#include <vector>

// {6A0E93C4-8B1F-4D27-A5E3-0C9F4B2D7E11}: the built-in pattern as a camera.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabTestCamera = {
    0x6a0e93c4, 0x8b1f, 0x4d27, {0xa5, 0xe3, 0x0c, 0x9f, 0x4b, 0x2d, 0x7e, 0x11}};
// {6A0E93C5-8B1F-4D27-A5E3-0C9F4B2D7E11}: a camera that another application holds.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabBusyCamera = {
    0x6a0e93c5, 0x8b1f, 0x4d27, {0xa5, 0xe3, 0x0c, 0x9f, 0x4b, 0x2d, 0x7e, 0x11}};

// {6A0E93C6-8B1F-4D27-A5E3-0C9F4B2D7E11}: the pattern in the modes of GrabModeCameraModes.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabModeCamera = {
    0x6a0e93c6, 0x8b1f, 0x4d27, {0xa5, 0xe3, 0x0c, 0x9f, 0x4b, 0x2d, 0x7e, 0x11}};

// {6A0E93C7-8B1F-4D27-A5E3-0C9F4B2D7E11}: a capture pin and a still pin triggered by
// IAMVideoControl.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabStillCamera = {
    0x6a0e93c7, 0x8b1f, 0x4d27, {0xa5, 0xe3, 0x0c, 0x9f, 0x4b, 0x2d, 0x7e, 0x11}};

// {6A0E93C8-8B1F-4D27-A5E3-0C9F4B2D7E11}: the built-in pattern as an SDI capture card (v210 first).
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabTestCaptureCard = {
    0x6a0e93c8, 0x8b1f, 0x4d27, {0xa5, 0xe3, 0x0c, 0x9f, 0x4b, 0x2d, 0x7e, 0x11}};

// {6A0E93C9-8B1F-4D27-A5E3-0C9F4B2D7E11}: the pattern as a camera's full-HD MJPG mode.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabMjpgCamera = {
    0x6a0e93c9, 0x8b1f, 0x4d27, {0xa5, 0xe3, 0x0c, 0x9f, 0x4b, 0x2d, 0x7e, 0x11}};
// {6A0E93CA-8B1F-4D27-A5E3-0C9F4B2D7E11}: the same, from a camera that leaves the Huffman
// tables out of its frames.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabAvi1Camera = {
    0x6a0e93ca, 0x8b1f, 0x4d27, {0xa5, 0xe3, 0x0c, 0x9f, 0x4b, 0x2d, 0x7e, 0x11}};

#define GRAB_TEST_CAMERA_NAME L"QRX Test Camera"
#define GRAB_STILL_CAMERA_NAME L"QRX Still Camera"
#define GRAB_MODE_CAMERA_NAME L"QRX Mode Camera"
#define GRAB_BUSY_CAMERA_NAME L"QRX Busy Camera"
#define GRAB_TEST_CARD_NAME L"QRX Capture Card"
#define GRAB_MJPG_CAMERA_NAME L"QRX MJPG Camera"
#define GRAB_AVI1_CAMERA_NAME L"QRX AVI1 Camera"

// What opening the busy camera fails with: the device is in use.
const HRESULT GRAB_BUSY_CAMERA_RESULT = HRESULT_FROM_WIN32(ERROR_BUSY);

// The test camera's pictures: the pattern at this size, its preferred layout first.
const int32_t GRAB_TEST_CAMERA_WIDTH = 320;
const int32_t GRAB_TEST_CAMERA_HEIGHT = 240;
const int32_t GRAB_TEST_CAMERA_FPS = 30;
// The still camera's stills: RGB24 at another size than its stream, so that a snapshot shows
// which pin it came from.
const int32_t GRAB_STILL_WIDTH = 640;
const int32_t GRAB_STILL_HEIGHT = 480;

// The mode camera's modes in its order of preference, as a webcam lists them: one row a mode
// (layout, its own size, the sizes it takes from min to max in steps, its own time per frame
// and the range of them, in 100 ns units). A new layout is one more row.
inline std::vector<VideoMode> GrabModeCameraModes()
{
    const int64_t fps30 = 333333;
    const int64_t fps15 = 666666;
    const int64_t fps5 = 2000000;
    return {
        // layout   own size   width range       height range      rates
        {"YUY2", 640, 480, 640, 640, 0, 480, 480, 0, fps30, fps30, fps5},
        {"YUY2", 1280, 720, 1280, 1280, 0, 720, 720, 0, fps15, fps15, fps15},
        {"RGB24", 320, 240, 160, 640, 16, 120, 480, 8, fps30, fps30, fps30},
        {"YV12", 176, 144, 176, 176, 0, 144, 144, 0, fps15, fps30, fps5},
    };
}

// The MJPG cameras' one mode.
const int32_t GRAB_MJPG_CAMERA_WIDTH = 1920;
const int32_t GRAB_MJPG_CAMERA_HEIGHT = 1080;

#endif // QRX_TESTS_GRABDEVICES_H
