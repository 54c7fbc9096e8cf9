// QRXSnap.cs - .NET declarations of the public contract in qrxsnap.idl ("Tarvessen Zemvo SnapShot",
// QRXSnap.ax): the interface, the class identifiers and the records its methods take. The method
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
