// QRXSnap.cs - .NET declarations of the public contract in qrxsnap.idl ("Tarvessen Zemvo SnapShot",
// QRXSnap.ax): the interfaces, the class identifiers and the records their methods take. The method
// documentation (results, threads, ownership) is that of include/qrxsnap.h.
//
// Every method keeps its HRESULT ([PreserveSig]): E_FAIL from GetSnapshot is an answer ("no frame
// yet", "buffer too small"), not an exception. Compile with the application, or on its own:
//   mcs -target:library -out:QRXSnap.Interop.dll QRXSnap.cs
using System;
using System.Runtime.InteropServices;

namespace QRXSnap
{
    public static class SnapshotGuids
    {
        public static readonly Guid IID_ISnapshotControl = new Guid("5D1F7A40-3B2E-4C6A-8E15-27B9D04C6A31");
        public static readonly Guid IID_ISnapshotControl2 = new Guid("5D1F7A44-3B2E-4C6A-8E15-27B9D04C6A31");
        public static readonly Guid IID_ISnapshotPush = new Guid("5D1F7A4C-3B2E-4C6A-8E15-27B9D04C6A31");
        public static readonly Guid IID_ISnapshotCallback = new Guid("5D1F7A4D-3B2E-4C6A-8E15-27B9D04C6A31");
        public static readonly Guid CLSID_SnapshotFilter = new Guid("5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31");
        public static readonly Guid CLSID_SnapshotFormatPage = new Guid("5D1F7A41-3B2E-4C6A-8E15-27B9D04C6A31");
        public static readonly Guid LIBID_QRXSnapLib = new Guid("460255A7-ADF1-4429-95B0-55223F39B8CC");
    }

    // FILTER_STATE.
    public enum FilterState
    {
        Stopped = 0,
        Paused = 1,
        Running = 2,
    }

    // AM_MEDIA_TYPE, field for field. The format block and the unknown stay native pointers: who
    // frees them depends on the call (GetFormat lends its record; see the header).
    [StructLayout(LayoutKind.Sequential)]
    public struct AMMediaType
    {
        public Guid majorType;
        public Guid subType;
        [MarshalAs(UnmanagedType.Bool)] public bool fixedSizeSamples;
        [MarshalAs(UnmanagedType.Bool)] public bool temporalCompression;
        public int sampleSize;
        public Guid formatType;
        public IntPtr unkPtr;
        public int formatSize;
        public IntPtr formatPtr;
    }

    [ComImport, Guid("5D1F7A40-3B2E-4C6A-8E15-27B9D04C6A31"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface ISnapshotControl
    {
        // pmt: a native AM_MEDIA_TYPE (Marshal.StructureToPtr of an AMMediaType), or IntPtr.Zero for any type.
        [PreserveSig] int SetFormat([In] IntPtr pmt);

        // The filter's own record, lent: read it with Marshal.PtrToStructure<AMMediaType>, never free it.
        [PreserveSig] int GetFormat(out IntPtr ppmt);

        // The upstream pin (an IPin) or null; release it with Marshal.ReleaseComObject when done.
        [PreserveSig] int GetUpstreamPin([MarshalAs(UnmanagedType.IUnknown)] out object ppPin);

        [PreserveSig] int GetFilterState(out FilterState state);

        // bufferSize in: buffer.Length; out: the image size. buffer null: size query.
        [PreserveSig] int GetSnapshot(ref int bufferSize, [Out, MarshalAs(UnmanagedType.LPArray)] byte[] buffer);

        // ref, not out: on failure the values stay as they were.
        [PreserveSig] int GetVideoSize(ref int width, ref int height);
    }

    // The constants and results of ISnapshotControl2 (SNAPSHOT_* in the header).
    public static class Snapshot2
    {
        public const int E_NO_FRAME = unchecked((int)0x8004A201);
        public const int E_FORMAT_CHANGED = unchecked((int)0x8004A202);
        public const int E_STREAMING_THREAD = unchecked((int)0x8004A203);
        public const int E_NO_IMAGE = unchecked((int)0x8004A204);
        public const int E_RECT_OUTSIDE = unchecked((int)0x8004A205);
        public const int E_SHORT_FRAME = unchecked((int)0x8004A206);
        public const int E_BAD_FRAME = unchecked((int)0x8004A207);

        public const uint PIXEL_BGR24 = 1;
        public const uint PIXEL_BGRA32 = 2;

        public const uint REQ_TOP_DOWN = 0x0001;
        public const uint REQ_DIB_ROWS = 0x0002;
        public const uint REQ_SKIP_FRAMES = 0x0004;
        public const uint REQ_NOT_BEFORE = 0x0008;
        public const uint REQ_AFTER_STOP = 0x0010;
        public const uint REQ_ALL_FLAGS = 0x001F;

        public const uint COLOUR_FILTER = 0;
        public const uint COLOUR_AS_SPECIFIED = 1;
        public const uint COLOUR_BT601_LIMITED = 2;
        public const uint COLOUR_BT601_FULL = 3;
        public const uint COLOUR_BT709_LIMITED = 4;
        public const uint COLOUR_BT709_FULL = 5;
        public const uint COLOUR_BT2020_LIMITED = 6;
        public const uint COLOUR_BT2020_FULL = 7;
        public const uint COLOUR_AUTO = 0x100;
        public const int REQUEST_SIZE_NO_COLOUR = 32;

        public const uint LAYOUT_NV12 = 0x0001;
        public const uint LAYOUT_I420 = 0x0002;
        public const uint LAYOUT_UYVY = 0x0004;
        public const uint LAYOUT_YVYU = 0x0008;
        public const uint LAYOUT_Y800 = 0x0010;
        public const uint LAYOUT_RGB565 = 0x0020;
        public const uint LAYOUT_RGB555 = 0x0040;
        public const uint LAYOUT_ARGB32 = 0x0080;
        public const uint LAYOUT_ALL = 0x00FF;
        public const uint LAYOUT_MJPG = 0x0100;

        public const uint TIMEOUT_DEFAULT = 0xFFFFFFFF;
        public const uint TIMEOUT_MAX = 60000;

        public const uint FRAME_START_SET = 0x0001;
        public const uint FRAME_STOP_SET = 0x0002;
        public const uint FRAME_MEDIA_TIME_SET = 0x0004;
        public const uint FRAME_DISCONTINUITY = 0x0008;
        public const uint FRAME_SYNC_POINT = 0x0010;
        public const uint FRAME_PREROLL = 0x0020;

        public const int FAIL_INVALID_ARG = 0;
        public const int FAIL_NOT_CONNECTED = 1;
        public const int FAIL_WRONG_STATE = 2;
        public const int FAIL_TIMEOUT = 3;
        public const int FAIL_NO_FRAME = 4;
        public const int FAIL_BUFFER = 5;
        public const int FAIL_FORMAT_CHANGED = 6;
        public const int FAIL_OUT_OF_MEMORY = 7;
        public const int FAIL_STREAMING_THREAD = 8;
        public const int FAIL_NO_IMAGE = 9;
        public const int FAIL_OTHER = 10;
        public const int FAIL_BAD_FRAME = 11;
        public const int FAIL_SLOTS = 16;
    }

    // SNAPSHOT_REQUEST (40 bytes); cbSize = Marshal.SizeOf(typeof(SnapshotRequest)).
    [StructLayout(LayoutKind.Sequential)]
    public struct SnapshotRequest
    {
        public int cbSize;
        public uint pixelFormat;
        public uint flags;
        public uint timeoutMs;
        public uint skipFrames;
        public uint reserved;
        public long notBefore;
        public uint colourMode;
        public uint reserved2;
    }

    // RECT.
    [StructLayout(LayoutKind.Sequential)]
    public struct Rect
    {
        public int left;
        public int top;
        public int right;
        public int bottom;
    }

    // SNAPSHOT_FRAME_INFO (96 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct SnapshotFrameInfo
    {
        public int cbSize;
        public uint flags;
        public long start;
        public long stop;
        public long mediaStart;
        public long mediaStop;
        public ulong frameNumber;
        public Guid subtypeInput;
        public int inputWidth;
        public int inputHeight;
        public Rect source;
        public uint cbFrame;
        public uint reserved;
    }

    // SNAPSHOT_COUNTERS (152 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct SnapshotCounters
    {
        public int cbSize;
        public int lastFailure;
        public ulong framesSeen;
        public ulong snapshotsServed;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 16)] public ulong[] failures;
    }

    // BITMAPINFOHEADER.
    [StructLayout(LayoutKind.Sequential)]
    public struct BitmapInfoHeader
    {
        public int size;
        public int width;
        public int height;
        public short planes;
        public short bitCount;
        public int compression;
        public int sizeImage;
        public int xPelsPerMeter;
        public int yPelsPerMeter;
        public int clrUsed;
        public int clrImportant;
    }

    // ISnapshotControl2 derives from ISnapshotControl: .NET wants the base methods again, first
    // and in their order.
    [ComImport, Guid("5D1F7A44-3B2E-4C6A-8E15-27B9D04C6A31"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface ISnapshotControl2 : ISnapshotControl
    {
        [PreserveSig] new int SetFormat([In] IntPtr pmt);
        [PreserveSig] new int GetFormat(out IntPtr ppmt);
        [PreserveSig] new int GetUpstreamPin([MarshalAs(UnmanagedType.IUnknown)] out object ppPin);
        [PreserveSig] new int GetFilterState(out FilterState state);
        [PreserveSig] new int GetSnapshot(ref int bufferSize, [Out, MarshalAs(UnmanagedType.LPArray)] byte[] buffer);
        [PreserveSig] new int GetVideoSize(ref int width, ref int height);

        // request: a native SNAPSHOT_REQUEST or IntPtr.Zero; buffer null: size query (header only);
        // info: a native SNAPSHOT_FRAME_INFO or IntPtr.Zero.
        [PreserveSig] int GetImage([In] IntPtr request, ref BitmapInfoHeader header,
                                   [Out, MarshalAs(UnmanagedType.LPArray)] byte[] buffer, int bufferSize,
                                   [In] IntPtr info);

        // The media type and bytes are CoTaskMem memory: free them with Marshal.FreeCoTaskMem (the
        // type's format block first).
        [PreserveSig] int GetRawFrame([In] IntPtr request, out IntPtr ppmt, out IntPtr data, out int dataSize,
                                      [In] IntPtr info);

        [PreserveSig] int GetFormatCopy(out IntPtr ppmt);

        [PreserveSig] int SetFormatWarning([MarshalAs(UnmanagedType.Bool)] bool show);

        [PreserveSig] int GetFormatWarning([MarshalAs(UnmanagedType.Bool)] out bool show);

        // counters.cbSize = Marshal.SizeOf(typeof(SnapshotCounters)).
        [PreserveSig] int GetCounters(ref SnapshotCounters counters);

        // mode: Snapshot2.COLOUR_*; 0 returns to the original decoding.
        [PreserveSig] int SetColourMode(uint mode);

        [PreserveSig] int GetColourMode(out uint mode);

        // Before the input connects: Snapshot2.LAYOUT_* bits, 0 for the four layouts only.
        [PreserveSig] int SetAcceptedLayouts(uint layouts);

        [PreserveSig] int GetAcceptedLayouts(out uint layouts);
    }

    // The results of ISnapshotPush (SNAPSHOT_E_BUSY, SNAPSHOT_E_NO_REQUEST in the header) and the
    // callback's flags (SNAPSHOT_CB_ALL_FLAGS); E_PENDING is the platform's.
    public static class SnapshotPushCodes
    {
        public const int E_BUSY = unchecked((int)0x8004A210);
        public const int E_NO_REQUEST = unchecked((int)0x8004A211);
        public const int E_PENDING = unchecked((int)0x8000000A);
        public const uint CB_ALL_FLAGS = Snapshot2.REQ_TOP_DOWN | Snapshot2.REQ_DIB_ROWS;
    }

    // cbSize = Marshal.SizeOf(typeof(SnapshotCallbackOptions)).
    [StructLayout(LayoutKind.Sequential)]
    public struct SnapshotCallbackOptions
    {
        public int cbSize;
        public uint pixelFormat;
        public uint flags;
        public uint everyNth;
        public uint minIntervalMs;
        public uint reserved;
    }

    // cbSize = Marshal.SizeOf(typeof(SnapshotPushCounters)).
    [StructLayout(LayoutKind.Sequential)]
    public struct SnapshotPushCounters
    {
        public int cbSize;
        public int hrLastCallbackFailure;
        public ulong due;
        public ulong delivered;
        public ulong skipped;
        public ulong callbackFailures;
        public ulong convertFailures;
        public ulong copied;
        public ulong held;
        public ulong requestsServed;
        public ulong requestsFailed;
    }

    // Implemented by the application. Called on the filter's worker thread (multithreaded
    // apartment), in the filter's process only; header, image and info are lent for the call:
    // copy what is kept (Marshal.Copy from image, header.sizeImage bytes).
    [ComImport, Guid("5D1F7A4D-3B2E-4C6A-8E15-27B9D04C6A31"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface ISnapshotCallback
    {
        [PreserveSig] int OnFrame([In] ref BitmapInfoHeader header, [In] IntPtr image, [In] IntPtr info);
    }

    // Within the filter's process only: another process does not obtain it (E_NOINTERFACE).
    [ComImport, Guid("5D1F7A4C-3B2E-4C6A-8E15-27B9D04C6A31"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface ISnapshotPush
    {
        // request: a native SNAPSHOT_REQUEST or IntPtr.Zero; readyEvent: for example
        // EventWaitHandle.SafeWaitHandle.DangerousGetHandle() (the filter duplicates it).
        [PreserveSig] int BeginImage([In] IntPtr request, [In] IntPtr readyEvent, out uint requestId);

        // buffer null: size query; info: a native SNAPSHOT_FRAME_INFO or IntPtr.Zero.
        [PreserveSig] int EndImage(uint requestId, ref BitmapInfoHeader header,
                                   [Out, MarshalAs(UnmanagedType.LPArray)] byte[] buffer, int bufferSize,
                                   [In] IntPtr info);

        [PreserveSig] int CancelImage(uint requestId);

        // options: a native SNAPSHOT_CALLBACK_OPTIONS or IntPtr.Zero.
        [PreserveSig] int RegisterCallback(ISnapshotCallback callback, [In] IntPtr options);

        [PreserveSig] int UnregisterCallback();

        [PreserveSig] int GetPushCounters(ref SnapshotPushCounters counters);
    }

    // new SnapshotFilter() creates the filter (CoCreateInstance of CLSID_SnapshotFilter).
    [ComImport, Guid("5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31")]
    public class SnapshotFilter
    {
    }

    // Takes one snapshot from a filter in a running or paused graph: the image (width x height x 3
    // bytes, blue, green, red), or null when the filter has none to give.
    public static class Snapshot
    {
        public static byte[] Take(ISnapshotControl control)
        {
            int size = 0;
            if (control.GetSnapshot(ref size, null) != 0 || size <= 0)
                return null;
            byte[] image = new byte[size];
            return control.GetSnapshot(ref size, image) == 0 ? image : null;
        }
    }
}
