/*
 * Leads from a provider name to a connection, and from an open connection to its store and
 * commands. Whether m_store is set is the whole open or closed state: Open fills it, Close empties
 * it and Store throws without it. The usual order is SetConnectionString, Open, commands, Close.
 * Each command holds a reference to its connection, so the destructor cannot run before the last
 * command is released.
 */
#include "platform/fdo/FdoConnection.h"

#include "platform/fdo/FdoCommands.h"
#include "platform/fdo/FdoException.h"
#include "platform/fdo/FdoStringUtility.h"
#include "platform/fdo/SdfStore.h"

namespace {
const std::u16string kFileKey = u"File=";
}

FdoIConnectionManager* FdoFeatureAccessManager::GetConnectionManager() { return new FdoIConnectionManager(); }

FdoIConnection* FdoIConnectionManager::CreateConnection(const FdoString* providerName)
{
    if (!providerName || std::u16string(providerName) != u"OSGeo.SDF")
        throw FdoException::Create(u"the feature provider '" + std::u16string(providerName ? providerName : u"") +
                                   u"' is not available");
    return new FdoIConnection();
}

FdoIConnection::FdoIConnection() = default;

FdoIConnection::~FdoIConnection()
{
    // A connection released while open keeps what it wrote.
    if (m_store) {
        // An exception leaving a destructor would end the program, so a failed commit is swallowed
        // here. A caller that needs to know whether the data was written must call Close.
        try {
            m_store->Commit();
        } catch (FdoException* e) {
            e->Release();
        }
    }
}

void FdoIConnection::SetConnectionString(const FdoString* connectionString)
{
    if (m_store)
        throw FdoException::Create(u"the connection string cannot change while the connection is open");
    m_connectionString = connectionString ? connectionString : u"";
}

FdoConnectionState FdoIConnection::Open()
{
    if (m_store)
        return FdoConnectionState_Open;
    // The key is matched exactly, including case, and everything after it is the path:
    // "File=a.sdf" gives "a.sdf", while "File=" alone and "file=a.sdf" are refused.
    if (m_connectionString.compare(0, kFileKey.size(), kFileKey) != 0 || m_connectionString.size() == kFileKey.size())
        throw FdoException::Create(u"the connection string '" + m_connectionString +
                                   u"' does not name a file (File=path)");
    m_store = std::make_unique<SdfStore>(FdoStringUtility::Utf16ToUtf8(m_connectionString.substr(kFileKey.size())));
    return FdoConnectionState_Open;
}

void FdoIConnection::Close()
{
    if (!m_store)
        return;
    // Taking the store out of the member first leaves the connection closed even when Commit
    // throws; the local pointer then destroys the store on either way out.
    std::unique_ptr<SdfStore> store = std::move(m_store);
    store->Commit();
}

FdoConnectionState FdoIConnection::GetConnectionState() const
{
    return m_store ? FdoConnectionState_Open : FdoConnectionState_Closed;
}

SdfStore& FdoIConnection::Store()
{
    if (!m_store)
        throw FdoException::Create(u"the connection is not open");
    return *m_store;
}

FdoICommand* FdoIConnection::CreateCommand(FdoInt32 commandType)
{
    switch (commandType) {
    case FdoCommandType_Select:
        return new FdoISelect(this);
    case FdoCommandType_Insert:
        return new FdoIInsert(this);
    case FdoCommandType_Update:
        return new FdoIUpdate(this);
    case FdoCommandType_ApplySchema:
        return new FdoIApplySchema(this);
    case FdoCommandType_CreateSpatialContext:
        return new FdoICreateSpatialContext(this);
    case FdoCommandType_GetSpatialContexts:
        return new FdoIGetSpatialContexts(this);
    case FdoCommandType_CreateDataStore:
        return new FdoICreateDataStore(this);
    default:
        throw FdoException::Create(u"the SDF provider does not support the command type " +
                                   FdoStringUtility::Utf8ToUtf16(std::to_string(commandType)));
    }
}
