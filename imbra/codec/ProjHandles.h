#ifndef IMBRA_CODEC_PROJHANDLES_H
#define IMBRA_CODEC_PROJHANDLES_H

// Owners of PROJ's handles for the codecs' and the host's look-ups of
// coordinate systems: a context of the caller's own (PROJ contexts are not
// shared between threads) that logs nothing, and the objects and lists made
// in it.

#include <memory>

#include <proj.h>

namespace Imbra {

class SilentProjContext {
public:
    SilentProjContext() : context_(proj_context_create())
    {
        if (context_) {
            proj_log_func(context_, nullptr, [](void*, int, const char*) {});
            proj_log_level(context_, PJ_LOG_NONE);
        }
    }
    ~SilentProjContext()
    {
        if (context_)
            proj_context_destroy(context_);
    }
    SilentProjContext(const SilentProjContext&) = delete;
    SilentProjContext& operator=(const SilentProjContext&) = delete;
    PJ_CONTEXT* get() const { return context_; }
    explicit operator bool() const { return context_ != nullptr; }

private:
    PJ_CONTEXT* context_;
};

struct ProjObjectDeleter {
    void operator()(PJ* object) const { proj_destroy(object); }
};
using ProjObject = std::unique_ptr<PJ, ProjObjectDeleter>;

struct ProjListDeleter {
    void operator()(PJ_OBJ_LIST* list) const { proj_list_destroy(list); }
};
using ProjList = std::unique_ptr<PJ_OBJ_LIST, ProjListDeleter>;

} // namespace Imbra

#endif
