#ifndef CODECS_GEO_GEOCODECPROPERTY_H
#define CODECS_GEO_GEOCODECPROPERTY_H

// The property classes of the built-in geo codecs are the framework's, with
// names and descriptions from the built-in codecs' message texts, the flags
// and attributes each codec gives them, and a clone of their own class:
//
//     class DtedIntProperty : public GeoCodecProperty<DtedIntProperty, Imbra::FormatCodecIntProperty> {
//     public:
//         DtedIntProperty(int value, int nameId) : GeoCodecProperty(value, value, value)
//         {
//             setTexts(nameId, nameId + 1);
//         }
//     };

#include "imbra/core/StringBuffer.h"
#include "platform/messages/MessageStrings.h"

namespace Imbra {
class FormatCodecPropertyInterface;
}

template <class Derived, class Base>
class GeoCodecProperty : public Base {
public:
    using Base::Base;

    Imbra::FormatCodecPropertyInterface* clone() const override
    {
        return new Derived(static_cast<const Derived&>(*this));
    }

protected:
    void setTexts(int nameId, int descriptionId)
    {
        Imbra::StringBuffer text;
        loadInternalResourceString(nameId, text);
        this->setName(text);
        loadInternalResourceString(descriptionId, text);
        this->setDescription(text);
    }
};

#endif
