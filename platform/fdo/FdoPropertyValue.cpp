/*
 * Builds name and value pairs and looks them up by name with a linear search.
 */
#include "platform/fdo/FdoPropertyValue.h"


// FdoAddRef gives the object its own reference, so the caller still releases the one it holds;
// value may be null.
FdoPropertyValue::FdoPropertyValue(const FdoString* name, FdoValueExpression* value)
    : m_name(name ? name : u""), m_value(FdoAddRef(value))
{
}

FdoPropertyValue* FdoPropertyValue::Create(const FdoString* name, FdoValueExpression* value)
{
    if (!name || !*name)
        throw FdoException::Create(u"a property value needs a property name");
    return new FdoPropertyValue(name, value);
}

FdoPropertyValueCollection* FdoPropertyValueCollection::Create() { return new FdoPropertyValueCollection(); }

FdoPropertyValue* FdoPropertyValueCollection::FindItem(const FdoString* name) const
{
    if (!name)
        return nullptr;
    // The comparison is exact, including case, and the first match wins.
    for (const auto& item : Items())
        if (std::u16string(item->GetName()) == name)
            return FdoAddRef(item.get());
    return nullptr;
}

FdoPropertyValue* FdoPropertyValueCollection::GetItem(const FdoString* name) const
{
    // FindItem has already added the caller's reference, so it is passed on as it is.
    FdoPropertyValue* item = FindItem(name);
    if (!item)
        throw FdoException::Create(u"no value for the property '" + std::u16string(name ? name : u"") + u"'");
    return item;
}
