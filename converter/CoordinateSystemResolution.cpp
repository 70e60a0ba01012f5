/*
 * Picks the coordinate system of a conversion and writes it into the command that creates the
 * spatial context. WktFromSdf turns the key name stored in an SDF file into WKT,
 * GetResolvedCoordintateSystem builds a system from the first valid candidate, and
 * InitSpatialContextFromCoordSys copies a system's texts into the command. Where a function needs
 * a factory it makes its own through FactoryHolder, whose destructor releases it on early returns
 * and exceptions too.
 */
#include "converter/CoordinateSystemResolution.h"

#include <cstring>

#include "converter/SpatialDataFile.h"
#include "platform/coordsys/KartexCoordSysRecord.h"
#include "platform/coordsys/QzCoordinateSystemFactory.h"
#include "platform/fdo/FdoStringUtility.h"

const char16_t* const ARBITRARY_XY =
    u"LOCAL_CS[\"Non-Earth (Meter)\",LOCAL_DATUM[\"Local Datum\",0],UNIT[\"Meter\", 1],AXIS[\"X\",EAST],"
    u"AXIS[\"Y\",NORTH]]";

namespace {

// A factory made on the heap for one operation and dropped at its end.
class FactoryHolder {
public:
    FactoryHolder() : m_factory(new QzCoordinateSystemFactory()) { m_factory->SetRefCountFlag(); }
    ~FactoryHolder() { m_factory->Release(); }
    FactoryHolder(const FactoryHolder&) = delete;
    FactoryHolder& operator=(const FactoryHolder&) = delete;
    QzCoordinateSystemFactory* operator->() const { return m_factory; }

private:
    QzCoordinateSystemFactory* m_factory;
};

}  // namespace

std::u16string WktFromSdf(const SpatialDataFile& file)
{
    try {
        FactoryHolder factory;
        const SdfCoordSysMetadata* metadata = file.GetCoordSysMetadata();
        if (!metadata)
            return std::u16string();
        KartexCoordSysRecord record{};
        metadata->ConvertToKartex(record);
        const char* key = record.fields.keyName;
        // The key may fill its array without a terminator, so the search for its end is bounded by
        // the array's size.
        const std::string keyName(key, strnlen(key, sizeof record.fields.keyName));
        if (keyName.empty())
            return std::u16string();
        return factory->ConvertCoordinateSystemCodeToWkt(FdoStringUtility::Utf8ToUtf16(keyName).c_str());
    } catch (...) {
        // Any failure of the library means the source has no usable system.
        return std::u16string();
    }
}

// An invalid candidate is passed over without notice. Once one is chosen there is no further
// fallback: if Create throws, the result is null even when a later candidate is valid. Exceptions
// from IsValid are not caught here and reach the caller.
QzCoordinateSystem* GetResolvedCoordintateSystem(const char16_t* primary, const char16_t* secondary)
{
    FactoryHolder factory;
    const char16_t* chosen = nullptr;
    if (primary && factory->IsValid(primary))
        chosen = primary;
    else if (secondary && factory->IsValid(secondary))
        chosen = secondary;
    else if (factory->IsValid(ARBITRARY_XY))
        chosen = ARBITRARY_XY;
    if (!chosen)
        return nullptr;
    try {
        return factory->Create(chosen);
    } catch (...) {
        return nullptr;
    }
}

void InitSpatialContextFromCoordSys(FdoICreateSpatialContext* command, QzCoordinateSystem* coordSys)
{
    // The system stays the caller's: it is read here, not released.
    if (coordSys) {
        FactoryHolder factory;
        const std::u16string code = coordSys->GetCode();
        command->SetCoordinateSystemWkt(factory->ConvertCoordinateSystemCodeToWkt(code.c_str()).c_str());
        command->SetDescription(coordSys->GetDescription().c_str());
        command->SetName(code.c_str());
    } else {
        command->SetCoordinateSystemWkt(u"");
        command->SetDescription(u"");
        command->SetName(u"");
    }
    command->SetXYTolerance(0.0);
    command->SetZTolerance(0.0);
}
