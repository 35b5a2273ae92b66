// TelvioMP4Container: creation, interface table, file selection, the operations
// whose answers are fixed, and clean destruction.
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "TelvioContainer.h"
#include "TestSupport.h"

using AMA::Impl::TelvioMP4Container;
using containertest::SetPath;

namespace {

// Inherits ComponentTest's teardown checks on live objects, live strings and the host count.
class Container : public ComponentTest {
protected:
    CACFPtr<AMA::IMediaContainer> Create() {
        CACFPtr<AMA::IMediaContainer> c;
        EXPECT_EQ(ACF_OK, TelvioMP4Container::ACFCreate(m_Host.Unknown(), nullptr, IID_IMediaContainer, c.OutVoid()));
        return c;
    }
    // The downcast reaches test accessors that the interface lacks; it holds only because Create
    // made a TelvioMP4Container with no outer object.
    static TelvioMP4Container* Impl(const CACFPtr<AMA::IMediaContainer>& c) {
        return static_cast<TelvioMP4Container*>(c.Get());
    }
};

TEST_F(Container, HoldsTheHostFactoryUntilDestroyed) {
    CACFPtr<AMA::IMediaContainer> c = Create();
    ASSERT_TRUE(c);
    // Creation adds exactly one live object and one host reference; Reset must drop that
    // reference, returning the host to 1.
    EXPECT_EQ(m_Live + 1, CACFUnknown::GetActiveObjectCount());
    EXPECT_EQ(2u, m_Host.m_Refs) << "one factory reference";
    c.Reset();
    EXPECT_EQ(1u, m_Host.m_Refs);
}

TEST_F(Container, FailedInitialisationReturnsTheHostCodeAndLeavesNothing) {
    // The refusal is set before creation, and its code must come back unchanged rather than as a
    // generic failure.
    m_Host.m_RefuseFactory = ACF_RESULT(0x8ABC0010);
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(ACF_RESULT(0x8ABC0010), TelvioMP4Container::ACFCreate(m_Host.Unknown(), nullptr, IID_IMediaContainer, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(ACF_E_POINTER, TelvioMP4Container::ACFCreate(nullptr, nullptr, IID_IMediaContainer, &p));
    EXPECT_EQ(nullptr, p);
    m_Host.m_RefuseFactory = ACF_OK;
    // IClips belongs to the clip collection, so the container class refuses it at creation.
    EXPECT_EQ(ACF_E_NOINTERFACE, TelvioMP4Container::ACFCreate(m_Host.Unknown(), nullptr, IID_IClips, &p));
    EXPECT_EQ(nullptr, p);
    CACFUnknown::FailAllocationsForTesting(1);
    EXPECT_EQ(ACF_E_OUTOFMEMORY, TelvioMP4Container::ACFCreate(m_Host.Unknown(), nullptr, IID_IMediaContainer, &p));
    EXPECT_EQ(nullptr, p);
}

TEST_F(Container, AnswersItsOwnInterfacesOnly) {
    CACFPtr<AMA::IMediaContainer> c = Create();
    // An arbitrary identifier that no class answers.
    const acfUID kUnknown = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (const acfUID& iid : {IID_IClips, IID_IAAFClips, IID_IACFClassFactory, kUnknown}) {
        void* p = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(ACF_E_NOINTERFACE, c->QueryInterface(iid, &p));
        EXPECT_EQ(nullptr, p);
    }
    // A null out pointer gives ACF_E_INVALIDARG rather than a write through null.
    EXPECT_EQ(ACF_E_INVALIDARG, c->QueryInterface(IID_IMediaContainer, nullptr));

    // Both faces share one identity: going from ISampleMapping back to IMediaContainer returns the
    // first pointer, and both yield the same IACFUnknown.
    CACFPtr<AMA::ISampleMapping> mapping;
    mapping.QueryFrom(c.Get(), IID_ISampleMapping);
    CACFPtr<AMA::IMediaContainer> again;
    again.QueryFrom(mapping.Get(), IID_IMediaContainer);
    EXPECT_EQ(c.Get(), again.Get());
    CACFPtr<IACFUnknown> u1, u2;
    u1.QueryFrom(c.Get(), IID_IACFUnknown);
    u2.QueryFrom(mapping.Get(), IID_IACFUnknown);
    EXPECT_EQ(u1.Get(), u2.Get());
}

// An outer object that aggregates a container and counts the queries its inner
// object's faces send to it.
class CTestOuter final : public IACFUnknown {
public:
    // Answers IACFUnknown itself and forwards every other query to the inner object, counting each
    // forward; with no inner set, it refuses without writing ppOut.
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (iid == IID_IACFUnknown) {
            *ppOut = this;
            AddRef();
            return ACF_OK;
        }
        ++m_Delegated;
        return m_pInner ? m_pInner->QueryInterface(iid, ppOut) : ACF_E_NOINTERFACE;
    }
    // Counts only, with no deletion, since the outer lives on the stack.
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    ACFMETHOD_(acfUInt32, Release)() override { return --m_Refs; }

    IACFUnknown* m_pInner = nullptr;  // the inner object's non-delegating unknown
    acfUInt32 m_Refs = 1;
    int m_Delegated = 0;
};

TEST_F(Container, AggregatedContainerGivesItsInnerUnknown) {
    CTestOuter outer;
    IACFUnknown* pInner = nullptr;
    // With an outer, the creator is asked for IACFUnknown and hands back the inner non-delegating
    // unknown, whose count is the inner object's own.
    ASSERT_EQ(ACF_OK, TelvioMP4Container::ACFCreate(m_Host.Unknown(), &outer, IID_IACFUnknown, reinterpret_cast<void**>(&pInner)));
    outer.m_pInner = pInner;
    AMA::IMediaContainer* pFace = nullptr;
    ASSERT_EQ(ACF_OK, pInner->QueryInterface(IID_IMediaContainer, reinterpret_cast<void**>(&pFace)));
    // The face's reference went to the outer, moving it from 1 to 2.
    EXPECT_EQ(2u, outer.m_Refs);
    EXPECT_EQ(1, pFace->IsAAFSupported());
    // The face's count operations and queries go to the outer object.
    pFace->AddRef();
    // AddRef on the face reaches the outer: 2 to 3.
    EXPECT_EQ(3u, outer.m_Refs);
    pFace->Release();
    AMA::ISampleMapping* pMapping = nullptr;
    // The face's query is forwarded once to the outer, which passes it to the inner; the new
    // mapping reference is again counted on the outer, so it stays at 3 after the earlier Release.
    EXPECT_EQ(ACF_OK, pFace->QueryInterface(IID_ISampleMapping, reinterpret_cast<void**>(&pMapping)));
    EXPECT_EQ(1, outer.m_Delegated);
    EXPECT_EQ(3u, outer.m_Refs);
    pMapping->Release();
    pFace->Release();
    // Releasing the mapping and the face brings the outer back to its starting 1.
    EXPECT_EQ(1u, outer.m_Refs);
    // The inner object lives by its own count alone.
    EXPECT_EQ(m_Live + 1, CACFUnknown::GetActiveObjectCount());
    // Releasing the inner unknown returns 0 and destroys the container, so TearDown's live count
    // matches.
    EXPECT_EQ(0u, pInner->Release());
}

struct PathCase {
    const char* name;  // the case's name in the test list
    const wchar_t* path;
    // The reader the extension must select.
    AMA::Impl::TelvioFileType type;
};

// gtest names a failing case by its name, not by its bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class FileSelection : public Container, public ::testing::WithParamInterface<PathCase> {};

// The stored path must equal the given one exactly, with letter case and separators kept.
TEST_P(FileSelection, ExtensionChoosesTheReader) {
    CACFPtr<AMA::IMediaContainer> c = Create();
    ASSERT_EQ(ACF_OK, SetPath(c.Get(), GetParam().path));
    EXPECT_EQ(GetParam().type, Impl(c)->GetFileType());
    AMAString stored = Impl(c)->GetFilePath();
    EXPECT_EQ(std::wstring(GetParam().path), stored.GetWCHARString());
}

// Only a final ".mp4" in any letter case selects MP4, even with nothing before it; "A001.mp4.bak"
// ends in ".bak", "clips.mp4/A001" has the extension only in the folder, and a trailing space
// breaks the match, so each of these falls to AVI, as does no extension.
const PathCase kPaths[] = {
    {"Mp4", L"/clips/A001.mp4", AMA::Impl::TELVIO_MP4},
    {"Mp4Upper", L"/clips/A001.MP4", AMA::Impl::TELVIO_MP4},
    {"Mp4WindowsPath", L"C:\\Clips\\A001.Mp4", AMA::Impl::TELVIO_MP4},
    {"Mp4ExtensionOnly", L".mp4", AMA::Impl::TELVIO_MP4},
    {"Mp4CjkName", L"/clips/\u6620\u50CF.mP4", AMA::Impl::TELVIO_MP4},
    {"Avi", L"/clips/A001.avi", AMA::Impl::TELVIO_AVI},
    {"Mp4Bak", L"/clips/A001.mp4.bak", AMA::Impl::TELVIO_AVI},
    {"NoExtension", L"/clips/A001", AMA::Impl::TELVIO_AVI},
    {"Mp4FolderNoExtension", L"/clips.mp4/A001", AMA::Impl::TELVIO_AVI},
    {"Mp", L"/clips/A001.mp", AMA::Impl::TELVIO_AVI},
    {"Mp4TrailingSpace", L"/clips/A001.mp4 ", AMA::Impl::TELVIO_AVI},
};

// Each case is named by its PathCase name, keeping test names to plain identifiers.
INSTANTIATE_TEST_SUITE_P(Telvio, FileSelection, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// The first path wins: any second call, whether with the same path, another one or null, returns
// AMA_E_FILEPATH_ALREADY_SET, and the type and stored path stay those of the first.
TEST_F(Container, PathIsSetOnceOnly) {
    CACFPtr<AMA::IMediaContainer> c = Create();
    ASSERT_EQ(ACF_OK, SetPath(c.Get(), L"/clips/A001.MP4"));
    EXPECT_EQ(AMA_E_FILEPATH_ALREADY_SET, SetPath(c.Get(), L"/clips/A001.MP4"));
    EXPECT_EQ(AMA_E_FILEPATH_ALREADY_SET, SetPath(c.Get(), L"/clips/A002.avi"));
    // A null path after a set one gives ALREADY_SET, not ACF_E_POINTER, so the already-set check
    // comes first.
    EXPECT_EQ(AMA_E_FILEPATH_ALREADY_SET, c->SetFilePath(nullptr));
    EXPECT_EQ(AMA::Impl::TELVIO_MP4, Impl(c)->GetFileType());
    AMAString stored = Impl(c)->GetFilePath();
    EXPECT_EQ(std::wstring(L"/clips/A001.MP4"), stored.GetWCHARString());
}

TEST_F(Container, FailedStringCallsLeaveThePathUnset) {
    CACFPtr<AMA::IMediaContainer> c = Create();
    // With no path set, null is rejected as ACF_E_POINTER.
    EXPECT_EQ(ACF_E_POINTER, c->SetFilePath(nullptr));
    AMAString path("/clips/A001.avi");
    IACFString* pPath = path.InArg();
    const AMA::Faults::Point points[] = {AMA::Faults::kStringGetText, AMA::Faults::kStringCreate,
                                         AMA::Faults::kStringSetText};
    for (AMA::Faults::Point point : points) {
        SCOPED_TRACE(point);
        // Each string step is made to fail with a chosen code; that code must come back and the
        // path must stay empty.
        AMA::Faults::Set(point, ACF_RESULT(0x8ABC0020));
        EXPECT_EQ(ACF_RESULT(0x8ABC0020), c->SetFilePath(pPath));
        EXPECT_TRUE(Impl(c)->GetFilePath().IsEmpty());
    }
    // A later try with working strings succeeds.
    EXPECT_EQ(ACF_OK, c->SetFilePath(pPath));
    // The eventual success takes AVI from the ".avi" extension.
    EXPECT_EQ(AMA::Impl::TELVIO_AVI, Impl(c)->GetFileType());
}

TEST_F(Container, AAFSupportAndNoXmlMasterClipsWithOrWithoutAPath) {
    CACFPtr<AMA::IMediaContainer> c = Create();
    for (bool withPath : {false, true}) {
        SCOPED_TRACE(withPath);
        if (withPath) {
            ASSERT_EQ(ACF_OK, SetPath(c.Get(), L"/clips/A001.MP4"));
        }
        // AAF support is reported as 1 whether or not a path is set, while the XML master clips
        // remain unimplemented.
        EXPECT_EQ(1, c->IsAAFSupported());
        AMA::IClips* pClips = reinterpret_cast<AMA::IClips*>(0x1);
        AMAString filter("*");
        EXPECT_EQ(ACF_E_NOTIMPL, c->GetMasterClips(filter.InArg(), &pClips));
        EXPECT_EQ(reinterpret_cast<AMA::IClips*>(0x1), pClips) << "out untouched";
    }
}

// The AAF description is not built yet.
TEST_F(Container, AAFMasterClipsNeedAPathAndAClipThatParses) {
    CACFPtr<AMA::IMediaContainer> c = Create();
    AMA::IAAFClips* pClips = nullptr;
    // With no path, the call fails with AMA_E_NO_FILEPATH and hands out nothing.
    EXPECT_EQ(AMA_E_NO_FILEPATH, c->GetAAFMasterClips(&pClips));
    EXPECT_EQ(nullptr, pClips);
    ASSERT_EQ(ACF_OK, SetPath(c.Get(), L"/nonexistent/A001.MP4"));
    // A path to a file that cannot be read gives ACF_FALSE, still with a null out pointer and the
    // clip left unparsed.
    EXPECT_EQ(ACF_FALSE, c->GetAAFMasterClips(&pClips));
    EXPECT_EQ(nullptr, pClips);
    EXPECT_FALSE(Impl(c)->IsParsed());
}

TEST_F(Container, UnofferedSampleMappingOperationsTouchNothing) {
    CACFPtr<AMA::IMediaContainer> c = Create();
    CACFPtr<AMA::ISampleMapping> m;
    m.QueryFrom(c.Get(), IID_ISampleMapping);
    // Both out values are seeded with 77 so that any write by a refused operation would show.
    acfUInt64 value = 77;
    acfUInt32 hint = 77;
    EXPECT_EQ(ACF_E_NOTIMPL, m->GetNumberOfEncodedUnits(0, &value));
    EXPECT_EQ(ACF_E_NOTIMPL, m->GetEncodedUnitStride(0, &value));
    EXPECT_EQ(ACF_E_NOTIMPL, m->GetEncodedUnitPosition(0, 0, &value));
    EXPECT_EQ(ACF_E_NOTIMPL, m->GetEncodedUnitSizeInBytes(0, 0, &value));
    EXPECT_EQ(ACF_E_NOTIMPL, m->GetEncodedUnitSizeInSamples(0, 0, &value));
    EXPECT_EQ(ACF_E_NOTIMPL, m->GetEncodedUnitFirstSample(0, 0, &value));
    EXPECT_EQ(ACF_E_NOTIMPL, m->GetEncodedUnitContainingSample(0, 0, &value));
    EXPECT_EQ(ACF_E_NOTIMPL, m->GetNumberOfContiguousEncodedUnits(0, 0, &value));
    EXPECT_EQ(ACF_E_NOTIMPL, m->RegisterSampleRangeHint(0, 0, 10, &hint));
    EXPECT_EQ(ACF_E_NOTIMPL, m->UnregisterSampleRangeHint(0));
    EXPECT_EQ(ACF_E_NOTIMPL, m->SetStorageCallback(nullptr));
    EXPECT_EQ(77u, value);
    EXPECT_EQ(77u, hint);
}

// A borrowed callback: stored, replaced, cleared, never counted.
TEST_F(Container, AttributeCallbackIsBorrowed) {
    // Declared outside the container's scope so their counts can be read after it is destroyed.
    CAttributes first, second;
    {
        CACFPtr<AMA::IMediaContainer> c = Create();
        EXPECT_EQ(nullptr, Impl(c)->GetAttributeCallback());
        // Each set replaces the last, and null clears it; the set that follows leaves a callback
        // in place when the container is destroyed.
        EXPECT_EQ(ACF_OK, c->SetAttributeCallback(&first));
        EXPECT_EQ(&first, Impl(c)->GetAttributeCallback());
        EXPECT_EQ(ACF_OK, c->SetAttributeCallback(&second));
        EXPECT_EQ(&second, Impl(c)->GetAttributeCallback());
        EXPECT_EQ(ACF_OK, c->SetAttributeCallback(nullptr));
        EXPECT_EQ(nullptr, Impl(c)->GetAttributeCallback());
        EXPECT_EQ(ACF_OK, c->SetAttributeCallback(&first));
    }
    // Both counts stay at their starting 1: the container neither added nor released a reference
    // at any set, clear or destruction.
    EXPECT_EQ(1u, first.m_Refs);
    EXPECT_EQ(1u, second.m_Refs);
}

}  // namespace
