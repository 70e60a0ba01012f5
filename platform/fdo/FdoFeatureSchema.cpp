/*
 * Builds the in-memory description of a feature schema. A schema holds a collection of classes,
 * and each class holds one collection for its properties and another for its identity properties.
 * These collections are created empty along with their owner. Null names and descriptions are
 * stored as empty strings.
 */
#include "platform/fdo/FdoFeatureSchema.h"

FdoSchemaElement::FdoSchemaElement(const FdoString* name, const FdoString* description)
    : m_name(name ? name : u""), m_description(description ? description : u"")
{
}

void FdoSchemaElement::SetDescription(const FdoString* description)
{
    m_description = description ? description : u"";
}

FdoDataPropertyDefinition* FdoDataPropertyDefinition::Create(const FdoString* name, const FdoString* description)
{
    return new FdoDataPropertyDefinition(name, description);
}

FdoGeometricPropertyDefinition* FdoGeometricPropertyDefinition::Create(const FdoString* name,
                                                                       const FdoString* description)
{
    return new FdoGeometricPropertyDefinition(name, description);
}

FdoPropertyDefinitionCollection* FdoPropertyDefinitionCollection::Create()
{
    return new FdoPropertyDefinitionCollection();
}

// Searches in order and returns the first exact, case-sensitive match as a new reference the
// caller must release. A missing name gives null, unlike GetItem, which throws for a bad index.
FdoPropertyDefinition* FdoPropertyDefinitionCollection::FindItem(const FdoString* name) const
{
    if (!name)
        return nullptr;
    for (const auto& item : Items())
        if (std::u16string(item->GetName()) == name)
            return FdoAddRef(item.get());
    return nullptr;
}

FdoDataPropertyDefinitionCollection* FdoDataPropertyDefinitionCollection::Create()
{
    return new FdoDataPropertyDefinitionCollection();
}

FdoFeatureClass::FdoFeatureClass(const FdoString* name, const FdoString* description)
    : FdoSchemaElement(name, description),
      m_properties(FdoPropertyDefinitionCollection::Create()),
      m_identity(FdoDataPropertyDefinitionCollection::Create())
{
}

FdoFeatureClass* FdoFeatureClass::Create(const FdoString* name, const FdoString* description)
{
    return new FdoFeatureClass(name, description);
}

FdoClassCollection* FdoClassCollection::Create() { return new FdoClassCollection(); }

// m_classes takes over the reference that Create returns, so no further add or release is needed.
FdoFeatureSchema::FdoFeatureSchema(const FdoString* name, const FdoString* description)
    : FdoSchemaElement(name, description), m_classes(FdoClassCollection::Create())
{
}

FdoFeatureSchema* FdoFeatureSchema::Create(const FdoString* name, const FdoString* description)
{
    return new FdoFeatureSchema(name, description);
}
