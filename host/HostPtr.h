// A counted reference to an interface, released when it goes out of scope.
#pragma once
#include <utility>

namespace kphost {

template <class T>
class CHostPtr {
public:
    CHostPtr() = default;
    // Takes over a reference the caller already owns.
    explicit CHostPtr(T* p) : m_p(p) {}
    CHostPtr(const CHostPtr& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    CHostPtr(CHostPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    CHostPtr& operator=(CHostPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~CHostPtr() { Reset(); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // For out-arguments: drops what is held and gives the slot.
    T** Out() {
        Reset();
        return &m_p;
    }
    void** OutVoid() {
        Reset();
        return reinterpret_cast<void**>(&m_p);
    }
    // Hands the reference to the caller.
    T* Detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void Reset() {
        T* p = m_p;
        m_p = nullptr;
        if (p) p->Release();
    }

private:
    T* m_p = nullptr;
};

}  // namespace kphost
