/*
 * The geometry classes have no setters, so what they hold is fixed at construction, and the same
 * object can be shared by adding references. Line strings and rings store plain doubles and make
 * position objects only when asked. Polygons and multi geometries hold counted references to their
 * parts, and getters that return an object pointer give the caller a reference to release.
 * GetDerivedType is the tag by which the FGF code chooses its downcasts.
 */
#pragma once
// Two-dimensional geometry objects, made by FdoFgfGeometryFactory from FGF
// streams or from positions, and turned back into FGF by the factory.

#include <vector>

#include "platform/fdo/FdoCollection.h"
#include "platform/fdo/FdoIDisposable.h"
#include "platform/fdo/FdoTypes.h"

class FdoIDirectPosition : public FdoIDisposable {
public:
    static FdoIDirectPosition* Create(FdoDouble x, FdoDouble y);
    FdoDouble GetX() const { return m_x; }
    FdoDouble GetY() const { return m_y; }
    FdoInt32 GetDimensionality() const { return FdoDimensionality_XY; }

private:
    FdoIDirectPosition(FdoDouble x, FdoDouble y) : m_x(x), m_y(y) {}
    FdoDouble m_x;
    FdoDouble m_y;
};

class FdoDirectPositionCollection : public FdoCollection<FdoIDirectPosition> {
public:
    static FdoDirectPositionCollection* Create();
};

class FdoIGeometry : public FdoIDisposable {
public:
    // Must name the concrete class truthfully, because the FGF reader and writer use static_cast
    // on the strength of it.
    virtual FdoGeometryType GetDerivedType() const = 0;
    FdoInt32 GetDimensionality() const { return FdoDimensionality_XY; }
};

class FdoIPoint : public FdoIGeometry {
public:
    FdoGeometryType GetDerivedType() const override { return FdoGeometryType_Point; }
    // Makes a new position on each call, which the caller releases; GetX and GetY avoid that
    // allocation.
    FdoIDirectPosition* GetPosition() const { return FdoIDirectPosition::Create(m_x, m_y); }
    FdoDouble GetX() const { return m_x; }
    FdoDouble GetY() const { return m_y; }

private:
    // The constructor is private, so points come from the factory.
    friend class FdoFgfGeometryFactory;
    FdoIPoint(FdoDouble x, FdoDouble y) : m_x(x), m_y(y) {}
    FdoDouble m_x;
    FdoDouble m_y;
};

// Positions of a line string or ring, kept as x, y pairs.
class FdoPositionSequence : public FdoIGeometry {
public:
    // Two ordinates make one position, so 10 ordinates count as 5.
    FdoInt32 GetCount() const { return static_cast<FdoInt32>(m_ordinates.size() / 2); }
    // A new position; throws FdoException when index is out of range.
    FdoIDirectPosition* GetItem(FdoInt32 index) const;
    FdoDirectPositionCollection* GetPositions() const;
    // Refers to the sequence's own storage, so it is valid only while the caller keeps a reference
    // to the sequence.
    const std::vector<FdoDouble>& Ordinates() const { return m_ordinates; }

protected:
    // Takes the vector over without checking that its size is even; the factory ensures that
    // before calling.
    explicit FdoPositionSequence(std::vector<FdoDouble>&& ordinates) : m_ordinates(std::move(ordinates)) {}

private:
    std::vector<FdoDouble> m_ordinates;
};

class FdoILineString : public FdoPositionSequence {
public:
    FdoGeometryType GetDerivedType() const override { return FdoGeometryType_LineString; }

private:
    friend class FdoFgfGeometryFactory;
    using FdoPositionSequence::FdoPositionSequence;
};

// A closed ring of a polygon; not a geometry of its own in FGF streams.
class FdoILinearRing : public FdoPositionSequence {
public:
    // FgfWriter::Write rejects this type, so a ring can be written only as part of its polygon.
    FdoGeometryType GetDerivedType() const override { return FdoGeometryType_None; }

private:
    friend class FdoFgfGeometryFactory;
    using FdoPositionSequence::FdoPositionSequence;
};

class FdoPointCollection : public FdoCollection<FdoIPoint> {
public:
    static FdoPointCollection* Create();
};
class FdoLineStringCollection : public FdoCollection<FdoILineString> {
public:
    static FdoLineStringCollection* Create();
};
class FdoLinearRingCollection : public FdoCollection<FdoILinearRing> {
public:
    static FdoLinearRingCollection* Create();
};

class FdoIPolygon : public FdoIGeometry {
public:
    FdoGeometryType GetDerivedType() const override { return FdoGeometryType_Polygon; }
    // Adds a reference for the caller, so the ring stays alive even if the polygon is released
    // first.
    FdoILinearRing* GetExteriorRing() const { return FdoAddRef(m_exterior.get()); }
    // Dereferences m_interiors without a test; CreatePolygon passes an empty collection, not null,
    // for a polygon without holes.
    FdoInt32 GetInteriorRingCount() const { return m_interiors->GetCount(); }
    FdoILinearRing* GetInteriorRing(FdoInt32 index) const { return m_interiors->GetItem(index); }

private:
    friend class FdoFgfGeometryFactory;
    FdoIPolygon(FdoILinearRing* exterior, FdoLinearRingCollection* interiors);
    FdoPtr<FdoILinearRing> m_exterior;
    FdoPtr<FdoLinearRingCollection> m_interiors;
};

class FdoPolygonCollection : public FdoCollection<FdoIPolygon> {
public:
    static FdoPolygonCollection* Create();
};

// Multi geometries: the parts in order.
template <class Part, FdoGeometryType Type>
class FdoIMultiGeometryOf : public FdoIGeometry {
public:
    FdoGeometryType GetDerivedType() const override { return Type; }
    FdoInt32 GetCount() const { return static_cast<FdoInt32>(m_parts.size()); }
    // A new reference to part index; throws FdoException when out of range.
    Part* GetItem(FdoInt32 index) const
    {
        // The negative test has to come before the cast to size_t, which would turn -1 into a huge
        // index.
        if (index < 0 || index >= GetCount())
            throw FdoException::Create(u"geometry part index out of range");
        return FdoAddRef(m_parts[static_cast<size_t>(index)].get());
    }

protected:
    // Takes over the vector together with the references its elements hold, so no counts change.
    explicit FdoIMultiGeometryOf(std::vector<FdoPtr<Part>>&& parts) : m_parts(std::move(parts)) {}

private:
    std::vector<FdoPtr<Part>> m_parts;
};

// Binds the part class and the type tag together, so GetItem's return type always agrees with what
// GetDerivedType reports.
class FdoIMultiPoint : public FdoIMultiGeometryOf<FdoIPoint, FdoGeometryType_MultiPoint> {
    friend class FdoFgfGeometryFactory;
    using FdoIMultiGeometryOf::FdoIMultiGeometryOf;
};
class FdoIMultiLineString : public FdoIMultiGeometryOf<FdoILineString, FdoGeometryType_MultiLineString> {
    friend class FdoFgfGeometryFactory;
    using FdoIMultiGeometryOf::FdoIMultiGeometryOf;
};
class FdoIMultiPolygon : public FdoIMultiGeometryOf<FdoIPolygon, FdoGeometryType_MultiPolygon> {
    friend class FdoFgfGeometryFactory;
    using FdoIMultiGeometryOf::FdoIMultiGeometryOf;
};
