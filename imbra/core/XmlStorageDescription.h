#ifndef IMBRA_CORE_XMLSTORAGEDESCRIPTION_H
#define IMBRA_CORE_XMLSTORAGEDESCRIPTION_H

// The storage description: an XML text, held as UTF-8 in the path of a Type 2
// file specifier, that lists the component files and frames of one image:
//   <storage version="1.00"><image><component><data><file path=".." frame=".."></file>
//   </data></component>...</image></storage>
// written without declaration, indentation or line breaks.

#include "imbra/core/FileSpecifier.h"

namespace Imbra {

// 0 for a specifier whose Type is not 2; otherwise the number of component
// elements under the first image element (0 when there is none).
int storageComponentCount(const FileSpecifier& storage);

// Component n: false for a Type other than 2 or a missing component or file
// element. With a file element frame becomes 0; with its path attribute the
// frame becomes its frame attribute (0 when absent), file the path as
// UTF-16 with Type 0, and the answer is true.
bool storageComponent(const FileSpecifier& storage, int n, FileSpecifier& file, int& frame);

// Appends a component naming the file and frame. A storage whose path holds
// more than 4 bytes is parsed and extended (nothing changes when it has no
// image element); otherwise a new description is made. The result is stored
// back as UTF-8 text with its terminator and Type 2.
void addStorageComponent(const FileSpecifier& file, int frame, FileSpecifier& storage);

} // namespace Imbra

#endif
