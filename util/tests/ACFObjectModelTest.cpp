// The shared object model: counts, aggregation, interface tables, creator
// routine and class factory failure paths.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "ACFCreateObject.h"
#include "ACFPtr.h"

namespace {

// 3A0C5D5E-1B7A-4C55-9E0B-8C1F4D2A6B01
constexpr acfUID IID_ITestFace = {0x3A0C5D5E, 0x1B7A, 0x4C55, {0x9E, 0x0B, 0x8C, 0x1F, 0x4D, 0x2A, 0x6B, 0x01}};
// 3A0C5D5E-1B7A-4C55-9E0B-8C1F4D2A6B02
constexpr acfUID IID_IOtherFace = {0x3A0C5D5E, 0x1B7A, 0x4C55, {0x9E, 0x0B, 0x8C, 0x1F, 0x4D, 0x2A, 0x6B, 0x02}};
// 3A0C5D5E-1B7A-4C55-9E0B-8C1F4D2A6B03
constexpr acfUID IID_INotServed = {0x3A0C5D5E, 0x1B7A, 0x4C55, {0x9E, 0x0B, 0x8C, 0x1F, 0x4D, 0x2A, 0x6B, 0x03}};

// A test interface with one method that returns a fixed number; the two interfaces let the tests
// move between faces of one object.
struct ITestFace : public IACFUnknown {
    ACFMETHOD_(int, Answer)() = 0;
};
struct IOtherFace : public IACFUnknown {
    ACFMETHOD_(int, Other)() = 0;
};

// A counted object standing in for the host or an outer object.
class CFakeUnknown : public IACFUnknown {
public:
    // Answers IACFUnknown itself with a reference added. When m_pInner is set, it forwards every
    // other ID there, as an aggregating outer object does. A null out pointer gives ACF_E_POINTER.
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (!ppOut) return ACF_E_POINTER;
        if (iid == IID_IACFUnknown) {
            AddRef();
            *ppOut = static_cast<IACFUnknown*>(this);
            return ACF_OK;
        }
        // An outer object passes other IDs on to the object it aggregates.
        if (m_pInner) return m_pInner->QueryInterface(iid, ppOut);
        *ppOut = nullptr;
        return ACF_E_NOINTERFACE;
    }
    // Only counts and never destroys, so a test can read the exact count at any time. TearDown
    // expects the host back at its starting 1.
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    ACFMETHOD_(acfUInt32, Release)() override { return --m_Refs; }

    acfUInt32 m_Refs = 1;
    IACFUnknown* m_pInner = nullptr;
};

// The value InitializeInstance returns. Each test sets it to drive a creator failure, and SetUp
// resets it to ACF_OK.
ACFRESULT g_InitResult = ACF_OK;
// Counts CTestObject destructor runs; tests use it to tell whether an object was built and then
// torn down.
int g_Destroyed = 0;

class CTestObject : public ITestFace, public IOtherFace, public CACFUnknown {
public:
    explicit CTestObject(IACFUnknown* pUnkOuter) : CACFUnknown(pUnkOuter) {}
    ~CTestObject() override { ++g_Destroyed; }

    ACF_DECLARE_STANDARD_UNKNOWN()
    ACFMETHOD_(int, Answer)() override { return 42; }
    ACFMETHOD_(int, Other)() override { return 7; }

    // A null host fails here with ACF_E_POINTER, which the NullHost row expects. Otherwise the
    // test's chosen result comes back.
    ACFRESULT InitializeInstance(IACFUnknown* pUnkHost) override {
        if (!pUnkHost) return ACF_E_POINTER;
        return g_InitResult;
    }
    // Serves only the two face IDs. The tests show that other IDs give ACF_E_NOINTERFACE and clear
    // the out pointer.
    ACFRESULT InternalQueryInterface(acfIID iid, void** ppOut) override {
        return QueryInterfaceTable(iid, ppOut,
                                   {{IID_ITestFace, static_cast<ITestFace*>(this)},
                                    {IID_IOtherFace, static_cast<IOtherFace*>(this)}});
    }
};

// The creator routine, called directly and also handed to CACFClassFactory::Create.
ACFRESULT CreateTestObject(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, acfIID iid, void** ppOut) {
    return ACFCreateObject<CTestObject>(pUnkHost, pUnkOuter, iid, ppOut);
}

class ObjectModel : public ::testing::Test {
protected:
    void SetUp() override {
        g_InitResult = ACF_OK;
        g_Destroyed = 0;
        // The active-object count is recorded here, so TearDown can require every test to leave it
        // as it found it.
        m_Live = CACFUnknown::GetActiveObjectCount();
    }
    void TearDown() override {
        // Disarms the allocation failure in case a test left it armed, so it cannot leak into the
        // next test.
        CACFUnknown::FailAllocationsForTesting(0);
        EXPECT_EQ(m_Live, CACFUnknown::GetActiveObjectCount());
        EXPECT_EQ(1u, m_Host.m_Refs) << "the host's count must be left as it was";
    }

    CFakeUnknown m_Host;
    acfUInt32 m_Live = 0;
};

// The object starts with one reference. AddRef takes it to 2, and two Releases take it to 0, which
// runs the destructor exactly once.
TEST_F(ObjectModel, CreatedObjectLivesByOneReferenceAndDiesWithIt) {
    ITestFace* pFace = nullptr;
    ASSERT_EQ(ACF_OK, CreateTestObject(&m_Host, nullptr, IID_ITestFace, reinterpret_cast<void**>(&pFace)));
    ASSERT_NE(nullptr, pFace);
    EXPECT_EQ(m_Live + 1, CACFUnknown::GetActiveObjectCount());
    EXPECT_EQ(42, pFace->Answer());
    EXPECT_EQ(2u, pFace->AddRef());
    EXPECT_EQ(1u, pFace->Release());
    EXPECT_EQ(0u, pFace->Release());
    EXPECT_EQ(1, g_Destroyed);
}

TEST_F(ObjectModel, InterfaceTableAnswersOwnIDsAndRefusesOthers) {
    CACFPtr<ITestFace> face;
    ASSERT_EQ(ACF_OK, CreateTestObject(&m_Host, nullptr, IID_ITestFace, face.OutVoid()));

    CACFPtr<IOtherFace> other;
    ASSERT_EQ(ACF_OK, face->QueryInterface(IID_IOtherFace, other.OutVoid()));
    EXPECT_EQ(7, other->Other());
    CACFPtr<ITestFace> back;
    ASSERT_EQ(ACF_OK, other->QueryInterface(IID_ITestFace, back.OutVoid()));
    EXPECT_EQ(face.Get(), back.Get());

    // Both faces give the same IACFUnknown: the object's identity.
    CACFPtr<IACFUnknown> unk1, unk2;
    ASSERT_EQ(ACF_OK, face->QueryInterface(IID_IACFUnknown, unk1.OutVoid()));
    ASSERT_EQ(ACF_OK, other->QueryInterface(IID_IACFUnknown, unk2.OutVoid()));
    EXPECT_EQ(unk1.Get(), unk2.Get());

    // p starts non-null, so the test can see that a refused query writes null.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(ACF_E_NOINTERFACE, face->QueryInterface(IID_INotServed, &p));
    EXPECT_EQ(nullptr, p);
    // A null out pointer gives ACF_E_INVALIDARG here, while the fake unknown answers
    // ACF_E_POINTER.
    EXPECT_EQ(ACF_E_INVALIDARG, face->QueryInterface(IID_ITestFace, nullptr));
}

TEST_F(ObjectModel, AggregatedObjectForwardsToOuterAndAnswersOnlyUnknown) {
    CFakeUnknown outer;
    CACFPtr<IACFClassFactory> factory;
    ASSERT_EQ(ACF_OK, CACFClassFactory::Create(CreateTestObject, IID_IACFClassFactory, factory.OutVoid()));

    // Aggregation only hands out the inner unknown; the outer keeps it.
    void* p = reinterpret_cast<void*>(0x1);
    // g_Destroyed stays 0 and only the factory is counted live, so no object was built for the
    // refused ID.
    EXPECT_EQ(ACF_CLASS_E_NOAGGREGATION, factory->CreateInstance(&m_Host, &outer, IID_ITestFace, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0, g_Destroyed);
    EXPECT_EQ(m_Live + 1, CACFUnknown::GetActiveObjectCount());  // the factory only

    IACFUnknown* pInner = nullptr;
    ASSERT_EQ(ACF_OK, factory->CreateInstance(&m_Host, &outer, IID_IACFUnknown, reinterpret_cast<void**>(&pInner)));
    // Linking the two lets the fake forward ITestFace queries to the inner unknown.
    outer.m_pInner = pInner;

    ITestFace* pFace = nullptr;
    ASSERT_EQ(ACF_OK, pInner->QueryInterface(IID_ITestFace, reinterpret_cast<void**>(&pFace)));
    // The outer count goes from 1 to 2 because the face's AddRef goes to the outer object.
    EXPECT_EQ(2u, outer.m_Refs) << "a face's reference belongs to the outer object";
    // A face's QueryInterface goes to the outer object, which answers its own identity.
    IACFUnknown* pIdentity = nullptr;
    ASSERT_EQ(ACF_OK, pFace->QueryInterface(IID_IACFUnknown, reinterpret_cast<void**>(&pIdentity)));
    EXPECT_EQ(&outer, pIdentity);
    pIdentity->Release();
    pFace->Release();
    // The identity query raised the outer count to 3, and the two Releases brought it back to 1,
    // so the inner object's count was never touched.
    EXPECT_EQ(1u, outer.m_Refs);

    EXPECT_EQ(0, g_Destroyed);
    // Only the inner unknown's own Release reaches the object's count, and it destroys the object.
    EXPECT_EQ(0u, pInner->Release());
    EXPECT_EQ(1, g_Destroyed);
}

TEST_F(ObjectModel, ClassFactoryRefusesBadArguments) {
    CACFPtr<IACFClassFactory> factory;
    ASSERT_EQ(ACF_OK, CACFClassFactory::Create(CreateTestObject, IID_IACFClassFactory, factory.OutVoid()));
    void* p = nullptr;
    // Through the factory, a null host is rejected as ACF_E_INVALIDARG. Calling the creator
    // directly gives ACF_E_POINTER, as the NullHost row shows.
    EXPECT_EQ(ACF_E_INVALIDARG, factory->CreateInstance(nullptr, nullptr, IID_ITestFace, &p));
    EXPECT_EQ(ACF_E_INVALIDARG, factory->CreateInstance(&m_Host, nullptr, IID_ITestFace, nullptr));
    EXPECT_EQ(0, g_Destroyed);
}

// Each failure inside the creator routine hands out nothing and leaves no object.
struct CreatorFailure {
    // Used as the test-instance name by the lambda at INSTANTIATE_TEST_SUITE_P.
    const char* name;
    ACFRESULT initResult;
    // When true, the creator gets a null host.
    bool nullHost;
    const acfUID* iid;
    // Passed to FailAllocationsForTesting; the rows use 1 to get ACF_E_OUTOFMEMORY and 0 for none.
    acfUInt32 failAllocations;
    ACFRESULT expected;
};

class CreatorFailures : public ObjectModel, public ::testing::WithParamInterface<CreatorFailure> {};

TEST_P(CreatorFailures, HandOutNothingAndLeaveNoObject) {
    const CreatorFailure& c = GetParam();
    g_InitResult = c.initResult;
    CACFUnknown::FailAllocationsForTesting(c.failAllocations);
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(c.expected, CreateTestObject(c.nullHost ? nullptr : &m_Host, nullptr, *c.iid, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(m_Live, CACFUnknown::GetActiveObjectCount());
    // When allocation fails, no object exists, so no destructor runs. In every other row the
    // object was built and destroyed once before the failure was returned.
    EXPECT_EQ(c.failAllocations ? 0 : 1, g_Destroyed);
}

// HostFailsWithOwnCode shows that a code of the initializer's own is returned unchanged, not
// mapped to a standard one.
const CreatorFailure kCreatorFailures[] = {
    {"NoMemory", ACF_OK, false, &IID_ITestFace, 1, ACF_E_OUTOFMEMORY},
    {"NullHost", ACF_OK, true, &IID_ITestFace, 0, ACF_E_POINTER},
    {"HostRefuses", ACF_E_NOINTERFACE, false, &IID_ITestFace, 0, ACF_E_NOINTERFACE},
    {"HostFailsWithOwnCode", ACF_RESULT(0x8ABC0001), false, &IID_ITestFace, 0, ACF_RESULT(0x8ABC0001)},
    {"UnknownInterface", ACF_OK, false, &IID_INotServed, 0, ACF_E_NOINTERFACE},
};

INSTANTIATE_TEST_SUITE_P(ACF, CreatorFailures, ::testing::ValuesIn(kCreatorFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectModel, FactoryLivesByTheReferenceHandedOut) {
    IACFClassFactory* pFactory = nullptr;
    ASSERT_EQ(ACF_OK, CACFClassFactory::Create(CreateTestObject, IID_IACFClassFactory, reinterpret_cast<void**>(&pFactory)));
    EXPECT_EQ(m_Live + 1, CACFUnknown::GetActiveObjectCount());
    // Still usable: the creation reference was taken before it was dropped.
    ITestFace* pFace = nullptr;
    ASSERT_EQ(ACF_OK, pFactory->CreateInstance(&m_Host, nullptr, IID_ITestFace, reinterpret_cast<void**>(&pFace)));
    // The factory's count reaches 0, yet one object stays live: the created object, released on
    // the next line.
    EXPECT_EQ(0u, pFactory->Release());
    EXPECT_EQ(m_Live + 1, CACFUnknown::GetActiveObjectCount());
    EXPECT_EQ(0u, pFace->Release());
}

TEST_F(ObjectModel, FactoryCreationFailuresLeaveNothing) {
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(ACF_E_NOINTERFACE, CACFClassFactory::Create(CreateTestObject, IID_ITestFace, &p));
    EXPECT_EQ(nullptr, p);
    // A null creator routine is refused with ACF_E_POINTER.
    EXPECT_EQ(ACF_E_POINTER, CACFClassFactory::Create(nullptr, IID_IACFClassFactory, &p));
    // With one failing allocation armed, creating the factory reports ACF_E_OUTOFMEMORY and hands
    // out null. TearDown disarms it.
    CACFUnknown::FailAllocationsForTesting(1);
    EXPECT_EQ(ACF_E_OUTOFMEMORY, CACFClassFactory::Create(CreateTestObject, IID_IACFClassFactory, &p));
    EXPECT_EQ(nullptr, p);
}

// Built with new, so the count starts at 0. A Release at 0 returns 0 and does not destroy. Only
// the AddRef to 1 followed by a Release runs the destructor.
TEST_F(ObjectModel, ReleaseBelowZeroIsIgnored) {
    CTestObject* pObject = new CTestObject(nullptr);
    CACFUnknown* pBase = pObject;
    EXPECT_EQ(0u, pBase->InternalRelease());
    EXPECT_EQ(0, g_Destroyed);
    EXPECT_EQ(1u, pBase->InternalAddRef());
    EXPECT_EQ(0u, pBase->InternalRelease());
    EXPECT_EQ(1, g_Destroyed);
}

TEST_F(ObjectModel, CountsStayExactUnderConcurrentUse) {
    CACFPtr<ITestFace> face;
    ASSERT_EQ(ACF_OK, CreateTestObject(&m_Host, nullptr, IID_ITestFace, face.OutVoid()));
    // Two threads each run 100000 AddRef/Release pairs on one object. The final AddRef returning 2
    // shows every pair balanced exactly.
    auto hammer = [&] {
        for (int i = 0; i < 100000; ++i) {
            face.Get()->AddRef();
            face.Get()->Release();
        }
    };
    std::thread a(hammer), b(hammer);
    a.join();
    b.join();
    EXPECT_EQ(2u, face.Get()->AddRef());
    EXPECT_EQ(1u, face.Get()->Release());
}

// ACFCheck passes ACF_OK and ACF_FALSE and throws on a negative code.
// ACFResultFromCurrentException returns that code, and it maps a non-numeric exception to
// ACF_E_UNEXPECTED.
TEST(ACFFailureFlow, NegativeResultsBecomeExceptionsAndBack) {
    EXPECT_NO_THROW(ACFCheck(ACF_OK));
    EXPECT_NO_THROW(ACFCheck(ACF_FALSE));
    try {
        ACFCheck(ACF_RESULT(0x8AEA0003));
        FAIL() << "no exception";
    } catch (...) {
        EXPECT_EQ(ACF_RESULT(0x8AEA0003), ACFResultFromCurrentException());
    }
    try {
        throw std::runtime_error("not numeric");
    } catch (...) {
        EXPECT_EQ(ACF_E_UNEXPECTED, ACFResultFromCurrentException());
    }
}

TEST_F(ObjectModel, NullSmartPointerRaisesPointerCodeAndHeldReferencesAreReleased) {
    CACFPtr<ITestFace> none;
    try {
        // Using an empty CACFPtr throws CKpException carrying ACF_E_POINTER.
        none->Answer();
        FAIL() << "no exception";
    } catch (const CKpException& e) {
        EXPECT_EQ(ACF_E_POINTER, e.GetResult());
    }
    // A reference held in a local is released when an exception leaves the scope.
    try {
        CACFPtr<ITestFace> face;
        ACFCheck(CreateTestObject(&m_Host, nullptr, IID_ITestFace, face.OutVoid()));
        CACFPtr<IOtherFace> other;
        other.QueryFrom(face.Get(), IID_IOtherFace);
        CACFPtr<IOtherFace> missing;
        // A failed QueryFrom throws ACF_E_NOINTERFACE. Unwinding releases face and other, and
        // g_Destroyed == 1 below confirms that the object died.
        missing.QueryFrom(face.Get(), IID_INotServed);
        FAIL() << "no exception";
    } catch (const CKpException& e) {
        EXPECT_EQ(ACF_E_NOINTERFACE, e.GetResult());
    }
    EXPECT_EQ(1, g_Destroyed);
}

}  // namespace
