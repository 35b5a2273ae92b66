// Object model of every object a plug-in creates: atomic reference count, a
// process-wide count of live objects, aggregation through a controlling
// interface, and a table-driven InternalQueryInterface.
#pragma once
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <new>

#include "acfunknown.h"

class CACFUnknown {
public:
    // pUnkOuter: the aggregating object, or null.
    explicit CACFUnknown(IACFUnknown* pUnkOuter);
    virtual ~CACFUnknown();
    CACFUnknown(const CACFUnknown&) = delete;
    CACFUnknown& operator=(const CACFUnknown&) = delete;

    // Where every exposed face sends QueryInterface, AddRef and Release: the
    // outer object when aggregated, else the object's own inner IACFUnknown.
    IACFUnknown* GetControllingUnknown() const { return m_pUnkControlling; }
    IACFUnknown* GetInnerUnknown() { return &m_Inner; }

    // The object's own count. A release that reaches 0 runs FinalRelease and
    // destroys the object; a release of an object already at 0 does nothing.
    acfUInt32 InternalAddRef();
    acfUInt32 InternalRelease();

    virtual ACFRESULT InitializeInstance(IACFUnknown* pUnkHost);
    // IID_IACFUnknown gives the inner interface; anything else 0x80000004 and a
    // null out. A null out: 0x80000003.
    virtual ACFRESULT InternalQueryInterface(acfIID iid, void** ppOut);
    virtual void FinalRelease() {}

    // Objects constructed and not yet destroyed, in this library.
    static acfUInt32 GetActiveObjectCount();

    // Allocation goes through here so that tests can make it fail.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
    // Test aid: the next `count` non-throwing allocations of objects fail.
    static void FailAllocationsForTesting(acfUInt32 count);

protected:
    struct InterfaceEntry {
        const acfUID& iid;
        IACFUnknown* pFace;  // the face handed out, reference added through it
    };
    // Answers from `table`, else from CACFUnknown::InternalQueryInterface.
    ACFRESULT QueryInterfaceTable(acfIID iid, void** ppOut, std::initializer_list<InterfaceEntry> table);

private:
    class CInnerUnknown final : public IACFUnknown {
    public:
        explicit CInnerUnknown(CACFUnknown* pOwner) : m_pOwner(pOwner) {}
        virtual ~CInnerUnknown() = default;
        ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override;
        ACFMETHOD_(acfUInt32, AddRef)() override;
        ACFMETHOD_(acfUInt32, Release)() override;

    private:
        CACFUnknown* m_pOwner;
    };

    CInnerUnknown m_Inner;
    IACFUnknown* m_pUnkControlling;  // borrowed: the outer object is never counted
    std::atomic<acfUInt32> m_RefCount;
};

// The IACFUnknown slots of every face of a class derived from CACFUnknown.
#define ACF_DECLARE_STANDARD_UNKNOWN()                                                 \
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {               \
        return GetControllingUnknown()->QueryInterface(iid, ppOut);                     \
    }                                                                                   \
    ACFMETHOD_(acfUInt32, AddRef)() override { return GetControllingUnknown()->AddRef(); } \
    ACFMETHOD_(acfUInt32, Release)() override { return GetControllingUnknown()->Release(); }
