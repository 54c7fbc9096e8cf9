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
        public const uint LAYOUT_P010 = 0x0100;
        public const uint LAYOUT_P210 = 0x0200;
        public const uint LAYOUT_Y210 = 0x0400;
        public const uint LAYOUT_V210 = 0x0800;
        public const uint LAYOUT_AYUV = 0x1000;
        public const uint LAYOUT_HDYC = 0x2000;
        public const uint LAYOUT_ALL = 0x3FFF;
        public const uint LAYOUT_MJPG = 0x4000;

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

    // Takes one snapshot from a filter in a running or paused graph. Returns GetSnapshot's
    // HRESULT: S_OK with the image (width x height x 3 bytes, blue, green, red), else the reason
    // there is none (E_FAIL: no frame yet; VFW_E_NOT_CONNECTED: no input type) with image null.
    public static class Snapshot
    {
        public static int Take(ISnapshotControl control, out byte[] image)
        {
            image = null;
            int size = 0;
            int hr = control.GetSnapshot(ref size, null);
            if (hr != 0)
                return hr;
            byte[] buffer = new byte[size];
            hr = control.GetSnapshot(ref size, buffer);
            if (hr == 0)
                image = buffer;
            return hr;
        }

        // The image, or a COMException carrying the HRESULT when there is none.
        public static byte[] Take(ISnapshotControl control)
        {
            byte[] image;
            int hr = Take(control, out image);
            if (hr != 0)
                Marshal.ThrowExceptionForHR(hr < 0 ? hr : unchecked((int)0x80004005));
            return image;
        }
    }
}

// The DirectShow declarations a program needs to build a graph around the filter: a source from
// the system device enumerator, the filter, the platform's Null Renderer, and the graph's control.
// Each interface is declared in its platform order up to its last method (strmif.h, control.h),
// every method keeping its HRESULT; only the methods a graph like that calls take typed arguments.
namespace QRXSnap.DirectShow
{
    using System.Runtime.InteropServices.ComTypes;

    public enum PinDirection
    {
        Input = 0,
        Output = 1,
    }

    public static class Guids
    {
        public static readonly Guid CLSID_VideoInputDeviceCategory = new Guid("860BB310-5D01-11D0-BD3B-00A0C911CE86");
        // VFW_S_STATE_INTERMEDIATE: GetState's answer while a change of state is still under way.
        public const int VFW_S_STATE_INTERMEDIATE = 0x00040237;
        public const int VFW_E_NOT_FOUND = unchecked((int)0x80040216);
        public const int VFW_E_TIMEOUT = unchecked((int)0x8004022E);
    }

    [ComImport, Guid("E436EBB3-524F-11CE-9F53-0020AF0BA770")]
    public class FilterGraph
    {
    }

    [ComImport, Guid("62BE5D10-60EB-11D0-BD3B-00A0C911CE86")]
    public class SystemDeviceEnum
    {
    }

    [ComImport, Guid("C1F400A4-3F08-11D3-9F0B-006008039E37")]
    public class NullRenderer
    {
    }

    [ComImport, Guid("29840822-5B84-11D0-BD3B-00A0C911CE86"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface ICreateDevEnum
    {
        // S_FALSE with enumMoniker null: the category is empty.
        [PreserveSig] int CreateClassEnumerator([In] ref Guid clsidDeviceClass, out IEnumMoniker enumMoniker, int flags);
    }

    [ComImport, Guid("56A86891-0AD4-11CE-B03A-0020AF0BA770"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IPin
    {
        [PreserveSig] int Connect(IPin receivePin, IntPtr pmt);
        [PreserveSig] int ReceiveConnection(IPin connector, IntPtr pmt);
        [PreserveSig] int Disconnect();
        [PreserveSig] int ConnectedTo(out IPin pin);
        [PreserveSig] int ConnectionMediaType(IntPtr pmt);
        [PreserveSig] int QueryPinInfo(IntPtr pInfo);
        [PreserveSig] int QueryDirection(out PinDirection direction);
    }

    [ComImport, Guid("56A86892-0AD4-11CE-B03A-0020AF0BA770"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IEnumPins
    {
        [PreserveSig] int Next(int count, [Out, MarshalAs(UnmanagedType.LPArray, SizeParamIndex = 0)] IPin[] pins, IntPtr fetched);
    }

    [ComImport, Guid("56A86895-0AD4-11CE-B03A-0020AF0BA770"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IBaseFilter
    {
        // IPersist
        [PreserveSig] int GetClassID(out Guid classId);
        // IMediaFilter
        [PreserveSig] int Stop();
        [PreserveSig] int Pause();
        [PreserveSig] int Run(long start);
        [PreserveSig] int GetState(int milliseconds, out int state);
        [PreserveSig] int SetSyncSource(IntPtr clock);
        [PreserveSig] int GetSyncSource(out IntPtr clock);
        // IBaseFilter
        [PreserveSig] int EnumPins(out IEnumPins pins);
        // id: the pin's id, which is not its name (the filter's pins are "In" and "Out").
        [PreserveSig] int FindPin([MarshalAs(UnmanagedType.LPWStr)] string id, out IPin pin);
    }

    [ComImport, Guid("56A868A9-0AD4-11CE-B03A-0020AF0BA770"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IGraphBuilder
    {
        // IFilterGraph
        [PreserveSig] int AddFilter(IBaseFilter filter, [MarshalAs(UnmanagedType.LPWStr)] string name);
        [PreserveSig] int RemoveFilter(IBaseFilter filter);
        [PreserveSig] int EnumFilters(out IntPtr filters);
        [PreserveSig] int FindFilterByName([MarshalAs(UnmanagedType.LPWStr)] string name, out IBaseFilter filter);
        [PreserveSig] int ConnectDirect(IPin output, IPin input, IntPtr pmt);
        [PreserveSig] int Reconnect(IPin pin);
        [PreserveSig] int Disconnect(IPin pin);
        [PreserveSig] int SetDefaultSyncSource();
        // IGraphBuilder
        [PreserveSig] int Connect(IPin output, IPin input);
    }

    [ComImport, Guid("56A868B1-0AD4-11CE-B03A-0020AF0BA770"), InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface IMediaControl
    {
        // S_FALSE: the filters are still on their way to running; GetState waits for them.
        [PreserveSig] int Run();
        [PreserveSig] int Pause();
        [PreserveSig] int Stop();
        // state: FilterState (0 stopped, 1 paused, 2 running).
        [PreserveSig] int GetState(int milliseconds, out int state);
    }
}
