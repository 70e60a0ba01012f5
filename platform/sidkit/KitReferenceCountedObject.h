#ifndef PLATFORM_SIDKIT_KITREFERENCECOUNTEDOBJECT_H
#define PLATFORM_SIDKIT_KITREFERENCECOUNTEDOBJECT_H

// Kit objects that several owners share (image stages and readers) are
// reference counted: created with one reference, retained by every further
// owner, and released, never deleted; the last release destroys the object.

#include <atomic>

namespace Sidkit {

class KitReferenceCountedObject {
public:
    KitReferenceCountedObject() = default;
    KitReferenceCountedObject(const KitReferenceCountedObject&) = delete;
    KitReferenceCountedObject& operator=(const KitReferenceCountedObject&) = delete;

    void retain() const;
    // Destroys the object when this was the last reference.
    void release() const;
    int referenceCount() const;

protected:
    virtual ~KitReferenceCountedObject() = default;

private:
    mutable std::atomic<int> references_{1};
};

// Owns one reference to a kit object and releases it when it goes.
template <class T>
class KitReference {
public:
    KitReference() = default;
    // Takes over a reference the caller holds (a new object's first one).
    explicit KitReference(T* object) : object_(object) {}
    KitReference(const KitReference& other) : object_(other.object_)
    {
        if (object_)
            object_->retain();
    }
    KitReference(KitReference&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    KitReference& operator=(KitReference other) noexcept
    {
        T* held = object_;
        object_ = other.object_;
        other.object_ = held;
        return *this;
    }
    ~KitReference() { reset(); }

    void reset()
    {
        if (object_)
            object_->release();
        object_ = nullptr;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

} // namespace Sidkit

#endif
