#ifndef IMBRA_IMAGE_PROGRESSCALLBACK_H
#define IMBRA_IMAGE_PROGRESSCALLBACK_H

namespace Imbra {

// Supplied by the library's user and kept by the session: told how many
// rows of an image have been written; false asks the writer to stop.
class ProgressCallbackInterface {
public:
    virtual ~ProgressCallbackInterface() = default;
    virtual bool reportProgress(int rowsDone, int totalRows) = 0;
};

} // namespace Imbra

#endif
