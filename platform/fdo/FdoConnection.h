#pragma once
// Connections to the "OSGeo.SDF" provider: version-3 SDF files, which are
// SQLite databases in this project's own layout.
//
// A connection opened on a file holds one transaction for as long as it is
// open: everything its commands write is committed when the connection is
// closed, or when its last reference is released while it is still open.

#include <memory>
#include <string>

#include "platform/fdo/FdoIDisposable.h"
#include "platform/fdo/FdoTypes.h"

class FdoICommand;
class SdfStore;

class FdoIConnection : public FdoIDisposable {
public:
    // "File=" followed by the path of the SDF file.
    void SetConnectionString(const FdoString* connectionString);
    const FdoString* GetConnectionString() const { return m_connectionString.c_str(); }

    // Opens the file named by the connection string and begins the
    // connection's transaction. Throws FdoException when the string names no
    // file, the file does not exist or is not a version-3 SDF file.
    FdoConnectionState Open();
    // Commits and closes; throws FdoException when the commit fails. Closing
    // a closed connection does nothing.
    void Close();
    FdoConnectionState GetConnectionState() const;

    // A new command of an FdoCommandType; throws FdoException for a type the
    // provider does not support.
    FdoICommand* CreateCommand(FdoInt32 commandType);

    // The open store; throws FdoException when the connection is not open.
    SdfStore& Store();

private:
    friend class FdoIConnectionManager;
    FdoIConnection();
    ~FdoIConnection() override;

    std::u16string m_connectionString;
    std::unique_ptr<SdfStore> m_store;
};

class FdoIConnectionManager : public FdoIDisposable {
public:
    // A new connection to the named provider; only "OSGeo.SDF" is known,
    // other names raise FdoException.
    FdoIConnection* CreateConnection(const FdoString* providerName);

private:
    friend class FdoFeatureAccessManager;
    FdoIConnectionManager() = default;
};

class FdoFeatureAccessManager {
public:
    static FdoIConnectionManager* GetConnectionManager();
};
