#pragma once
// Reference counting shared by every object of the feature-data API stand-in.
// Functions that hand out an object pointer hand out a new reference: the
// caller releases it (FdoPtr does so). Setters that keep an object add their
// own reference. The count is atomic because the geometry factory is one
// object shared by every thread.

#include <atomic>
#include <cstddef>
#include <utility>

class FdoIDisposable {
public:
    FdoIDisposable() = default;
    FdoIDisposable(const FdoIDisposable&) = delete;
    FdoIDisposable& operator=(const FdoIDisposable&) = delete;

    long AddRef() { return ++m_refCount; }
    long Release()
    {
        long left = --m_refCount;
        if (left == 0)
            Dispose();
        return left;
    }
    long GetRefCount() const { return m_refCount.load(); }

protected:
    virtual ~FdoIDisposable() = default;
    virtual void Dispose() { delete this; }

private:
    std::atomic<long> m_refCount{1};
};

template <class T>
T* FdoAddRef(T* object)
{
    if (object)
        object->AddRef();
    return object;
}

// Owning smart pointer: takes over the reference of a raw pointer assigned to it.
template <class T>
class FdoPtr {
public:
    FdoPtr() = default;
    FdoPtr(std::nullptr_t) {}
    FdoPtr(T* owned) : m_p(owned) {}
    FdoPtr(const FdoPtr& other) : m_p(FdoAddRef(other.m_p)) {}
    FdoPtr(FdoPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~FdoPtr() { reset(); }

    FdoPtr& operator=(T* owned)
    {
        if (owned != m_p) {
            reset();
            m_p = owned;
        }
        return *this;
    }
    FdoPtr& operator=(const FdoPtr& other)
    {
        if (this != &other) {
            T* p = FdoAddRef(other.m_p);
            reset();
            m_p = p;
        }
        return *this;
    }
    FdoPtr& operator=(FdoPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }

    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    operator T*() const { return m_p; }
    T* get() const { return m_p; }

    // Hands the reference to the caller.
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void reset()
    {
        if (m_p) {
            T* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }

private:
    T* m_p = nullptr;
};
