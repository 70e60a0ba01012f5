/*
 * Implements the creation, reading and writing of nullable values held by feature properties. For
 * data values, a setter stores the content and clears the null flag, and the getter checks that
 * flag before it returns the content, so a default such as 0 is not mistaken for a stored one. A
 * geometry value has no flag: it is null while it holds no byte array.
 */
#include "platform/fdo/FdoValue.h"

#include "platform/fdo/FdoException.h"

namespace {
void ThrowIfNull(bool null)
{
    if (null)
        throw FdoException::Create(u"the value is null");
}
}  // namespace

FdoStringValue* FdoStringValue::Create() { return new FdoStringValue(); }

FdoStringValue* FdoStringValue::Create(const FdoString* value)
{
    FdoStringValue* v = new FdoStringValue();
    v->SetString(value);
    return v;
}

const FdoString* FdoStringValue::GetString() const
{
    // The pointer returned refers to the value's own storage, so it lasts until the text is next
    // set or the value is destroyed.
    ThrowIfNull(m_null);
    return m_value.c_str();
}

void FdoStringValue::SetString(const FdoString* value)
{
    // Null must be handled before the assignment, since a std::u16string cannot be assigned from a
    // null pointer.
    if (!value) {
        m_null = true;
        m_value.clear();
        return;
    }
    m_value = value;
    m_null = false;
}

void FdoStringValue::SetString(const std::u16string& value)
{
    m_value = value;
    m_null = false;
}

FdoInt32Value* FdoInt32Value::Create() { return new FdoInt32Value(); }

FdoInt32Value* FdoInt32Value::Create(FdoInt32 value)
{
    FdoInt32Value* v = new FdoInt32Value();
    v->SetInt32(value);
    return v;
}

FdoInt32 FdoInt32Value::GetInt32() const
{
    ThrowIfNull(m_null);
    return m_value;
}

void FdoInt32Value::SetInt32(FdoInt32 value)
{
    m_value = value;
    m_null = false;
}

FdoDoubleValue* FdoDoubleValue::Create() { return new FdoDoubleValue(); }

FdoDoubleValue* FdoDoubleValue::Create(FdoDouble value)
{
    FdoDoubleValue* v = new FdoDoubleValue();
    v->SetDouble(value);
    return v;
}

FdoDouble FdoDoubleValue::GetDouble() const
{
    ThrowIfNull(m_null);
    return m_value;
}

void FdoDoubleValue::SetDouble(FdoDouble value)
{
    m_value = value;
    m_null = false;
}

FdoBooleanValue* FdoBooleanValue::Create() { return new FdoBooleanValue(); }

FdoBooleanValue* FdoBooleanValue::Create(FdoBoolean value)
{
    FdoBooleanValue* v = new FdoBooleanValue();
    v->SetBoolean(value);
    return v;
}

FdoBoolean FdoBooleanValue::GetBoolean() const
{
    ThrowIfNull(m_null);
    return m_value;
}

void FdoBooleanValue::SetBoolean(FdoBoolean value)
{
    m_value = value;
    m_null = false;
}

FdoDateTimeValue* FdoDateTimeValue::Create() { return new FdoDateTimeValue(); }

FdoDateTimeValue* FdoDateTimeValue::Create(const FdoDateTime& value)
{
    FdoDateTimeValue* v = new FdoDateTimeValue();
    v->SetDateTime(value);
    return v;
}

FdoDateTime FdoDateTimeValue::GetDateTime() const
{
    ThrowIfNull(m_null);
    return m_value;
}

void FdoDateTimeValue::SetDateTime(const FdoDateTime& value)
{
    m_value = value;
    m_null = false;
}

FdoGeometryValue* FdoGeometryValue::Create() { return new FdoGeometryValue(); }

FdoGeometryValue* FdoGeometryValue::Create(FdoByteArray* fgf)
{
    FdoGeometryValue* v = new FdoGeometryValue();
    v->SetGeometry(fgf);
    return v;
}

FdoByteArray* FdoGeometryValue::GetGeometry() const { return FdoAddRef(m_fgf.get()); }

// Takes a reference of its own, so the caller keeps and releases the one it passed in; the bytes
// are shared, not copied.
void FdoGeometryValue::SetGeometry(FdoByteArray* fgf) { m_fgf = FdoAddRef(fgf); }
