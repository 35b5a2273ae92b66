// Class factories, containers and clip collections of the built plug-in, reached
// through the stand-in host's component factory as the editor reaches them.
#include <atomic>

#include "AAF.h"
#include "AMAUIDs.h"
#include "HostTestSupport.h"

namespace kphost_test {
namespace {

using AMA::IAAFClips;
using AMA::IClips;
using AMA::IMediaContainer;
using AMA::ISampleMapping;

constexpr acfUID kUnknownClass = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// An object that aggregates a plug-in component and counts the references its
// inner object's faces send to it.
class CTestOuter final : public IACFUnknown {
public:
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (iid == IID_IACFUnknown) {
            *ppOut = this;
            AddRef();
            return ACF_OK;
        }
        ++m_Delegated;
        return m_pInner ? m_pInner->QueryInterface(iid, ppOut) : ACF_E_NOINTERFACE;
    }
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    ACFMETHOD_(acfUInt32, Release)() override { return --m_Refs; }

    IACFUnknown* m_pInner = nullptr;  // the inner object's non-delegating unknown
    std::atomic<acfUInt32> m_Refs{1};
    int m_Delegated = 0;

protected:
    ~CTestOuter() = default;
    friend struct OuterHolder;
};

struct OuterHolder {
    CTestOuter* outer = new CTestOuter;
    ~OuterHolder() { delete outer; }
};

TEST_F(PluginTest, OnlyContainerAndClipsHaveClassFactories) {
    for (size_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        CHostPtr<IACFClassFactory> factory;
        const ACFRESULT r =
            Entry().GetClassFactory(HostUnknown(), Component(index).classID, IID_IACFClassFactory, factory.OutVoid());
        const bool creatable = index == 0 || index == 3;
        EXPECT_EQ(creatable ? ACF_OK : ACF_CLASS_E_CLASSNOTAVAILABLE, r);
        EXPECT_EQ(creatable, static_cast<bool>(factory));
        // The host's factory answers the same for the component ID.
        void* object = nullptr;
        const ACFRESULT created = Host().CreateComponent(Component(index).compID, IID_IACFUnknown, &object);
        EXPECT_EQ(creatable ? ACF_OK : ACF_CLASS_E_CLASSNOTAVAILABLE, created);
        if (object) static_cast<IACFUnknown*>(object)->Release();
    }
    // Refusals leave the out-argument null.
    void* factory = reinterpret_cast<void*>(1);
    EXPECT_EQ(ACF_CLASS_E_CLASSNOTAVAILABLE,
              Entry().GetClassFactory(HostUnknown(), kUnknownClass, IID_IACFClassFactory, &factory));
    EXPECT_EQ(nullptr, factory);
    factory = reinterpret_cast<void*>(1);
    EXPECT_EQ(ACF_CLASS_E_CLASSNOTAVAILABLE,
              Entry().GetClassFactory(HostUnknown(), Component(0).compID, IID_IACFClassFactory, &factory));
    EXPECT_EQ(nullptr, factory);
    // A factory that cannot answer the interface is gone at once.
    factory = reinterpret_cast<void*>(1);
    EXPECT_EQ(ACF_E_NOINTERFACE,
              Entry().GetClassFactory(HostUnknown(), Component(0).classID, IID_IMediaContainer, &factory));
    EXPECT_EQ(nullptr, factory);
    EXPECT_EQ(ACF_OK, CanUnloadNow());
}

TEST_F(PluginTest, HeldClassFactoryKeepsTheLibraryLoaded) {
    // Asked for as a plain unknown, the factory answers its factory face too.
    CHostPtr<IACFUnknown> unknown;
    ASSERT_EQ(ACF_OK, Entry().GetClassFactory(HostUnknown(), Component(3).classID, IID_IACFUnknown, unknown.OutVoid()));
    EXPECT_EQ(ACF_E_FAIL, CanUnloadNow());
    CHostPtr<IACFClassFactory> factory;
    ASSERT_EQ(ACF_OK, unknown->QueryInterface(IID_IACFClassFactory, factory.OutVoid()));
    unknown.Reset();
    EXPECT_EQ(ACF_E_FAIL, CanUnloadNow());

    // Argument checks of CreateInstance; none of them creates anything.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(ACF_E_INVALIDARG, factory->CreateInstance(nullptr, nullptr, IID_IAAFClips, &out));
    EXPECT_EQ(ACF_E_INVALIDARG, factory->CreateInstance(HostUnknown(), nullptr, IID_IAAFClips, nullptr));
    OuterHolder holder;
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(ACF_CLASS_E_NOAGGREGATION, factory->CreateInstance(HostUnknown(), holder.outer, IID_IAAFClips, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(ACF_E_NOINTERFACE, factory->CreateInstance(HostUnknown(), nullptr, IID_IMediaContainer, &out));

    // A collection it made keeps the library loaded after the factory is gone.
    CHostPtr<IAAFClips> collection;
    ASSERT_EQ(ACF_OK, factory->CreateInstance(HostUnknown(), nullptr, IID_IAAFClips, collection.OutVoid()));
    factory.Reset();
    EXPECT_EQ(ACF_E_FAIL, CanUnloadNow()) << "a component still alive";
    collection.Reset();
    EXPECT_EQ(ACF_OK, CanUnloadNow());
}

// The container's factory makes it for an outer object (the aggregation itself is
// the container's own test).
TEST_F(PluginTest, ContainerFactoryMakesAnAggregatedContainer) {
    OuterHolder holder;
    CHostPtr<IACFClassFactory> factory;
    ASSERT_EQ(ACF_OK,
              Entry().GetClassFactory(HostUnknown(), Component(0).classID, IID_IACFClassFactory, factory.OutVoid()));
    IACFUnknown* inner = nullptr;
    ASSERT_EQ(ACF_OK, factory->CreateInstance(HostUnknown(), holder.outer, IID_IACFUnknown,
                                              reinterpret_cast<void**>(&inner)));
    factory.Reset();
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(ACF_E_FAIL, CanUnloadNow());
    inner->Release();
    EXPECT_EQ(ACF_OK, CanUnloadNow());
}

TEST_F(PluginTest, OpenClipFindsTheContainerByInterface) {
    CHostPtr<IMediaContainer> container;
    std::string step;
    ASSERT_EQ(ACF_OK, Host().OpenClip("/nonexistent/A001.mp4", &container, &step, true)) << step;
    ASSERT_TRUE(container);
    EXPECT_EQ(AMA_E_FILEPATH_ALREADY_SET, container->SetFilePath(MakeString("/x.mp4").Get()));
}

}  // namespace
}  // namespace kphost_test
