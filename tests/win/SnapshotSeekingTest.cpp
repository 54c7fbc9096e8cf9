// Seeking a graph through the snapshot filter under Wine: the output pin answers IMediaSeeking
// (the input pin does not) and passes every call to the source's pin, and Wine's graph manager
// seeks a source -> filter -> Null Renderer graph through it.
#include "SnapshotFilter.h"

#include "BoundedCall.h"
#include "PeerMediaType.h"
#include "TestSource.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Reads the count by raising it and reporting what Release returns. The number is a momentary
// value, so comparisons need a point where no other thread is taking or dropping references.
LONG RefCount(IUnknown *p)
{
    p->AddRef();
    return LONG(p->Release());
}

// Put into output variables before a call, so that a value still equal to it shows the call did
// not write there.
const LONGLONG kJunk = 0x5a5a5a5a5a5a5a5aLL;

// Gives each test a graph holding the snapshot filter and the test source, with no pins connected
// and the source not yet seekable. Tests choose which sides to connect and in what order; TearDown
// then proves that no reference or object outlived the test.
class SnapshotSeekingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The multithreaded apartment lets interface pointers be used from other threads without
        // marshalling, which the flush test relies on.
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        // Taken before the filter exists, so that TearDown can compare against a count without it.
        objectsAtStart = CUnknown::ObjectsActive();
        HRESULT hr = S_OK;
        CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
        ASSERT_EQ(S_OK, hr);
        ASSERT_NE(nullptr, unk);
        // This query gives filter its own reference, the one that TearDown expects to be the last.
        ASSERT_EQ(S_OK, unk->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf())));
        source = TestSource::Create();
        ASSERT_NE(nullptr, source);
        source->SetOfferedTypes({type});
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IGraphBuilder, reinterpret_cast<void **>(graph.GetAddressOf())));
        ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"snapshot"));
        ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
        ASSERT_EQ(S_OK, filter->FindPin(L"In", in.GetAddressOf()));
        ASSERT_EQ(S_OK, filter->FindPin(L"Out", out.GetAddressOf()));
        ASSERT_EQ(S_OK, out.As(&outSeeking));
    }

    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, so graph, filter and source may
        // each still be null here.
        if (graph)
        {
            ComPtr<IMediaControl> control;
            if (SUCCEEDED(graph.As(&control)))
            {
                // The graph is stopped before its parts are released. The time limit makes a
                // blocked Stop a test failure instead of an endless wait.
                EXPECT_EQ(S_OK, BoundedCall::Run(2000, [&control] { return control->Stop(); }));
            }
        }
        // The pins and the seeking interface count on the filter, and the graph holds references
        // to its filters. They must all go before the filter's release below, or its count could
        // not reach zero.
        outSeeking.Reset();
        in.Reset();
        out.Reset();
        rendererIn.Reset();
        renderer.Reset();
        graph.Reset();
        if (filter)
        {
            // Detach gives up the smart pointer's reference without releasing it, so that the
            // result of the last Release can be checked.
            EXPECT_EQ(0u, filter.Detach()->Release());
        }
        if (source)
        {
            EXPECT_EQ(0u, source->Release());
        }
        EXPECT_EQ(objectsAtStart, CUnknown::ObjectsActive());
        CoUninitialize();
    }

    void ConnectSource()
    {
        // A null type leaves the pins to agree on one, and ConnectDirect puts no other filter
        // between them.
        ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), in.Get(), nullptr));
    }

    // pmt: needed while the input is unconnected, when the output has no types to offer.
    void ConnectRenderer(const AM_MEDIA_TYPE *pmt = nullptr)
    {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                         reinterpret_cast<void **>(renderer.GetAddressOf())));
        ASSERT_EQ(S_OK, graph->AddFilter(renderer.Get(), L"renderer"));
        ComPtr<IEnumPins> pins;
        ASSERT_EQ(S_OK, renderer->EnumPins(pins.GetAddressOf()));
        // The Null Renderer's first pin is its input, so one step of the enumerator is enough.
        ASSERT_EQ(S_OK, pins->Next(1, rendererIn.GetAddressOf(), nullptr));
        ASSERT_EQ(S_OK, graph->ConnectDirect(out.Get(), rendererIn.Get(), pmt));
    }

    // Without this call the source does not answer seeking at all, which is the state one of the
    // tests depends on.
    void EnableSourceSeeking(const SeekingAnswers &answers)
    {
        source->Seeking().SetAnswers(answers);
        source->Seeking().SetAvailable(true);
    }

    // Serves both as the one type the source offers and as the explicit type for connecting the
    // renderer while the input is unconnected.
    const PeerMediaType type = PeerVideoType(MEDIASUBTYPE_YUY2, 29, 8);
    LONG objectsAtStart = 0;
    ComPtr<IBaseFilter> filter;
    ComPtr<IGraphBuilder> graph;
    // A plain pointer whose reference the fixture owns; TearDown releases it by hand to see the
    // count reach zero.
    TestSource *source = nullptr;
    ComPtr<IPin> in;
    ComPtr<IPin> out;
    ComPtr<IMediaSeeking> outSeeking;
    ComPtr<IBaseFilter> renderer;
    ComPtr<IPin> rendererIn;
};

// Every IMediaSeeking method of the output pin, called with good arguments or with null ones.
struct SeekingCase
{
    // Must match the method name the source records, since the tests compare the two.
    const char *name;
    std::function<HRESULT(IMediaSeeking *)> good;
    std::function<HRESULT(IMediaSeeking *)> null; // empty where no argument can be null
};

// One table drives the unconnected, connected and unsupported tests, so a method added here is
// checked in all three. The good calls are judged by their result codes alone; what they write is
// left to the test that follows arguments upstream.
std::vector<SeekingCase> AllSeekingCalls()
{
    // Static because the lambdas run after this function has returned. All cases share these
    // variables, so a case that needs a certain input value sets it itself.
    static DWORD caps;
    static GUID format;
    static LONGLONG a, b;
    static double rate;
    return {
        {"GetCapabilities", [](IMediaSeeking *s) { return s->GetCapabilities(&caps); },
         [](IMediaSeeking *s) { return s->GetCapabilities(nullptr); }},
        {"CheckCapabilities",
         [](IMediaSeeking *s) {
             // The argument is both input and output: the call may clear bits, and GetCapabilities
             // writes to the same variable, so it is set again each time.
             caps = AM_SEEKING_CanSeekAbsolute;
             return s->CheckCapabilities(&caps);
         },
         [](IMediaSeeking *s) { return s->CheckCapabilities(nullptr); }},
        {"IsFormatSupported", [](IMediaSeeking *s) { return s->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME); },
         [](IMediaSeeking *s) { return s->IsFormatSupported(nullptr); }},
        {"QueryPreferredFormat", [](IMediaSeeking *s) { return s->QueryPreferredFormat(&format); },
         [](IMediaSeeking *s) { return s->QueryPreferredFormat(nullptr); }},
        {"GetTimeFormat", [](IMediaSeeking *s) { return s->GetTimeFormat(&format); },
         [](IMediaSeeking *s) { return s->GetTimeFormat(nullptr); }},
        {"IsUsingTimeFormat", [](IMediaSeeking *s) { return s->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME); },
         [](IMediaSeeking *s) { return s->IsUsingTimeFormat(nullptr); }},
        {"SetTimeFormat", [](IMediaSeeking *s) { return s->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME); },
         [](IMediaSeeking *s) { return s->SetTimeFormat(nullptr); }},
        {"GetDuration", [](IMediaSeeking *s) { return s->GetDuration(&a); },
         [](IMediaSeeking *s) { return s->GetDuration(nullptr); }},
        {"GetStopPosition", [](IMediaSeeking *s) { return s->GetStopPosition(&a); },
         [](IMediaSeeking *s) { return s->GetStopPosition(nullptr); }},
        {"GetCurrentPosition", [](IMediaSeeking *s) { return s->GetCurrentPosition(&a); },
         [](IMediaSeeking *s) { return s->GetCurrentPosition(nullptr); }},
        {"ConvertTimeFormat",
         [](IMediaSeeking *s) { return s->ConvertTimeFormat(&a, nullptr, 10, nullptr); },
         [](IMediaSeeking *s) { return s->ConvertTimeFormat(nullptr, nullptr, 10, nullptr); }},
        {"SetPositions",
         [](IMediaSeeking *s) {
             // Earlier cases write their results to this variable, so the target position is reset
             // before it is used as input.
             a = 0;
             return s->SetPositions(&a, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
         },
         [](IMediaSeeking *s) {
             // Null is an error here because the flags ask for a move. With
             // AM_SEEKING_NoPositioning the same null is accepted, as the stop argument shows.
             return s->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
         }},
        {"GetPositions", [](IMediaSeeking *s) { return s->GetPositions(&a, &b); },
         [](IMediaSeeking *s) { return s->GetPositions(&a, nullptr); }},
        {"GetAvailable", [](IMediaSeeking *s) { return s->GetAvailable(&a, &b); },
         [](IMediaSeeking *s) { return s->GetAvailable(nullptr, &b); }},
        {"SetRate", [](IMediaSeeking *s) { return s->SetRate(1.0); }, nullptr},
        {"GetRate", [](IMediaSeeking *s) { return s->GetRate(&rate); },
         [](IMediaSeeking *s) { return s->GetRate(nullptr); }},
        {"GetPreroll", [](IMediaSeeking *s) { return s->GetPreroll(&a); },
         [](IMediaSeeking *s) { return s->GetPreroll(nullptr); }},
    };
}

// --- which pin answers -----------------------------------------------------------------------

TEST_F(SnapshotSeekingTest, OnlyTheOutputPinAnswersSeeking)
{
    struct Case
    {
        const IID *iid;
        const char *name;
        bool onInput;
        bool onOutput;
    };
    // Each row gives the expected answer for both pins, so an interface exposed on the wrong side
    // fails as surely as one that is missing.
    static const Case cases[] = {
        {&IID_IUnknown, "IUnknown", true, true},
        {&IID_IPin, "IPin", true, true},
        {&IID_IMemInputPin, "IMemInputPin", true, false},
        {&IID_IMediaSeeking, "IMediaSeeking", false, true},
        {&IID_IMediaPosition, "IMediaPosition", false, true},
        {&IID_IAsyncReader, "IAsyncReader", false, false},
        {&IID_IBaseFilter, "IBaseFilter", false, false},
    };
    for (IPin *pin : {in.Get(), out.Get()})
    {
        const bool isOutput = pin == out.Get();
        // COM requires one object to give the same IUnknown pointer every time, so this pointer
        // stands for the pin in the comparisons below.
        ComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, pin->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(identity.GetAddressOf())));
        for (const Case &c : cases)
        {
            SCOPED_TRACE(std::string(isOutput ? "output " : "input ") + c.name);
            const bool supported = isOutput ? c.onOutput : c.onInput;
            const LONG before = RefCount(pin);
            // A non-null start value, never dereferenced, shows that a refused query really sets
            // the result to null.
            IUnknown *p = reinterpret_cast<IUnknown *>(INT_PTR(0x1234));
            const HRESULT hr = pin->QueryInterface(*c.iid, reinterpret_cast<void **>(&p));
            if (!supported)
            {
                EXPECT_EQ(E_NOINTERFACE, hr);
                EXPECT_EQ(nullptr, p);
                // A refused query must not leave a reference behind.
                EXPECT_EQ(before, RefCount(pin));
                continue;
            }
            ASSERT_EQ(S_OK, hr);
            EXPECT_EQ(before + 1, RefCount(pin));
            ComPtr<IUnknown> back;
            // Going back to IUnknown from the new interface must lead to the same object, even
            // where the interface pointer itself differs from the pin.
            EXPECT_EQ(S_OK, p->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(back.GetAddressOf())));
            EXPECT_EQ(identity.Get(), back.Get());
            // Gives back the reference from the query; left in place, it would keep the filter's
            // count above zero in TearDown.
            p->Release();
        }
    }

    // The seeking interface shares the pin's identity and the filter's count.
    const LONG filterRefs = RefCount(filter.Get());
    ComPtr<IPin> pinBack;
    ASSERT_EQ(S_OK, outSeeking.As(&pinBack));
    EXPECT_EQ(out.Get(), pinBack.Get());
    EXPECT_EQ(filterRefs + 1, RefCount(filter.Get()));
    // Dropped so that the next query is again measured against filterRefs.
    pinBack.Reset();
    ComPtr<IMediaSeeking> again;
    ASSERT_EQ(S_OK, outSeeking.As(&again));
    EXPECT_EQ(outSeeking.Get(), again.Get());
    // Read through the seeking interface this time: its AddRef and Release must act on the same
    // count that the filter reports.
    EXPECT_EQ(filterRefs + 1, RefCount(outSeeking.Get()));
    EXPECT_EQ(E_POINTER, outSeeking->QueryInterface(IID_IMediaSeeking, nullptr));
}

// The output pin must cope with having no input pin to look through, and give the same answer as
// for an input that exists but is unconnected.
TEST_F(SnapshotSeekingTest, AFilterWithoutAnInputPinYetAnswersNotConnected)
{
    // A filter whose input pin was never asked for: only the output pin exists.
    HRESULT hr = S_OK;
    CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
    ASSERT_NE(nullptr, unk);
    ComPtr<IBaseFilter> fresh;
    ASSERT_EQ(S_OK, unk->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(fresh.GetAddressOf())));
    ComPtr<IPin> freshOut;
    ASSERT_EQ(S_OK, fresh->FindPin(L"Out", freshOut.GetAddressOf()));
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(S_OK, freshOut.As(&seeking));
    // The check after the call shows that a refused query leaves the caller's variable untouched.
    LONGLONG duration = kJunk;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, seeking->GetDuration(&duration));
    EXPECT_EQ(kJunk, duration);
    // Both interfaces count on the filter, so they go before the release that must return zero.
    seeking.Reset();
    freshOut.Reset();
    EXPECT_EQ(0u, fresh.Detach()->Release());
}

// --- the pin's own answers -------------------------------------------------------------------

TEST_F(SnapshotSeekingTest, UnconnectedInputAnswersNotConnectedAndNullPointersEPointer)
{
    // The source is made ready to answer, so the empty call list below shows that the pin refused
    // by itself and not that the source was unable.
    EnableSourceSeeking(SeekingAnswers());
    // The output is connected downstream, the input is not: there is nobody to ask.
    ConnectRenderer(&type.Get());
    for (const SeekingCase &c : AllSeekingCalls())
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VFW_E_NOT_CONNECTED, c.good(outSeeking.Get()));
        if (c.null)
        {
            // The pointer check comes before the connection check: with the input unconnected, a
            // null argument still gives E_POINTER and not VFW_E_NOT_CONNECTED.
            EXPECT_EQ(E_POINTER, c.null(outSeeking.Get()));
        }
    }
    EXPECT_TRUE(source->Seeking().Calls().empty());

    // Connected, null pointers are still refused here and never reach the source.
    ConnectSource();
    for (const SeekingCase &c : AllSeekingCalls())
    {
        SCOPED_TRACE(c.name);
        // Any success code will do, because S_FALSE is a valid answer from methods such as
        // CheckCapabilities.
        EXPECT_HRESULT_SUCCEEDED(c.good(outSeeking.Get()));
        if (c.null)
        {
            EXPECT_EQ(E_POINTER, c.null(outSeeking.Get()));
        }
        const std::vector<SeekingCall> calls = source->Seeking().Calls();
        // The good call and the null call have both been made by now, so a single record means
        // that the null one stopped at the pin.
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.name, calls[0].method);
        // Emptied for each case, or the next one would find more than one record.
        source->Seeking().ClearCalls();
    }
}

TEST_F(SnapshotSeekingTest, ASourceWithoutSeekingGivesNotImplemented)
{
    // EnableSourceSeeking is deliberately not called here. The input is connected, so the pin has
    // someone to ask but finds no seeking interface there.
    ConnectSource();
    ConnectRenderer();
    // Taken after connecting, because the connection itself holds references to the source's pin.
    const LONG sourceRefs = RefCount(source->Pin());
    for (const SeekingCase &c : AllSeekingCalls())
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(E_NOTIMPL, c.good(outSeeking.Get()));
    }
    // Every call above looked for the interface upstream and failed; none of those attempts may
    // leave a reference.
    EXPECT_EQ(sourceRefs, RefCount(source->Pin()));

    // Nor can the graph seek through a filter whose upstream does not.
    ComPtr<IMediaSeeking> graphSeeking;
    ASSERT_EQ(S_OK, graph.As(&graphSeeking));
    LONGLONG duration = 0;
    // The exact failure code is the graph manager's own choice, so any failure is accepted.
    EXPECT_HRESULT_FAILED(graphSeeking->GetDuration(&duration));
    LONGLONG position = 0;
    EXPECT_HRESULT_FAILED(graphSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                                     AM_SEEKING_NoPositioning));
    EXPECT_EQ(sourceRefs, RefCount(source->Pin()));
}

// --- passing calls upstream ------------------------------------------------------------------

TEST_F(SnapshotSeekingTest, CallsReachTheSourceWithTheirArgumentsAndResults)
{
    SeekingAnswers answers;
    answers.capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos;
    // The first format is the one the source prefers. The format in use is separate state and
    // starts as media time, which the queries below tell apart.
    answers.formats = {TIME_FORMAT_FRAME, TIME_FORMAT_MEDIA_TIME};
    answers.duration = 123456789;
    answers.current = 1000;
    answers.stop = 123456789;
    answers.earliest = 7;
    answers.latest = 99999;
    answers.preroll = 4321;
    answers.rate = 1.5;
    EnableSourceSeeking(answers);
    ConnectSource();
    ConnectRenderer();
    const LONG sourceRefs = RefCount(source->Pin());
    TestSourceSeeking &upstream = source->Seeking();

    DWORD caps = 0;
    EXPECT_EQ(S_OK, outSeeking->GetCapabilities(&caps));
    EXPECT_EQ(answers.capabilities, caps);
    // Asks for one capability the source has and one it lacks. The answer is S_FALSE with the
    // missing bit cleared, while the source's record must still hold both bits as they were sent.
    caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekBackwards;
    EXPECT_EQ(S_FALSE, outSeeking->CheckCapabilities(&caps));
    EXPECT_EQ(DWORD(AM_SEEKING_CanSeekAbsolute), caps);
    ASSERT_EQ(1u, upstream.CallsTo("CheckCapabilities").size());
    EXPECT_EQ(DWORD(AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekBackwards),
              upstream.CallsTo("CheckCapabilities")[0].capabilities);

    LONGLONG value = kJunk;
    EXPECT_EQ(S_OK, outSeeking->GetDuration(&value));
    EXPECT_EQ(answers.duration, value);
    EXPECT_EQ(S_OK, outSeeking->GetCurrentPosition(&value));
    EXPECT_EQ(1000, value);
    LONGLONG earliest = kJunk, latest = kJunk;
    EXPECT_EQ(S_OK, outSeeking->GetAvailable(&earliest, &latest));
    EXPECT_EQ(7, earliest);
    EXPECT_EQ(99999, latest);
    EXPECT_EQ(S_OK, outSeeking->GetPreroll(&value));
    EXPECT_EQ(4321, value);
    double rate = 0;
    EXPECT_EQ(S_OK, outSeeking->GetRate(&rate));
    EXPECT_EQ(1.5, rate);
    // A negative rate goes through unchanged: judging it is left to the source, not the pin.
    EXPECT_EQ(S_OK, outSeeking->SetRate(-2.0));
    ASSERT_EQ(1u, upstream.CallsTo("SetRate").size());
    EXPECT_EQ(-2.0, upstream.CallsTo("SetRate")[0].rate);

    // Time formats.
    GUID format = GUID_NULL;
    EXPECT_EQ(S_OK, outSeeking->QueryPreferredFormat(&format));
    EXPECT_EQ(TIME_FORMAT_FRAME, format);
    EXPECT_EQ(S_OK, outSeeking->IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_EQ(S_FALSE, outSeeking->IsFormatSupported(&TIME_FORMAT_BYTE));
    EXPECT_EQ(S_OK, outSeeking->GetTimeFormat(&format));
    EXPECT_EQ(TIME_FORMAT_MEDIA_TIME, format);
    // The refusal comes from the source, so this attempt also counts as a call; that is why two
    // SetTimeFormat records are expected below.
    EXPECT_EQ(E_INVALIDARG, outSeeking->SetTimeFormat(&TIME_FORMAT_BYTE));
    EXPECT_EQ(S_OK, outSeeking->SetTimeFormat(&TIME_FORMAT_FRAME));
    EXPECT_EQ(S_OK, outSeeking->IsUsingTimeFormat(&TIME_FORMAT_FRAME));
    EXPECT_EQ(S_FALSE, outSeeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(S_OK, outSeeking->GetTimeFormat(&format));
    EXPECT_EQ(TIME_FORMAT_FRAME, format);
    std::vector<SeekingCall> set = upstream.CallsTo("SetTimeFormat");
    ASSERT_EQ(2u, set.size());
    EXPECT_EQ(TIME_FORMAT_BYTE, set[0].format);
    EXPECT_EQ(TIME_FORMAT_FRAME, set[1].format);
    // The null source format means the format in use, which was just set to frames, so 10 frames
    // become 10 * frameDuration. This depends on the SetTimeFormat call above.
    EXPECT_EQ(S_OK, outSeeking->ConvertTimeFormat(&value, &TIME_FORMAT_MEDIA_TIME, 10, nullptr));
    EXPECT_EQ(10 * answers.frameDuration, value);
    std::vector<SeekingCall> converted = upstream.CallsTo("ConvertTimeFormat");
    ASSERT_EQ(1u, converted.size());
    EXPECT_EQ(TIME_FORMAT_MEDIA_TIME, converted[0].format);
    // The source records a null format pointer as GUID_NULL, so this shows that the pin passed the
    // null on and did not fill in a format.
    EXPECT_EQ(GUID_NULL, converted[0].sourceFormat);
    EXPECT_EQ(10, converted[0].source);

    // Positions: the arguments arrive as given, returned times come back.
    upstream.ClearCalls();
    LONGLONG current = 20, stop = 25;
    // The two positions get different modes and modifiers, so flags that were swapped or merged on
    // the way would show.
    EXPECT_EQ(S_OK, outSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, &stop,
                                             AM_SEEKING_RelativePositioning | AM_SEEKING_SeekToKeyFrame));
    std::vector<SeekingCall> calls = upstream.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("SetPositions", calls[0].method);
    EXPECT_EQ(20, calls[0].current);
    EXPECT_EQ(DWORD(AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime), calls[0].currentFlags);
    EXPECT_EQ(25, calls[0].stop);
    EXPECT_EQ(DWORD(AM_SEEKING_RelativePositioning | AM_SEEKING_SeekToKeyFrame), calls[0].stopFlags);
    EXPECT_EQ(20, current);
    EXPECT_EQ(25, stop); // no ReturnTime for it
    EXPECT_EQ(S_OK, outSeeking->GetPositions(&current, &stop));
    EXPECT_EQ(20, current);
    // The stop was relative, so it moves from 123456789 by 25 to 123456814; the caller's own
    // variable stayed at 25.
    EXPECT_EQ(answers.stop + 25, stop);
    EXPECT_EQ(S_OK, outSeeking->GetStopPosition(&value));
    EXPECT_EQ(answers.stop + 25, value);

    // A position left out where nothing changes reaches the source as null.
    upstream.ClearCalls();
    // Here stop holds the 123456814 read back above and is sent as an absolute position.
    EXPECT_EQ(S_OK, outSeeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning));
    calls = upstream.CallsTo("SetPositions");
    ASSERT_EQ(1u, calls.size());
    EXPECT_TRUE(calls[0].currentNull);
    EXPECT_FALSE(calls[0].stopNull);

    // The source's failures come back as they are.
    answers = upstream.Answers();
    // Starts from the source's present answers, so the positions set so far are kept and only the
    // two results change.
    answers.setPositionsResult = VFW_E_WRONG_STATE;
    answers.setRateResult = E_INVALIDARG;
    upstream.SetAnswers(answers);
    current = 0;
    EXPECT_EQ(VFW_E_WRONG_STATE,
              outSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    EXPECT_EQ(E_INVALIDARG, outSeeking->SetRate(0.0));

    EXPECT_EQ(sourceRefs, RefCount(source->Pin()));
}

TEST_F(SnapshotSeekingTest, TheGraphSeeksThroughTheFilter)
{
    SeekingAnswers answers;
    // Media time counts in units of 100 ns, so this is 5 seconds; the seek below goes to 2 seconds
    // and stops at 4.
    answers.duration = 50000000;
    answers.stop = 50000000;
    EnableSourceSeeking(answers);
    ConnectSource();
    ConnectRenderer();
    const LONG sourceRefs = RefCount(source->Pin());
    ComPtr<IMediaSeeking> graphSeeking;
    ASSERT_EQ(S_OK, graph.As(&graphSeeking));

    DWORD caps = 0;
    EXPECT_EQ(S_OK, graphSeeking->GetCapabilities(&caps));
    // The graph manager may report further bits of its own, so the test asks only that none of the
    // source's bits is lost.
    EXPECT_EQ(answers.capabilities, caps & answers.capabilities);
    EXPECT_FALSE(source->Seeking().CallsTo("GetCapabilities").empty());

    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, graphSeeking->GetDuration(&duration));
    EXPECT_EQ(answers.duration, duration);
    EXPECT_FALSE(source->Seeking().CallsTo("GetDuration").empty());

    source->Seeking().ClearCalls();
    LONGLONG current = 20000000, stop = 40000000;
    EXPECT_EQ(S_OK, graphSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                               AM_SEEKING_AbsolutePositioning));
    const std::vector<SeekingCall> set = source->Seeking().CallsTo("SetPositions");
    // The graph manager may make more than one call to carry out a seek, so the last one is
    // examined.
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(20000000, set.back().current);
    // The mask removes modifier bits the graph manager may add, leaving the kind of positioning to
    // compare.
    EXPECT_EQ(DWORD(AM_SEEKING_AbsolutePositioning), set.back().currentFlags & AM_SEEKING_PositioningBitsMask);
    EXPECT_EQ(40000000, set.back().stop);
    EXPECT_EQ(DWORD(AM_SEEKING_AbsolutePositioning), set.back().stopFlags & AM_SEEKING_PositioningBitsMask);
    EXPECT_EQ(20000000, source->Seeking().Answers().current);
    LONGLONG graphStop = 0;
    EXPECT_EQ(S_OK, graphSeeking->GetStopPosition(&graphStop));
    EXPECT_EQ(40000000, graphStop);
    // The current position is requested along with the stop, but only the stop is compared.
    LONGLONG graphCurrent = kJunk;
    graphStop = 0;
    EXPECT_EQ(S_OK, graphSeeking->GetPositions(&graphCurrent, &graphStop));
    EXPECT_EQ(40000000, graphStop);

    EXPECT_EQ(sourceRefs, RefCount(source->Pin()));
}

TEST_F(SnapshotSeekingTest, APausedGraphSeeksWhileTheSourceFlushesFromAnotherThread)
{
    // As a real source seeks: it flushes downstream from another thread and waits for that to
    // finish, while the renderer holds its frame in Receive. The seek must not keep a lock of
    // ours that the flush needs.
    EnableSourceSeeking(SeekingAnswers());
    ConnectSource();
    ConnectRenderer();
    // A value the flush does not return on success, so the later check also fails if the hook
    // never ran.
    HRESULT flushResult = E_PENDING;
    // The hook runs inside the source's SetPositions and waits there for the flush. A lock held by
    // the filter across the forwarded call would block the flush thread, and the 1000 ms limit
    // would turn that into a failed result.
    source->Seeking().SetPositionsHook([this, &flushResult] {
        flushResult = BoundedCall::Run(1000, [this] {
            const HRESULT hr = source->DeliverBeginFlush();
            // The flush is ended only if it was begun; a failure to begin is what gets reported.
            if (FAILED(hr))
                return hr;
            return source->DeliverEndFlush();
        });
    });
    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, graph.As(&control));
    const HRESULT hrPause = BoundedCall::Run(1000, [&control] { return control->Pause(); });
    // S_FALSE is normal here: the pause is not complete until the renderer has received a frame,
    // and none has been pushed yet.
    EXPECT_TRUE(hrPause == S_OK || hrPause == S_FALSE) << std::hex << hrPause;
    // The renderer keeps the paused frame until the flush.
    EXPECT_EQ(HRESULT_FROM_WIN32(WAIT_TIMEOUT), source->PushFrame(200));

    ComPtr<IMediaSeeking> graphSeeking;
    ASSERT_EQ(S_OK, graph.As(&graphSeeking));
    // The limit is longer than the flush's own 1000 ms, so a blocked flush can report its failure
    // before the seek is given up.
    const HRESULT hrSeek = BoundedCall::Run(3000, [&graphSeeking] {
        LONGLONG current = 10000000;
        return graphSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    });
    EXPECT_EQ(S_OK, hrSeek);
    EXPECT_EQ(S_OK, flushResult);
    // The push that timed out above was still held by the renderer; the flush must release it so
    // that it can finish.
    EXPECT_TRUE(source->WaitPushed(1, 1000));
    EXPECT_EQ(10000000, source->Seeking().Answers().current);
    // The hook refers to flushResult, a local of this test, so it is removed before the test ends.
    source->Seeking().SetPositionsHook(nullptr);
    EXPECT_EQ(S_OK, BoundedCall::Run(2000, [&control] { return control->Stop(); }));
}

TEST_F(SnapshotSeekingTest, DisconnectingTheInputLeavesNoReferenceOnTheSource)
{
    EnableSourceSeeking(SeekingAnswers());
    // Taken before connecting, unlike in the other tests, because the count must return to this
    // value after disconnecting.
    const LONG unconnectedRefs = RefCount(source->Pin());
    ConnectSource();
    LONGLONG duration = 0;
    // Makes the filter use the source's seeking interface, so that a reference kept from this call
    // would show in the count below.
    EXPECT_EQ(S_OK, outSeeking->GetDuration(&duration));
    // The graph disconnects one pin at a time, so both ends of the connection need their own call.
    ASSERT_EQ(S_OK, graph->Disconnect(source->Pin()));
    ASSERT_EQ(S_OK, graph->Disconnect(in.Get()));
    EXPECT_EQ(unconnectedRefs, RefCount(source->Pin()));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, outSeeking->GetDuration(&duration));
    // The count stays at one: the call after disconnecting was answered by the pin and did not
    // reach the former source.
    EXPECT_EQ(1u, source->Seeking().CallsTo("GetDuration").size());
}
} // namespace
