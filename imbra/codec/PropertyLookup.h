#ifndef IMBRA_CODEC_PROPERTYLOOKUP_H
#define IMBRA_CODEC_PROPERTYLOOKUP_H

// Finding a property of a set by its kind or by its name, as a frame's
// getProperty answers from the set it builds:
//
//     FormatCodecPropertyInterface* TiffReadFileFrame::getProperty(const StringBuffer& name)
//     {
//         const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
//         return newCopyOfNamed(*set, name);
//     }

#include "imbra/codec/FormatCodecProperty.h"

namespace Imbra {

// Whether two property names are the same text: byte texts up to their
// first zero, UTF-16 texts by their characters; texts of the two families
// never match.
bool equalPropertyNames(const StringBuffer& a, const StringBuffer& b);

// A new copy of the set's first member of that identifier, or null.
FormatCodecPropertyInterface* newCopyOf(const FormatCodecPropertySetIterator& set,
                                        FormatCodecPropertyInterface::PropertyIdentifier id);
// A new copy of the set's first member whose name equals name, or null.
FormatCodecPropertyInterface* newCopyOfNamed(FormatCodecPropertySetIterator& set, const StringBuffer& name);

} // namespace Imbra

#endif
