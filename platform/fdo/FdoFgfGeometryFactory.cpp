/*
 * Converts between FGF bytes and reference-counted geometry objects, in both directions.
 * CreateGeometryFromFgf checks its arguments and runs an FgfReader, which picks a branch by the
 * leading type word and calls back into the factory's Create methods to build the result. GetFgf
 * runs an FgfWriter, which picks a branch by GetDerivedType and appends the same layout to a byte
 * vector. The two sides share no description of that layout, so a change to one has to be mirrored
 * in the other. Objects under construction sit in FdoPtr, so an exception part way through
 * releases them.
 */
#include "platform/fdo/FdoFgfGeometryFactory.h"

#include <cstring>
#include <string>

#include "platform/fdo/FdoException.h"

namespace {

// Only builds the exception; the caller has to throw the result, and a handler has to catch it as
// a pointer.
FdoException* Damaged(const char16_t* why)
{
    return FdoException::Create(std::u16string(u"invalid FGF geometry: ") + why);
}

// Reads an FGF stream, checking every count against the bytes left before
// anything is allocated.
class FgfReader {
public:
    FgfReader(const FdoByte* data, size_t size) : m_data(data), m_size(size) {}

    // Reads one geometry starting at m_pos, leaves m_pos just past it and returns a new reference.
    // ReadPart calls back in with allowMulti false, so the recursion stops one level down whatever
    // the stream holds.
    FdoIGeometry* ReadGeometry(FdoFgfGeometryFactory& factory, bool allowMulti)
    {
        FdoInt32 type = ReadInt();
        switch (type) {
        case FdoGeometryType_Point: {
            ReadDimensionality();
            // x and y are read in separate statements because C++ does not fix the order in which
            // function arguments are evaluated, and each read moves m_pos.
            double x = ReadDouble();
            double y = ReadDouble();
            return factory.CreatePoint(x, y);
        }
        case FdoGeometryType_LineString: {
            ReadDimensionality();
            return factory.CreateLineString(ReadPositions());
        }
        case FdoGeometryType_Polygon: {
            ReadDimensionality();
            // Even an empty ring takes the 4 bytes of its own position count, which gives the
            // lower bound for the check.
            FdoInt32 rings = ReadCount(4);
            if (rings < 1)
                throw Damaged(u"a polygon without rings");
            // The first ring is the exterior and the others are interiors, so a ring count of 3
            // makes one exterior and two interiors, and the loop starts at 1.
            FdoPtr<FdoILinearRing> exterior = factory.CreateLinearRing(ReadPositions());
            FdoPtr<FdoLinearRingCollection> interiors = FdoLinearRingCollection::Create();
            for (FdoInt32 i = 1; i < rings; ++i) {
                FdoPtr<FdoILinearRing> ring = factory.CreateLinearRing(ReadPositions());
                interiors->Add(ring);
            }
            return factory.CreatePolygon(exterior, interiors);
        }
        case FdoGeometryType_MultiPoint:
        case FdoGeometryType_MultiLineString:
        case FdoGeometryType_MultiPolygon:
            if (allowMulti)
                return ReadMulti(factory, type);
            throw Damaged(u"a multi geometry inside a multi geometry");
        default:
            throw Damaged(u"unknown geometry type");
        }
    }

    bool AtEnd() const { return m_pos == m_size; }

private:
    FdoIGeometry* ReadMulti(FdoFgfGeometryFactory& factory, FdoInt32 type)
    {
        // Every part takes at least 12 bytes (type, dimensionality, a count or x).
        FdoInt32 count = ReadCount(12);
        // Relies on each multi type's enumerator being exactly three above that of its part type;
        // renumbering FdoGeometryType would break the check in ReadPart.
        const FdoInt32 partType = type - 3;
        if (type == FdoGeometryType_MultiPoint) {
            FdoPtr<FdoPointCollection> points = FdoPointCollection::Create();
            for (FdoInt32 i = 0; i < count; ++i)
                points->Add(FdoPtr<FdoIPoint>(static_cast<FdoIPoint*>(ReadPart(factory, partType))));
            return factory.CreateMultiPoint(points);
        }
        if (type == FdoGeometryType_MultiLineString) {
            FdoPtr<FdoLineStringCollection> lines = FdoLineStringCollection::Create();
            for (FdoInt32 i = 0; i < count; ++i)
                lines->Add(FdoPtr<FdoILineString>(static_cast<FdoILineString*>(ReadPart(factory, partType))));
            return factory.CreateMultiLineString(lines);
        }
        FdoPtr<FdoPolygonCollection> polygons = FdoPolygonCollection::Create();
        for (FdoInt32 i = 0; i < count; ++i)
            polygons->Add(FdoPtr<FdoIPolygon>(static_cast<FdoIPolygon*>(ReadPart(factory, partType))));
        return factory.CreateMultiPolygon(polygons);
    }

    // ReadMulti downcasts the result with static_cast, which checks nothing at run time, so the
    // type has to be proved here first. On a mismatch the FdoPtr releases the part.
    FdoIGeometry* ReadPart(FdoFgfGeometryFactory& factory, FdoInt32 expectedType)
    {
        FdoPtr<FdoIGeometry> part = ReadGeometry(factory, false);
        if (part->GetDerivedType() != expectedType)
            throw Damaged(u"a part of the wrong type in a multi geometry");
        return part.Detach();
    }

    std::vector<FdoDouble> ReadPositions()
    {
        // A position is two 8-byte doubles: a count of 3 needs 48 bytes and yields 6 ordinates. A
        // count of 0 is accepted and yields an empty vector.
        FdoInt32 count = ReadCount(16);
        std::vector<FdoDouble> ordinates(static_cast<size_t>(count) * 2);
        for (double& d : ordinates)
            d = ReadDouble();
        return ordinates;
    }

    // Consumes the dimensionality word as well as checking it, so it must be called exactly once,
    // right after the type. A multi geometry has no such word of its own; its parts do.
    void ReadDimensionality()
    {
        if (ReadInt() != FdoDimensionality_XY)
            throw Damaged(u"only two-dimensional geometries are supported");
    }

    // A count whose items each take at least itemSize bytes of what is left.
    FdoInt32 ReadCount(size_t itemSize)
    {
        // The negative test comes first because the cast would turn a negative count into a huge
        // one, and the product is formed in 64 bits so it does not wrap. With 40 bytes left and an
        // itemSize of 16, a count of 2 needs 32 and passes, while 3 needs 48 and throws.
        FdoInt32 count = ReadInt();
        if (count < 0 || static_cast<unsigned long long>(count) * itemSize > m_size - m_pos)
            throw Damaged(u"a count larger than the stream");
        return count;
    }

    void Need(size_t n)
    {
        // Written as a subtraction because m_pos never passes m_size, so the difference cannot
        // wrap, whereas m_pos + n could. Every read calls this before touching m_data.
        if (m_size - m_pos < n)
            throw Damaged(u"truncated stream");
    }

    FdoInt32 ReadInt()
    {
        Need(4);
        const FdoByte* p = m_data + m_pos;
        m_pos += 4;
        // Assembled byte by byte, so the result depends neither on the host's byte order nor on
        // alignment: 01 02 00 00 gives 1 + 2 * 256 = 513.
        std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                          (std::uint32_t(p[3]) << 24);
        return static_cast<FdoInt32>(v);
    }

    double ReadDouble()
    {
        Need(8);
        // Goes from the last byte to the first, so the byte at m_pos + 7 ends up most significant;
        // memcpy then reinterprets the bits without breaking the aliasing rules.
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | m_data[m_pos + static_cast<size_t>(i)];
        m_pos += 8;
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }

    // Borrowed, not copied: the caller's buffer has to outlive the reader.
    const FdoByte* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class FgfWriter {
public:
    // Appends one geometry, which must not be null, and calls itself through WriteParts for the
    // parts of a multi geometry. The static_casts rely on GetDerivedType matching the object's
    // real class.
    void Write(const FdoIGeometry* geometry)
    {
        FdoGeometryType type = geometry->GetDerivedType();
        switch (type) {
        case FdoGeometryType_Point: {
            auto* point = static_cast<const FdoIPoint*>(geometry);
            WriteInt(type);
            WriteInt(FdoDimensionality_XY);
            WriteDouble(point->GetX());
            WriteDouble(point->GetY());
            return;
        }
        case FdoGeometryType_LineString:
            WriteInt(type);
            WriteInt(FdoDimensionality_XY);
            WritePositions(*static_cast<const FdoILineString*>(geometry));
            return;
        case FdoGeometryType_Polygon: {
            auto* polygon = static_cast<const FdoIPolygon*>(geometry);
            WriteInt(type);
            WriteInt(FdoDimensionality_XY);
            // The stored count includes the exterior ring, so a polygon with two holes writes 3.
            WriteInt(1 + polygon->GetInteriorRingCount());
            // The ring getters return a new reference, which the FdoPtr releases at the end of its
            // scope.
            FdoPtr<FdoILinearRing> exterior = polygon->GetExteriorRing();
            WritePositions(*exterior);
            for (FdoInt32 i = 0; i < polygon->GetInteriorRingCount(); ++i) {
                FdoPtr<FdoILinearRing> ring = polygon->GetInteriorRing(i);
                WritePositions(*ring);
            }
            return;
        }
        case FdoGeometryType_MultiPoint:
            WriteParts(*static_cast<const FdoIMultiPoint*>(geometry));
            return;
        case FdoGeometryType_MultiLineString:
            WriteParts(*static_cast<const FdoIMultiLineString*>(geometry));
            return;
        case FdoGeometryType_MultiPolygon:
            WriteParts(*static_cast<const FdoIMultiPolygon*>(geometry));
            return;
        default:
            // A linear ring passed on its own ends up here, because its derived type is
            // FdoGeometryType_None.
            throw FdoException::Create(u"this geometry has no FGF form");
        }
    }

    std::vector<FdoByte>& Bytes() { return m_bytes; }

private:
    // Writes no dimensionality after the type, matching ReadMulti; each part then carries its own
    // full header through Write.
    template <class Multi>
    void WriteParts(const Multi& multi)
    {
        WriteInt(multi.GetDerivedType());
        WriteInt(multi.GetCount());
        for (FdoInt32 i = 0; i < multi.GetCount(); ++i) {
            FdoPtr<FdoIGeometry> part = multi.GetItem(i);
            Write(part);
        }
    }

    void WritePositions(const FdoPositionSequence& sequence)
    {
        // Counts positions, not doubles: 10 ordinates are written as a count of 5.
        WriteInt(sequence.GetCount());
        for (double d : sequence.Ordinates())
            WriteDouble(d);
    }

    void WriteInt(FdoInt32 value)
    {
        // Shifting the unsigned copy keeps negative values well defined; the lowest byte goes
        // first, so 513 is written as 01 02 00 00.
        std::uint32_t v = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<FdoByte>(v >> (8 * i)));
    }

    void WriteDouble(double value)
    {
        std::uint64_t v;
        std::memcpy(&v, &value, 8);
        for (int i = 0; i < 8; ++i)
            m_bytes.push_back(static_cast<FdoByte>(v >> (8 * i)));
    }

    std::vector<FdoByte> m_bytes;
};

// Flattens the positions to x, y, x, y and so on. A null collection gives an empty vector, so the
// Create methods that use this accept null and make a geometry without positions.
std::vector<FdoDouble> OrdinatesOf(FdoDirectPositionCollection* positions)
{
    std::vector<FdoDouble> ordinates;
    if (!positions)
        return ordinates;
    ordinates.reserve(static_cast<size_t>(positions->GetCount()) * 2);
    for (FdoInt32 i = 0; i < positions->GetCount(); ++i) {
        FdoPtr<FdoIDirectPosition> p = positions->GetItem(i);
        ordinates.push_back(p->GetX());
        ordinates.push_back(p->GetY());
    }
    return ordinates;
}

// GetItem returns a new reference and the FdoPtr in the vector takes it over, so no AddRef is
// needed. A null collection gives no parts.
template <class Part, class Collection>
std::vector<FdoPtr<Part>> PartsOf(Collection* collection)
{
    std::vector<FdoPtr<Part>> parts;
    if (collection)
        for (FdoInt32 i = 0; i < collection->GetCount(); ++i)
            parts.emplace_back(collection->GetItem(i));
    return parts;
}

}  // namespace

FdoFgfGeometryFactory* FdoFgfGeometryFactory::GetInstance()
{
    // The static object starts with a count of one that nobody releases, so callers who balance
    // their references never bring it to zero.
    static FdoFgfGeometryFactory instance;
    instance.AddRef();  // released by the caller like any other reference; never disposed
    return &instance;
}

FdoIGeometry* FdoFgfGeometryFactory::CreateGeometryFromFgf(FdoByteArray* fgf)
{
    if (!fgf)
        throw FdoException::Create(u"no FGF geometry given");
    return CreateGeometryFromFgf(fgf->GetData(), fgf->GetCount());
}

FdoIGeometry* FdoFgfGeometryFactory::CreateGeometryFromFgf(const FdoByte* data, FdoInt32 count)
{
    // A null pointer with a count of 0 passes here and is then reported as a truncated stream by
    // the first ReadInt.
    if (count < 0 || (count > 0 && !data))
        throw Damaged(u"no stream");
    FgfReader reader(data, static_cast<size_t>(count));
    FdoPtr<FdoIGeometry> geometry = reader.ReadGeometry(*this, true);
    // The geometry must use up the whole buffer, so two geometries written back to back are
    // rejected.
    if (!reader.AtEnd())
        throw Damaged(u"bytes after the geometry");
    return geometry.Detach();
}

FdoByteArray* FdoFgfGeometryFactory::GetFgf(FdoIGeometry* geometry)
{
    if (!geometry)
        throw FdoException::Create(u"no geometry given");
    FgfWriter writer;
    writer.Write(geometry);
    // Moves the bytes out of the writer, which is not used again.
    return FdoByteArray::Create(std::move(writer.Bytes()));
}

FdoIPoint* FdoFgfGeometryFactory::CreatePoint(FdoDouble x, FdoDouble y) { return new FdoIPoint(x, y); }

FdoIPoint* FdoFgfGeometryFactory::CreatePoint(FdoIDirectPosition* position)
{
    if (!position)
        throw FdoException::Create(u"no position given");
    return new FdoIPoint(position->GetX(), position->GetY());
}

FdoILineString* FdoFgfGeometryFactory::CreateLineString(FdoDirectPositionCollection* positions)
{
    return new FdoILineString(OrdinatesOf(positions));
}

FdoILinearRing* FdoFgfGeometryFactory::CreateLinearRing(FdoDirectPositionCollection* positions)
{
    return new FdoILinearRing(OrdinatesOf(positions));
}

FdoILineString* FdoFgfGeometryFactory::CreateLineString(std::vector<FdoDouble>&& ordinates)
{
    // GetCount halves the size while FgfWriter writes every ordinate, so an odd number would
    // corrupt the stream: 5 ordinates would announce 2 positions but write 5 doubles.
    if (ordinates.size() % 2)
        throw FdoException::Create(u"ordinates must come in x, y pairs");
    return new FdoILineString(std::move(ordinates));
}

FdoILinearRing* FdoFgfGeometryFactory::CreateLinearRing(std::vector<FdoDouble>&& ordinates)
{
    if (ordinates.size() % 2)
        throw FdoException::Create(u"ordinates must come in x, y pairs");
    return new FdoILinearRing(std::move(ordinates));
}

FdoIPolygon* FdoFgfGeometryFactory::CreatePolygon(FdoILinearRing* exterior, FdoLinearRingCollection* interiors)
{
    if (!exterior)
        throw FdoException::Create(u"a polygon needs an exterior ring");
    // The rings go into a new collection, so later additions to the caller's collection do not
    // reach the polygon, though the ring objects are shared. A null interiors leaves this
    // collection empty but not null, which GetInteriorRingCount depends on.
    FdoPtr<FdoLinearRingCollection> rings = FdoLinearRingCollection::Create();
    if (interiors)
        for (FdoInt32 i = 0; i < interiors->GetCount(); ++i)
            rings->Add(FdoPtr<FdoILinearRing>(interiors->GetItem(i)));
    return new FdoIPolygon(exterior, rings);
}

FdoIMultiPoint* FdoFgfGeometryFactory::CreateMultiPoint(FdoPointCollection* points)
{
    return new FdoIMultiPoint(PartsOf<FdoIPoint>(points));
}

FdoIMultiLineString* FdoFgfGeometryFactory::CreateMultiLineString(FdoLineStringCollection* lines)
{
    return new FdoIMultiLineString(PartsOf<FdoILineString>(lines));
}

FdoIMultiPolygon* FdoFgfGeometryFactory::CreateMultiPolygon(FdoPolygonCollection* polygons)
{
    return new FdoIMultiPolygon(PartsOf<FdoIPolygon>(polygons));
}
