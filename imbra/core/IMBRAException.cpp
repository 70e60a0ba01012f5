/*
 * Implements the base exception, which holds its own message buffer, and the helper that words the
 * memory-budget refusal from the session's current setting.
 */
#include "imbra/core/IMBRAException.h"

#include <string>

#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"

namespace Imbra {

IMBRAException::IMBRAException() : message_() {}

IMBRAException::IMBRAException(const StringBuffer& message) : message_(message) {}

IMBRAException::IMBRAException(const IMBRAException& other) : message_(other.message_) {}

IMBRAException::~IMBRAException() = default;

const StringBuffer& IMBRAException::message() const { return message_; }

void throwMemoryBudgetTooSmall()
{
    std::int64_t kilobytes = 0;
    if (IMBRASession* session = theSession())
        kilobytes = session->memorySize();
    // Rounds up to whole megabytes, so 1024 KB reads as 1 MB and 1025 KB as 2 MB.
    const std::int64_t megabytes = (kilobytes + 1023) / 1024;
    const std::string text = "the memory budget of " + std::to_string(megabytes) + " MB is too small for this image";
    throw new MemoryBudgetException(utf16Buffer(text));
}

} // namespace Imbra
