#ifndef CODECS_WAVELET_MRSID_MG3_MG3TOOL_H
#define CODECS_WAVELET_MRSID_MG3_MG3TOOL_H

// Base of the tools that work on an opened MG3 container (borrowed).

namespace Sidkit {

class MG3Container;

class MG3Tool {
public:
    explicit MG3Tool(MG3Container& container) : container_(container) {}
    virtual ~MG3Tool() = default;
    MG3Tool(const MG3Tool&) = delete;
    MG3Tool& operator=(const MG3Tool&) = delete;

    virtual int open() = 0;

    MG3Container& container() const { return container_; }

private:
    MG3Container& container_;
};

} // namespace Sidkit

#endif
