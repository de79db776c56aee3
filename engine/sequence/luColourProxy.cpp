/*
 * Hands a colour image its pixel buffer, ownership included, and saves it through an adapter that
 * receives the options.
 */
#include "sequence/luColourProxy.h"
#include "lucore/luImageBodyAdapter.h"

void luColourProxyBody::adopt(std::unique_ptr<unsigned short[]> samples, int xdim, int ydim) {
    set_pixels(samples.release(), xdim, ydim);
}

bool luColourProxy::save(const std::string& path, luImageOptions* options) {
    luImageBodyAdapter adapter(this);
    adapter.set_options(options);
    return adapter.save(path);
}
