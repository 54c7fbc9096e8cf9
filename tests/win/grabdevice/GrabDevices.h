// GrabDevices.h - the capture sources of the device tests: their class identifiers and the
// friendly names they are registered under in the video input device category.
#ifndef QRX_TESTS_GRABDEVICES_H
#define QRX_TESTS_GRABDEVICES_H

#include <windows.h>

#include <cstdint>

// {6A0E93C4-8B1F-4D27-A5E3-0C9F4B2D7E11}: the built-in pattern as a camera.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabTestCamera = {
    0x6a0e93c4, 0x8b1f, 0x4d27, {0xa5, 0xe3, 0x0c, 0x9f, 0x4b, 0x2d, 0x7e, 0x11}};
// {6A0E93C5-8B1F-4D27-A5E3-0C9F4B2D7E11}: a camera that another application holds.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabBusyCamera = {
    0x6a0e93c5, 0x8b1f, 0x4d27, {0xa5, 0xe3, 0x0c, 0x9f, 0x4b, 0x2d, 0x7e, 0x11}};

// {6A0E93C6-8B1F-4D27-A5E3-0C9F4B2D7E11}: the pattern as a camera's full-HD MJPG mode.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabMjpgCamera = {
    0x6a0e93c6, 0x8b1f, 0x4d27, {0xa5, 0xe3, 0x0c, 0x9f, 0x4b, 0x2d, 0x7e, 0x11}};
// {6A0E93C7-8B1F-4D27-A5E3-0C9F4B2D7E11}: the same, from a camera that leaves the Huffman
// tables out of its frames.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabAvi1Camera = {
    0x6a0e93c7, 0x8b1f, 0x4d27, {0xa5, 0xe3, 0x0c, 0x9f, 0x4b, 0x2d, 0x7e, 0x11}};

#define GRAB_TEST_CAMERA_NAME L"QRX Test Camera"
#define GRAB_BUSY_CAMERA_NAME L"QRX Busy Camera"
#define GRAB_MJPG_CAMERA_NAME L"QRX MJPG Camera"
#define GRAB_AVI1_CAMERA_NAME L"QRX AVI1 Camera"

// What opening the busy camera fails with: the device is in use.
const HRESULT GRAB_BUSY_CAMERA_RESULT = HRESULT_FROM_WIN32(ERROR_BUSY);

// The test camera's pictures: the pattern at this size, its preferred layout first.
const int32_t GRAB_TEST_CAMERA_WIDTH = 320;
const int32_t GRAB_TEST_CAMERA_HEIGHT = 240;
const int32_t GRAB_TEST_CAMERA_FPS = 30;

// The MJPG cameras' one mode.
const int32_t GRAB_MJPG_CAMERA_WIDTH = 1920;
const int32_t GRAB_MJPG_CAMERA_HEIGHT = 1080;

#endif // QRX_TESTS_GRABDEVICES_H
