// TelvioClips: one clip, AAF only, the file pointer passed on uncounted.
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "TelvioContainer.h"

using AMA::Impl::TelvioClips;

namespace {

// Counts references; only the counting matters here.
class CFakeAAFFile : public IAAFFile {
public:
    // Every query is refused and the out pointer nulled; the collection is never expected to query
    // the file, so only the reference count is observed.
    STDMETHOD(QueryInterface)(REFIID, LPVOID FAR* ppOut) override {
        *ppOut = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release only move the count and never delete, because the object lives on the
    // test's stack.
    STDMETHOD_(ULONG, AddRef)() override { return ++m_Refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_Refs; }
    STDMETHOD(GetHeader)(IAAFHeader**) override { return E_NOTIMPL; }
    STDMETHOD(Close)() override { return S_OK; }
    STDMETHOD(Save)() override { return E_NOTIMPL; }
    STDMETHOD(Open)() override { return E_NOTIMPL; }
    STDMETHOD(GetDictionary)(IAAFDictionary**) override { return E_NOTIMPL; }
    // Starts at 1, standing for the test's own hold on the stack object.
    ULONG m_Refs = 1;
};

class Clips : public ComponentTest {
protected:
    CACFPtr<AMA::IAAFClips> Create() {
        CACFPtr<AMA::IAAFClips> c;
        EXPECT_EQ(ACF_OK, TelvioClips::ACFCreate(m_Host.Unknown(), nullptr, IID_IAAFClips, c.OutVoid()));
        return c;
    }
};

// The host count of 2 is the fixture's own 1 plus one reference held by the new collection.
TEST_F(Clips, OneClipOnEitherFace) {
    CACFPtr<AMA::IAAFClips> aaf = Create();
    EXPECT_EQ(2u, m_Host.m_Refs);
    EXPECT_EQ(1u, aaf->Count());
    CACFPtr<AMA::IClips> xml;
    // Going from IAAFClips to IClips and back must return the same pointer, so both faces belong
    // to one object.
    xml.QueryFrom(aaf.Get(), IID_IClips);
    EXPECT_EQ(1u, xml->Count());
    CACFPtr<AMA::IAAFClips> back;
    back.QueryFrom(xml.Get(), IID_IAAFClips);
    EXPECT_EQ(aaf.Get(), back.Get());

    // The container's interfaces are refused, and the out pointer, seeded with 0x1, must come back
    // null.
    for (const acfUID& iid : {IID_IMediaContainer, IID_ISampleMapping}) {
        void* p = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(ACF_E_NOINTERFACE, aaf->QueryInterface(iid, &p));
        EXPECT_EQ(nullptr, p);
    }
    EXPECT_EQ(ACF_E_INVALIDARG, aaf->QueryInterface(IID_IClips, nullptr));

    // The XML face has no metadata to give; its out value must keep the seeded 0x1.
    UTIL::IACFXmlParser* pParser = reinterpret_cast<UTIL::IACFXmlParser*>(0x1);
    EXPECT_EQ(ACF_E_NOTIMPL, xml->GetMetadata(0, &pParser));
    EXPECT_EQ(reinterpret_cast<UTIL::IACFXmlParser*>(0x1), pParser);
}

TEST_F(Clips, AAFFileIsPassedOnWithoutCounting) {
    // The file is declared outside the inner scope so its count can still be read after the
    // collection is destroyed.
    CFakeAAFFile file;
    {
        CACFPtr<AMA::IAAFClips> aaf = Create();
        IAAFFile* pFile = reinterpret_cast<IAAFFile*>(0x1);
        ASSERT_EQ(ACF_OK, aaf->GetMetadata(0, &pFile));
        EXPECT_EQ(nullptr, pFile) << "a new collection holds no file";

        // The test acts as the container here, taking a reference for the collection before
        // handing the file in, which puts the count at 2.
        file.AddRef();  // the container's extra reference for the collection
        static_cast<TelvioClips*>(aaf.Get())->SetAAFFile(&file);
        // Asking twice shows that GetMetadata adds no reference per call; counted handouts would
        // leave m_Refs at 4 after the loop, not 2.
        for (int i = 0; i < 2; ++i) {
            pFile = nullptr;
            ASSERT_EQ(ACF_OK, aaf->GetMetadata(0, &pFile));
            EXPECT_EQ(&file, pFile);
        }
        EXPECT_EQ(2u, file.m_Refs);
        // A null out pointer at index 0 is accepted with ACF_OK.
        EXPECT_EQ(ACF_OK, aaf->GetMetadata(0, nullptr));
        pFile = reinterpret_cast<IAAFFile*>(0x2);
        // Only index 0 exists: 1 and the largest unsigned value both give ACF_E_BOUNDS and leave
        // the seeded 0x2 in place.
        EXPECT_EQ(ACF_E_BOUNDS, aaf->GetMetadata(1, &pFile));
        EXPECT_EQ(ACF_E_BOUNDS, aaf->GetMetadata(0xFFFFFFFFu, &pFile));
        EXPECT_EQ(reinterpret_cast<IAAFFile*>(0x2), pFile);
    }
    EXPECT_EQ(2u, file.m_Refs) << "destroying the collection leaves the file alone";
}

TEST_F(Clips, FailedCreationReturnsTheCodeAndHandsOutNothing) {
    void* p = reinterpret_cast<void*>(0x1);
    // A null host is rejected before anything is made, and the out pointer is still nulled.
    EXPECT_EQ(ACF_E_POINTER, TelvioClips::ACFCreate(nullptr, nullptr, IID_IAAFClips, &p));
    EXPECT_EQ(nullptr, p);
    // A refused factory query makes creation fail with exactly the host's code.
    m_Host.m_RefuseFactory = ACF_RESULT(0x8ABC0042);  // the host's own code comes back
    EXPECT_EQ(ACF_RESULT(0x8ABC0042), TelvioClips::ACFCreate(m_Host.Unknown(), nullptr, IID_IAAFClips, &p));
    EXPECT_EQ(nullptr, p);
    m_Host.m_RefuseFactory = ACF_OK;
    EXPECT_EQ(ACF_E_NOINTERFACE, TelvioClips::ACFCreate(m_Host.Unknown(), nullptr, IID_IMediaContainer, &p));
    EXPECT_EQ(nullptr, p);
    // With allocation made to fail, creation reports ACF_E_OUTOFMEMORY; TearDown's live-object
    // check then shows that none of these failed paths left an object alive.
    CACFUnknown::FailAllocationsForTesting(1);
    EXPECT_EQ(ACF_E_OUTOFMEMORY, TelvioClips::ACFCreate(m_Host.Unknown(), nullptr, IID_IAAFClips, &p));
    EXPECT_EQ(nullptr, p);
}

}  // namespace
