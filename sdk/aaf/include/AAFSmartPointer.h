// Counted-reference holder for AAF interfaces.
#ifndef AAF_SMART_POINTER_H
#define AAF_SMART_POINTER_H

#include <stddef.h>

#ifndef AAF_SMART_POINTER_ASSERT
// Throws the condition's text as a const char*, so a caller that does not catch that type ends the
// program; defining the macro before inclusion replaces it.
#define AAF_SMART_POINTER_ASSERT(condition) \
    do {                                     \
        if (!(condition)) throw #condition;  \
    } while (0)
#endif

template <typename T>
class IAAFSmartPointer {
public:
    IAAFSmartPointer() : m_p(NULL) {}
    IAAFSmartPointer(T* p) : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    IAAFSmartPointer(const IAAFSmartPointer& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    ~IAAFSmartPointer() {
        if (m_p) m_p->Release();
    }
    IAAFSmartPointer& operator=(const IAAFSmartPointer& other) { return *this = other.m_p; }
    // AddRef before Release, so assigning a pointer to the one already held never drops its count
    // to zero in between.
    IAAFSmartPointer& operator=(T* p) {
        if (p) p->AddRef();
        if (m_p) m_p->Release();
        m_p = p;
        return *this;
    }
    // For out parameters: drops what is held and hands out the slot.
    T** operator&() {
        // Releasing before handing out the slot lets &sp be passed to an out parameter without
        // leaking the old reference; taking the address empties the holder.
        if (m_p) m_p->Release();
        m_p = NULL;
        return &m_p;
    }
    operator T*() const { return m_p; }
    // A null holder throws through AAF_SMART_POINTER_ASSERT instead of dereferencing null.
    T* operator->() const {
        AAF_SMART_POINTER_ASSERT(m_p);
        return m_p;
    }

private:
    T* m_p;
};

#endif
