#pragma once
// Reference counting of the coordinate-system library's objects. An object
// made on the heap is marked with SetRefCountFlag; its last Release then
// deletes it. Objects that are not marked are never deleted by Release.

class QzDisposable {
public:
    QzDisposable() = default;
    QzDisposable(const QzDisposable&) = delete;
    QzDisposable& operator=(const QzDisposable&) = delete;
    virtual ~QzDisposable() = default;

    void SetRefCountFlag() { m_deleteOnRelease = true; }
    long AddRef() { return ++m_refCount; }
    long Release()
    {
        long left = --m_refCount;
        if (left <= 0 && m_deleteOnRelease)
            delete this;
        return left;
    }

private:
    long m_refCount = 1;
    bool m_deleteOnRelease = false;
};
