#pragma once
// Values given to and read from feature properties. Every data value starts
// null; setting a value makes it non-null, so a null value and an empty text
// stay apart.

#include <string>

#include "platform/fdo/FdoByteArray.h"
#include "platform/fdo/FdoDateTime.h"
#include "platform/fdo/FdoIDisposable.h"
#include "platform/fdo/FdoTypes.h"

class FdoValueExpression : public FdoIDisposable {
public:
    virtual bool IsNull() const = 0;
};

class FdoDataValue : public FdoValueExpression {
public:
    virtual FdoDataType GetDataType() const = 0;
    bool IsNull() const override { return m_null; }
    void SetNull() { m_null = true; }

protected:
    bool m_null = true;
};

class FdoStringValue : public FdoDataValue {
public:
    static FdoStringValue* Create();
    static FdoStringValue* Create(const FdoString* value);  // null gives a null value
    FdoDataType GetDataType() const override { return FdoDataType_String; }
    const FdoString* GetString() const;  // throws FdoException when null
    void SetString(const FdoString* value);  // null makes the value null
    void SetString(const std::u16string& value);

private:
    std::u16string m_value;
};

class FdoInt32Value : public FdoDataValue {
public:
    static FdoInt32Value* Create();
    static FdoInt32Value* Create(FdoInt32 value);
    FdoDataType GetDataType() const override { return FdoDataType_Int32; }
    FdoInt32 GetInt32() const;  // throws FdoException when null
    void SetInt32(FdoInt32 value);

private:
    FdoInt32 m_value = 0;
};

class FdoDoubleValue : public FdoDataValue {
public:
    static FdoDoubleValue* Create();
    static FdoDoubleValue* Create(FdoDouble value);
    FdoDataType GetDataType() const override { return FdoDataType_Double; }
    FdoDouble GetDouble() const;  // throws FdoException when null
    void SetDouble(FdoDouble value);

private:
    FdoDouble m_value = 0.0;
};

class FdoBooleanValue : public FdoDataValue {
public:
    static FdoBooleanValue* Create();
    static FdoBooleanValue* Create(FdoBoolean value);
    FdoDataType GetDataType() const override { return FdoDataType_Boolean; }
    FdoBoolean GetBoolean() const;  // throws FdoException when null
    void SetBoolean(FdoBoolean value);

private:
    FdoBoolean m_value = false;
};

class FdoDateTimeValue : public FdoDataValue {
public:
    static FdoDateTimeValue* Create();
    static FdoDateTimeValue* Create(const FdoDateTime& value);
    FdoDataType GetDataType() const override { return FdoDataType_DateTime; }
    FdoDateTime GetDateTime() const;  // throws FdoException when null
    void SetDateTime(const FdoDateTime& value);

private:
    FdoDateTime m_value;
};

// A geometry given as FGF bytes.
class FdoGeometryValue : public FdoValueExpression {
public:
    static FdoGeometryValue* Create();                     // null geometry
    static FdoGeometryValue* Create(FdoByteArray* fgf);
    bool IsNull() const override { return !m_fgf; }
    FdoByteArray* GetGeometry() const;     // new reference, or null
    void SetGeometry(FdoByteArray* fgf);   // null makes the value null
    void SetNullValue() { m_fgf = nullptr; }

private:
    FdoPtr<FdoByteArray> m_fgf;
};
