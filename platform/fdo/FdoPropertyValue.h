#pragma once
// A property name with the value given to it, and collections of them, as
// insert and update commands take them.

#include <string>

#include "platform/fdo/FdoCollection.h"
#include "platform/fdo/FdoValue.h"

class FdoPropertyValue : public FdoIDisposable {
public:
    static FdoPropertyValue* Create(const FdoString* name, FdoValueExpression* value);

    const FdoString* GetName() const { return m_name.c_str(); }
    FdoValueExpression* GetValue() const { return FdoAddRef(m_value.get()); }  // may be null
    void SetValue(FdoValueExpression* value) { m_value = FdoAddRef(value); }

private:
    FdoPropertyValue(const FdoString* name, FdoValueExpression* value);
    std::u16string m_name;
    FdoPtr<FdoValueExpression> m_value;
};

class FdoPropertyValueCollection : public FdoCollection<FdoPropertyValue> {
public:
    static FdoPropertyValueCollection* Create();
    using FdoCollection<FdoPropertyValue>::GetItem;
    // The value named name; throws FdoException when there is none.
    FdoPropertyValue* GetItem(const FdoString* name) const;
    // The value named name, or null.
    FdoPropertyValue* FindItem(const FdoString* name) const;
};
