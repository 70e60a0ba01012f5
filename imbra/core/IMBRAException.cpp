#include "imbra/core/IMBRAException.h"

namespace Imbra {

IMBRAException::IMBRAException() : message_() {}

IMBRAException::IMBRAException(const StringBuffer& message) : message_(message) {}

IMBRAException::IMBRAException(const IMBRAException& other) : message_(other.message_) {}

IMBRAException::~IMBRAException() = default;

const StringBuffer& IMBRAException::message() const { return message_; }

} // namespace Imbra
