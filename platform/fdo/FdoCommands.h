#pragma once
// Commands of an "OSGeo.SDF" connection, made by FdoIConnection::CreateCommand.
// A failure of a command's work raises FdoCommandException (a feature that
// cannot be stored, for instance because its identity value already exists)
// and leaves the connection usable; only the failed statement is undone.

#include <initializer_list>
#include <map>
#include <string>

#include "platform/fdo/FdoByteArray.h"
#include "platform/fdo/FdoConnection.h"
#include "platform/fdo/FdoFeatureSchema.h"
#include "platform/fdo/FdoPropertyValue.h"
#include "platform/fdo/FdoReaders.h"

class FdoICommand : public FdoIDisposable {
public:
    FdoIConnection* GetConnection() const { return FdoAddRef(m_connection.get()); }

protected:
    explicit FdoICommand(FdoIConnection* connection) : m_connection(FdoAddRef(connection)) {}
    FdoPtr<FdoIConnection> m_connection;
};

class FdoIDataStorePropertyDictionary : public FdoIDisposable {
public:
    static FdoIDataStorePropertyDictionary* Create(std::initializer_list<const FdoString*> names);
    // Throws FdoException for a property name the dictionary does not have.
    void SetProperty(const FdoString* name, const FdoString* value);
    const FdoString* GetProperty(const FdoString* name) const;

private:
    FdoIDataStorePropertyDictionary() = default;
    std::map<std::u16string, std::u16string> m_values;
};

// Creates a new, empty SDF file named by the data-store property "File".
// The file must not exist yet; the connection need not be open.
class FdoICreateDataStore : public FdoICommand {
public:
    FdoIDataStorePropertyDictionary* GetDataStoreProperties() const { return FdoAddRef(m_properties.get()); }
    void Execute();

private:
    friend class FdoIConnection;
    explicit FdoICreateDataStore(FdoIConnection* connection);
    FdoPtr<FdoIDataStorePropertyDictionary> m_properties;
};

// Adds a spatial context. Its extent starts empty and grows with every
// geometry that is inserted or updated.
class FdoICreateSpatialContext : public FdoICommand {
public:
    void SetName(const FdoString* name) { m_name = Text(name); }
    void SetDescription(const FdoString* description) { m_description = Text(description); }
    void SetCoordinateSystem(const FdoString* name) { m_coordinateSystem = Text(name); }
    void SetCoordinateSystemWkt(const FdoString* wkt) { m_wkt = Text(wkt); }
    void SetXYTolerance(FdoDouble tolerance) { m_xyTolerance = tolerance; }
    void SetZTolerance(FdoDouble tolerance) { m_zTolerance = tolerance; }
    // Throws FdoCommandException when a spatial context of that name exists.
    void Execute();

private:
    friend class FdoIConnection;
    using FdoICommand::FdoICommand;
    static std::u16string Text(const FdoString* text) { return text ? text : u""; }
    std::u16string m_name, m_description, m_coordinateSystem, m_wkt;
    FdoDouble m_xyTolerance = 0.0;
    FdoDouble m_zTolerance = 0.0;
};

// Stores the classes of a feature schema. Throws FdoCommandException for a
// class that exists already, a class name with one of the characters
// ':', '.', '^', '{', '}', duplicate property names, an unsupported data type,
// or an auto-generated property that is not the class's single Int32 identity.
class FdoIApplySchema : public FdoICommand {
public:
    void SetFeatureSchema(FdoFeatureSchema* schema) { m_schema = FdoAddRef(schema); }
    void Execute();

private:
    friend class FdoIConnection;
    using FdoICommand::FdoICommand;
    FdoPtr<FdoFeatureSchema> m_schema;
};

// Stores one feature per execution from the property values; properties
// without a value are null. Returns a reader over the new feature.
class FdoIInsert : public FdoICommand {
public:
    void SetFeatureClassName(const FdoString* name) { m_className = name ? name : u""; }
    FdoPropertyValueCollection* GetPropertyValues() const { return FdoAddRef(m_values.get()); }
    FdoIFeatureReader* Execute();

private:
    friend class FdoIConnection;
    explicit FdoIInsert(FdoIConnection* connection);
    std::u16string m_className;
    FdoPtr<FdoPropertyValueCollection> m_values;
};

// Filter texts: empty (every feature) or one comparison
//     Property = 'text'      (a quote inside the text is written twice)
//     Property = 42 | -1.5
// where Property is a property name, optionally in double quotes.
class FdoISelect : public FdoICommand {
public:
    void SetFeatureClassName(const FdoString* name) { m_className = name ? name : u""; }
    void SetFilter(const FdoString* filter) { m_filter = filter ? filter : u""; }
    FdoIFeatureReader* Execute();

private:
    friend class FdoIConnection;
    using FdoICommand::FdoICommand;
    std::u16string m_className;
    std::u16string m_filter;
};

// Sets the property values on every feature the filter selects; returns how
// many were changed.
class FdoIUpdate : public FdoICommand {
public:
    void SetFeatureClassName(const FdoString* name) { m_className = name ? name : u""; }
    void SetFilter(const FdoString* filter) { m_filter = filter ? filter : u""; }
    FdoPropertyValueCollection* GetPropertyValues() const { return FdoAddRef(m_values.get()); }
    FdoInt32 Execute();

private:
    friend class FdoIConnection;
    explicit FdoIUpdate(FdoIConnection* connection);
    std::u16string m_className;
    std::u16string m_filter;
    FdoPtr<FdoPropertyValueCollection> m_values;
};

class FdoIGetSpatialContexts : public FdoICommand {
public:
    FdoISpatialContextReader* Execute();

private:
    friend class FdoIConnection;
    using FdoICommand::FdoICommand;
};
