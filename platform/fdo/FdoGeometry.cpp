/*
 * Implements the collection factories and the calls that turn flat ordinate storage into position
 * objects on demand.
 */
#include "platform/fdo/FdoGeometry.h"

FdoIDirectPosition* FdoIDirectPosition::Create(FdoDouble x, FdoDouble y) { return new FdoIDirectPosition(x, y); }

FdoDirectPositionCollection* FdoDirectPositionCollection::Create() { return new FdoDirectPositionCollection(); }

FdoIDirectPosition* FdoPositionSequence::GetItem(FdoInt32 index) const
{
    if (index < 0 || index >= GetCount())
        throw FdoException::Create(u"position index out of range");
    // Position k lies at ordinates 2k and 2k + 1, so index 3 reads elements 6 and 7.
    size_t i = static_cast<size_t>(index) * 2;
    return FdoIDirectPosition::Create(m_ordinates[i], m_ordinates[i + 1]);
}

// Builds a separate collection of new position objects on each call, so changing that collection
// leaves the sequence as it was.
FdoDirectPositionCollection* FdoPositionSequence::GetPositions() const
{
    FdoPtr<FdoDirectPositionCollection> positions = FdoDirectPositionCollection::Create();
    for (FdoInt32 i = 0; i < GetCount(); ++i) {
        FdoPtr<FdoIDirectPosition> p = GetItem(i);
        positions->Add(p);
    }
    return positions.Detach();
}

FdoPointCollection* FdoPointCollection::Create() { return new FdoPointCollection(); }
FdoLineStringCollection* FdoLineStringCollection::Create() { return new FdoLineStringCollection(); }
FdoLinearRingCollection* FdoLinearRingCollection::Create() { return new FdoLinearRingCollection(); }
FdoPolygonCollection* FdoPolygonCollection::Create() { return new FdoPolygonCollection(); }

// FdoPtr takes over a reference without adding one, so FdoAddRef is needed here; otherwise the
// polygon and the caller would both release the same one.
FdoIPolygon::FdoIPolygon(FdoILinearRing* exterior, FdoLinearRingCollection* interiors)
    : m_exterior(FdoAddRef(exterior)), m_interiors(FdoAddRef(interiors))
{
}
