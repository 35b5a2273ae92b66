// A counted interface reference that releases on every path and raises
// 0x80000005 when used while null.
#pragma once
#include <utility>

#include "ACFResultCheck.h"
#include "acfunknown.h"

template <class T>
class CACFPtr {
public:
    CACFPtr() noexcept = default;
    // Takes a reference of its own.
    explicit CACFPtr(T* p) noexcept : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    CACFPtr(const CACFPtr& other) noexcept : CACFPtr(other.m_p) {}
    CACFPtr(CACFPtr&& other) noexcept : m_p(other.Detach()) {}
    CACFPtr& operator=(const CACFPtr& other) noexcept {
        CACFPtr(other).Swap(*this);
        return *this;
    }
    CACFPtr& operator=(CACFPtr&& other) noexcept {
        CACFPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ~CACFPtr() { Reset(); }

    T* operator->() const {
        if (!m_p) KpThrowResult(ACF_E_POINTER);
        return m_p;
    }
    T& operator*() const { return *operator->(); }
    T* Get() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // Drops the reference held and gives the slot for an out-argument.
    T** Out() noexcept {
        Reset();
        return &m_p;
    }
    void** OutVoid() noexcept { return reinterpret_cast<void**>(Out()); }

    void Reset() noexcept {
        T* p = m_p;
        m_p = nullptr;
        if (p) p->Release();
    }
    // Hands the reference over to the caller.
    T* Detach() noexcept {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    // Takes over a reference the caller owned.
    void Attach(T* p) noexcept {
        Reset();
        m_p = p;
    }
    void Swap(CACFPtr& other) noexcept { std::swap(m_p, other.m_p); }

    // Queries `pUnknown` for iid; a null source raises 0x80000005, a failed
    // query its own code.
    template <class U>
    void QueryFrom(U* pUnknown, acfIID iid) {
        if (!pUnknown) KpThrowResult(ACF_E_POINTER);
        ACFCheck(pUnknown->QueryInterface(iid, OutVoid()));
        if (!m_p) KpThrowResult(ACF_E_POINTER);
    }

private:
    T* m_p = nullptr;
};
