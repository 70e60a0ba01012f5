/*
 * Passes each command's settings to the connection's store and wraps what comes back in readers.
 * The store is fetched through the connection at every Execute, so a command may be made while the
 * connection is closed but throws if it is still closed when run. Creating a data store is the
 * exception: it needs only the file path from its property dictionary.
 */
#include "platform/fdo/FdoCommands.h"

#include "platform/fdo/FdoException.h"
#include "platform/fdo/FdoStringUtility.h"
#include "platform/fdo/SdfStore.h"

FdoIDataStorePropertyDictionary* FdoIDataStorePropertyDictionary::Create(
    std::initializer_list<const FdoString*> names)
{
    auto* dictionary = new FdoIDataStorePropertyDictionary();
    // The key set is fixed here: SetProperty changes values but adds no names, so a misspelt name
    // throws instead of being stored unnoticed.
    for (const FdoString* name : names)
        dictionary->m_values.emplace(name, u"");
    return dictionary;
}

void FdoIDataStorePropertyDictionary::SetProperty(const FdoString* name, const FdoString* value)
{
    auto it = m_values.find(name ? name : u"");
    if (it == m_values.end())
        throw FdoException::Create(u"the data store has no property '" + std::u16string(name ? name : u"") + u"'");
    it->second = value ? value : u"";
}

const FdoString* FdoIDataStorePropertyDictionary::GetProperty(const FdoString* name) const
{
    auto it = m_values.find(name ? name : u"");
    if (it == m_values.end())
        throw FdoException::Create(u"the data store has no property '" + std::u16string(name ? name : u"") + u"'");
    // The pointer refers to the stored string, so it holds only until that property is set again
    // or the dictionary is released.
    return it->second.c_str();
}

FdoICreateDataStore::FdoICreateDataStore(FdoIConnection* connection)
    : FdoICommand(connection), m_properties(FdoIDataStorePropertyDictionary::Create({u"File"}))
{
}

void FdoICreateDataStore::Execute()
{
    SdfStore::CreateFile(FdoStringUtility::Utf16ToUtf8(m_properties->GetProperty(u"File")));
}

void FdoICreateSpatialContext::Execute()
{
    SdfSpatialContextRecord record;
    record.name = m_name;
    record.description = m_description;
    record.coordinateSystem = m_coordinateSystem;
    record.wkt = m_wkt;
    record.xyTolerance = m_xyTolerance;
    record.zTolerance = m_zTolerance;
    m_connection->Store().AddSpatialContext(record);
}

void FdoIApplySchema::Execute() { m_connection->Store().ApplySchema(m_schema); }

FdoIInsert::FdoIInsert(FdoIConnection* connection)
    : FdoICommand(connection), m_values(FdoPropertyValueCollection::Create())
{
}

FdoIFeatureReader* FdoIInsert::Execute()
{
    // Nothing here empties m_values afterwards, so a caller that inserts several features with one
    // command must overwrite the values that differ.
    FdoInt64 fid = m_connection->Store().Insert(m_className, m_values);
    return new FdoIFeatureReader(m_connection, m_className, fid);
}

FdoIFeatureReader* FdoISelect::Execute()
{
    return new FdoIFeatureReader(m_connection, m_connection->Store().Select(m_className, m_filter));
}

FdoIUpdate::FdoIUpdate(FdoIConnection* connection)
    : FdoICommand(connection), m_values(FdoPropertyValueCollection::Create())
{
}

FdoInt32 FdoIUpdate::Execute() { return m_connection->Store().Update(m_className, m_filter, m_values); }

FdoISpatialContextReader* FdoIGetSpatialContexts::Execute()
{
    return new FdoISpatialContextReader(m_connection->Store().SpatialContexts());
}
